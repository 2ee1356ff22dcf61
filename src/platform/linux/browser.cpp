// xdg-open, started detached through a double fork so no zombie is left and the
// app never waits for the browser. The address is one argv entry: no shell.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/platform.hpp"

extern char** environ;

namespace mv::platform {

static std::optional<std::string> find_in_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

Status open_in_browser(const std::string& url) {
  auto opener = find_in_path("xdg-open");
  if (!opener) return fail("No se encontró xdg-open para abrir el navegador.");
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  char* argv[] = {const_cast<char*>(opener->c_str()), const_cast<char*>(url.c_str()), nullptr};

  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(std::strerror(err));
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    ::close(report[0]);
    pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    ::setsid();
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
    }
    ::execve(argv[0], argv, environ);
    int err = errno;
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes on a successful exec (close-on-exec) or carries errno.
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) return fail(std::strerror(err));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("No se pudo iniciar el navegador.");
  return {};
}

}  // namespace mv::platform
