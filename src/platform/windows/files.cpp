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
  // An antivirus scan or the search indexer keeps the old file open for a
  // moment after every change; the replace is refused while it does. Short
  // pauses, about two seconds in all, outlast them.
  DWORD err = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 12; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    err = GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) break;
    Sleep(attempt < 4 ? 50 : 250);
  }
  return fail(win::error_text(err));
}

}  // namespace mv::platform
