#pragma once
// UTF-8 <-> UTF-16 for Win32 calls. Invalid input converts to nothing.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/error_text.hpp"

namespace mv::platform::win {

inline std::optional<std::wstring> widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::optional<std::string> narrow(const wchar_t* w, std::size_t len) {
  if (len == 0) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
  return s;
}

inline std::string narrow_lossy(const std::wstring& w) { return narrow(w.data(), w.size()).value_or(std::string()); }

// The system's own description of a Win32 error code. Some libraries keep their
// codes' texts in their own message table (WinHTTP's 12xxx): `module` names it,
// and the system's table is still searched after it. A full disk reads as the
// user's sentence instead.
inline std::string error_text(DWORD code, HMODULE module = nullptr) {
  if (module == nullptr && (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)) return kDiskFullText;
  wchar_t* buf = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if (module != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  DWORD n = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf != nullptr) {
    text = narrow(buf, n).value_or(std::string());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  }
  if (buf != nullptr) LocalFree(buf);
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace mv::platform::win

namespace mv::platform {
// One argument quoted so CommandLineToArgvW (and the C runtime) read it back unchanged.
std::wstring quote_windows_argument(const std::wstring& arg);
// An address as the tail of a rundll32 command line, which is not split into
// arguments: no quotes, spaces and the like percent-encoded.
std::wstring link_for_rundll32(const std::wstring& url);
}  // namespace mv::platform
