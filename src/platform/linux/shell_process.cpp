// What the desktop shell needs from Linux about its own process.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/platform.hpp"

namespace mv::platform {

namespace {

std::optional<long> read_number(const char* path) {
  std::ifstream in(path);
  long v = 0;
  if (in >> v) return v;
  return std::nullopt;
}

// A signal handler can reach nothing but static storage: this is the write end
// of the self-pipe, set once before the handlers are installed.
int g_termination_pipe = -1;

void on_termination_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!write(g_termination_pipe, &byte, 1);
  errno = saved;
}

}  // namespace

std::optional<std::string> web_sandbox_unavailable() {
  // Chromium refuses to start its sandbox as root and aborts the whole engine.
  if (geteuid() == 0) return "se ejecuta como root";
  // Its namespace sandbox needs unprivileged user namespaces.
  if (read_number("/proc/sys/kernel/unprivileged_userns_clone") == 0L ||
      read_number("/proc/sys/user/max_user_namespaces") == 0L)
    return "el sistema no permite espacios de nombres de usuario";
  return std::nullopt;
}

void return_free_memory() {
  // glibc keeps freed heap for reuse; only a trim unmaps it.
  malloc_trim(0);
}

Result<int> termination_requests() {
  if (g_termination_pipe >= 0) return fail("las señales de cierre ya se vigilan");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(std::strerror(errno));
  g_termination_pipe = fds[1];
  struct sigaction sa {};
  sa.sa_handler = on_termination_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // SIGHUP: the session or the terminal that started us went away; left to its
  // default it would end the app without stopping what it supervises.
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    if (sigaction(sig, &sa, nullptr) != 0) return fail(std::strerror(errno));
  return fds[0];
}

namespace {

bool owned_and_closed(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<std::filesystem::path> private_runtime_folder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || dir[0] != '/') return std::nullopt;
  struct stat st {};
  if (lstat(dir, &st) != 0 || !owned_and_closed(st)) return std::nullopt;
  return std::filesystem::path(dir);
}

Status ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return fail("no se pudo crear la carpeta " + folder.parent_path().string() + ": " + ec.message());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("no se pudo crear la carpeta " + folder.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0)
    return fail("no se pudo revisar la carpeta " + folder.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return fail("la carpeta " + folder.string() + " no es de este usuario; borrala y volvé a intentar");
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
    return fail("no se pudo cerrar la carpeta " + folder.string() + " a otros usuarios: " + std::strerror(errno));
  return {};
}

bool process_stopped(std::int64_t pid) {
  if (pid <= 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // The state follows the name, which is in parentheses and may hold anything.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state == 'T' || state == 't';
}

}  // namespace mv::platform

namespace mv::platform {

Result<MessageStreams> take_standard_streams() {
  // Our own copies close on exec: the engine's helper processes inherit 0-2 only.
  const int in = fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (in < 0) return fail(std::strerror(errno));
  const int out = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (out < 0) {
    const int e = errno;
    close(in);
    return fail(std::strerror(e));
  }
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, 0) < 0 || dup2(2, 1) < 0) {
    const int e = errno;
    if (null >= 0) close(null);
    close(in);
    close(out);
    return fail(std::strerror(e));
  }
  close(null);
  MessageStreams s;
  s.in = fdopen(in, "rb");
  s.out = fdopen(out, "wb");
  if (!s.in || !s.out) return fail(std::strerror(errno));
  return s;
}

}  // namespace mv::platform
