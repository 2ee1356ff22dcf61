#include <windows.h>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

Status write_file_durably(const std::filesystem::path& path, const std::string& content) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win::error_text(GetLastError()));
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    DWORD chunk = left > 1u << 30 ? 1u << 30 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) {
      DWORD err = GetLastError();
      CloseHandle(h);
      return fail(win::error_text(err));
    }
    p += written;
    left -= written;
  }
  if (!FlushFileBuffers(h)) {
    DWORD err = GetLastError();
    CloseHandle(h);
    return fail(win::error_text(err));
  }
  CloseHandle(h);
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(win::error_text(GetLastError()));
  return {};
}

}  // namespace mv::platform
