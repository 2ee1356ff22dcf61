#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

namespace fs = std::filesystem;

std::optional<fs::path> app_data_folder(const std::string& app_id) {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  if (FAILED(hr) || raw == nullptr) {
    if (raw) CoTaskMemFree(raw);
    return std::nullopt;
  }
  fs::path base(raw);
  CoTaskMemFree(raw);
  auto id = win::widen(app_id);
  if (!id) return std::nullopt;
  return base / *id;
}

std::optional<fs::path> executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

std::optional<fs::path> resource_folder() {
  auto exe = executable_path();
  if (!exe) return std::nullopt;
  return exe->parent_path();
}

fs::path bundled_python_relative() { return fs::path(L"python") / L"python.exe"; }
std::string bundled_tunnel_name() { return "cloudflared.exe"; }
std::optional<fs::path> dev_venv_python() { return fs::path(L"C:\\venvs\\mv-dash\\Scripts\\python.exe"); }

}  // namespace mv::platform
