// rundll32 url.dll,FileProtocolHandler <address>, without a console window and
// without cmd.exe.
#include <windows.h>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

std::wstring quote_windows_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(*it);
  }
  out.push_back(L'"');
  return out;
}

std::wstring link_for_rundll32(const std::wstring& url) {
  // rundll32 hands the rest of its command line to the handler as it is, so
  // quotes would reach the browser as part of the address; the characters an
  // address never holds raw are percent-encoded instead.
  std::wstring out;
  for (wchar_t c : url) {
    if (c <= 0x20 || c == 0x7F || c == L'"' || c == L'<' || c == L'>' || c == L'^' || c == L'|' || c == L'`') {
      wchar_t hex[4];
      swprintf(hex, 4, L"%%%02X", static_cast<unsigned>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

Status open_in_browser(const std::string& url) {
  auto wurl = win::widen(url);
  if (!wurl) return fail("Dirección inválida");
  wchar_t system_dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(system_dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return fail(win::error_text(GetLastError()));
  std::wstring program = std::wstring(system_dir) + L"\\rundll32.exe";
  std::wstring line = quote_windows_argument(program) + L" url.dll,FileProtocolHandler " + link_for_rundll32(*wurl);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi))
    return fail(win::error_text(GetLastError()));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

}  // namespace mv::platform
