#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/error_text.hpp"
#include "platform/platform.hpp"

namespace mv::platform {

namespace {

// A full disk reads as the user's sentence; anything else keeps the system's words.
std::string write_error(int err) { return error_text(std::error_code(err, std::generic_category())); }

}  // namespace

Status write_file_durably(const std::filesystem::path& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(write_error(errno));
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(write_error(err));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return fail(write_error(err));
  }
  if (::close(fd) != 0) return fail(write_error(errno));
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(write_error(errno));
  // Persist the directory entry too, so the new name survives a power cut.
  std::filesystem::path dir = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace mv::platform
