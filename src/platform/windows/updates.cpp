#include <windows.h>

#include <cstdlib>

#include "platform/error_text.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

namespace fs = std::filesystem;

InstallerKind installer_kind() {
  // The installer (packaging/windows/installer.nsi) shows its progress and
  // asks nothing (/PASSIVE), waits for this process to end, replaces the
  // program and starts the new version (/UPDATE).
  return InstallerKind{"windows", "nsis", {"/PASSIVE", "/UPDATE"}, true, "/WAITPID="};
}

Status start_detached(const fs::path& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env) {
  std::wstring line = quote_windows_argument(program.wstring());
  for (const auto& a : args) {
    auto w = win::widen(a);
    if (!w) return fail("argumento inválido");
    line += L" " + quote_windows_argument(*w);
  }
  // Our environment with the additions, as the child's own.
  std::vector<std::pair<std::wstring, std::wstring>> add;
  for (const auto& [n, v] : env) {
    auto wn = win::widen(n), wv = win::widen(v);
    if (!wn || !wv) return fail("variable de entorno inválida");
    add.emplace_back(*wn, *wv);
  }
  std::wstring block;
  if (wchar_t* current = GetEnvironmentStringsW()) {
    for (const wchar_t* p = current; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      std::wstring name = entry.substr(0, entry.find(L'=', 1));
      bool replaced = false;
      for (const auto& a : add)
        replaced |= CompareStringOrdinal(a.first.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
      if (!replaced) block.append(entry).push_back(L'\0');
    }
    FreeEnvironmentStringsW(current);
  }
  for (const auto& [n, v] : add) block.append(n).append(L"=").append(v).push_back(L'\0');
  block.push_back(L'\0');
  std::wstring folder = program.parent_path().wstring();

  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // Out of whatever job this app runs in, so closing it cannot end the
  // installer halfway. A job that forbids leaving (one of a launcher's, not
  // ours) is not ours to close either: the installer then starts inside it.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB;
  BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, block.data(),
                                folder.empty() ? nullptr : folder.c_str(), &si, &pi);
  if (!started && GetLastError() == ERROR_ACCESS_DENIED) {
    flags &= ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB);
    started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, block.data(),
                             folder.empty() ? nullptr : folder.c_str(), &si, &pi);
  }
  if (!started) return fail(win::error_text(GetLastError()));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

std::int64_t current_process_id() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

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
