// Start at logon through the current user's Run key; the value's command line
// is the quoted executable path followed by --minimized.
#include <windows.h>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

static const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

Result<bool> autostart_exists(const std::string& app_id) {
  auto name = win::widen(app_id);
  if (!name) return fail("nombre de entrada inválido");
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS) return fail(win::error_text(static_cast<DWORD>(rc)));
  rc = RegQueryValueExW(key, name->c_str(), nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS) return fail(win::error_text(static_cast<DWORD>(rc)));
  return true;
}

Status autostart_enable(const std::string& app_id, const std::string&, const std::filesystem::path& command) {
  auto name = win::widen(app_id);
  if (!name) return fail("nombre de entrada inválido");
  std::wstring line = L"\"" + command.wstring() + L"\" --minimized";
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return fail(win::error_text(static_cast<DWORD>(rc)));
  rc = RegSetValueExW(key, name->c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                      static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return fail(win::error_text(static_cast<DWORD>(rc)));
  return {};
}

Status autostart_disable(const std::string& app_id) {
  auto name = win::widen(app_id);
  if (!name) return fail("nombre de entrada inválido");
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return {};
  if (rc != ERROR_SUCCESS) return fail(win::error_text(static_cast<DWORD>(rc)));
  rc = RegDeleteValueW(key, name->c_str());
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return fail(win::error_text(static_cast<DWORD>(rc)));
  return {};
}

}  // namespace mv::platform
