#include <windows.h>

#include <cstdlib>

#include "platform/error_text.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

namespace fs = std::filesystem;

InstallerKind installer_kind() {
  // Passive: the installer shows its progress and asks nothing.
  return InstallerKind{"windows", "nsis", {"/P"}};
}

Result<fs::path> make_private_folder(const fs::path& parent, const std::string& prefix) {
  std::error_code ec;
  fs::path base = parent.empty() ? fs::temp_directory_path(ec) : parent;
  if (ec) return fail(error_text(ec));
  // The user's temporary folder already admits only that user; the random
  // name keeps two downloads apart.
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char bytes[8];
    if (auto r = random_bytes(bytes); !r) return Error{r.error()};
    std::string name = prefix;
    for (unsigned char b : bytes) name += "0123456789abcdef"[b & 15];
    fs::path p = base / name;
    if (CreateDirectoryW(p.c_str(), nullptr)) return p;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return fail(win::error_text(GetLastError()));
  }
  return fail("no se pudo crear una carpeta temporal");
}

Status replace_process(const fs::path& program, const std::vector<std::string>& args) {
  std::wstring line = quote_windows_argument(program.wstring());
  for (const auto& a : args) {
    auto w = win::widen(a);
    if (!w) return fail("argumento inválido");
    line += L" " + quote_windows_argument(*w);
  }
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return fail(win::error_text(GetLastError()));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::exit(0);
}

}  // namespace mv::platform
