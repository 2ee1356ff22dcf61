// Start at logon through the current user's Run key; the value's command line
// is the quoted executable path followed by --minimized.
//
// Task Manager and Settings switch an entry off without touching the Run key:
// they keep a 12-byte value of the same name under Explorer\StartupApproved\Run
// whose first byte has its lowest bit set (0x03, 0x07) while the entry is off
// (0x02, 0x06, or no value at all: on). An entry left by a copy of the program
// in another folder starts that copy, not this one. Either way Windows will not
// start this program, so both read as off, and switching on rewrites both.
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

namespace {

const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

Status registry_failure(LSTATUS rc) { return fail(win::error_text(static_cast<DWORD>(rc))); }

// The value's text, REG_EXPAND_SZ expanded; nothing when there is none.
Result<std::optional<std::wstring>> read_text(const wchar_t* key, const std::wstring& name) {
  DWORD bytes = 0;
  // REG_EXPAND_SZ values come expanded, as REG_SZ (asking for both types is refused).
  const DWORD flags = RRF_RT_REG_SZ;
  LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), flags, nullptr, nullptr, &bytes);
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (rc == ERROR_FILE_NOT_FOUND) return std::optional<std::wstring>{};
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return Error{registry_failure(rc).error()};
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    rc = RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), flags, nullptr, text.data(), &bytes);
    if (rc == ERROR_SUCCESS) {
      text.resize(wcsnlen(text.c_str(), text.size()));
      return std::optional<std::wstring>{std::move(text)};
    }
  }
  return Error{registry_failure(rc).error()};
}

// True when Task Manager or Settings switched the entry off.
Result<bool> marked_disabled(const std::wstring& name) {
  BYTE mark[64];
  DWORD bytes = sizeof mark;
  LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), RRF_RT_REG_BINARY, nullptr, mark, &bytes);
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc == ERROR_UNSUPPORTED_TYPE) return false;  // not the form those tools write: theirs is binary
  if (rc != ERROR_SUCCESS) return Error{registry_failure(rc).error()};
  return bytes > 0 && (mark[0] & 1) != 0;
}

std::wstring full_path(const std::wstring& p) {
  DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  if (n == 0) return p;
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(p.c_str(), n, out.data(), nullptr);
  out.resize(n);
  return out;
}

bool same_file_name(const std::wstring& a, const std::wstring& b) {
  std::wstring x = full_path(a), y = full_path(b);
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE) ==
         CSTR_EQUAL;
}

// The program a Run command line starts, as Windows splits it.
std::optional<std::wstring> program_of(const std::wstring& line) {
  if (line.empty()) return std::nullopt;
  int n = 0;
  wchar_t** args = CommandLineToArgvW(line.c_str(), &n);
  if (args == nullptr) return std::nullopt;
  std::optional<std::wstring> program;
  if (n > 0) program = std::wstring(args[0]);
  LocalFree(args);
  return program;
}

Status delete_value(const wchar_t* key_name, const std::wstring& name) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, key_name, 0, KEY_SET_VALUE, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return {};
  if (rc != ERROR_SUCCESS) return registry_failure(rc);
  rc = RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return registry_failure(rc);
  return {};
}

}  // namespace

Result<bool> autostart_exists(const std::string& app_id) {
  auto name = win::widen(app_id);
  if (!name) return fail("nombre de entrada inválido");
  auto line = read_text(kRunKey, *name);
  if (!line) return Error{line.error()};
  if (!*line) return false;
  auto self = executable_path();
  auto program = program_of(**line);
  if (!self || !program || !same_file_name(*program, self->wstring())) return false;
  auto disabled = marked_disabled(*name);
  if (!disabled) return Error{disabled.error()};
  return !*disabled;
}

Status autostart_enable(const std::string& app_id, const std::string&, const std::filesystem::path& command) {
  auto name = win::widen(app_id);
  if (!name) return fail("nombre de entrada inválido");
  std::wstring line = L"\"" + command.wstring() + L"\" --minimized";
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return registry_failure(rc);
  rc = RegSetValueExW(key, name->c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                      static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return registry_failure(rc);
  // No mark reads as on, as for an entry nobody ever switched off.
  return delete_value(kApprovedKey, *name);
}

Status autostart_disable(const std::string& app_id) {
  auto name = win::widen(app_id);
  if (!name) return fail("nombre de entrada inválido");
  if (auto r = delete_value(kRunKey, *name); !r) return r;
  return delete_value(kApprovedKey, *name);
}

}  // namespace mv::platform
