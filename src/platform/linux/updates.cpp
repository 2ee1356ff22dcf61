/*
 * Supports installing an update: describes the installer format, makes a private folder, and
 * starts a program in place of this process or beside it. replace_process returns only if it
 * failed, while start_detached returns once the child is launched. Both pass arrays of pointers
 * into local strings, which must stay alive and unchanged until the call.
 */
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/platform.hpp"

extern char** environ;

namespace mv::platform {

namespace fs = std::filesystem;

InstallerKind installer_kind() {
  // A self-extracting archive: no root, no questions, no terminal, no progress bar.
  return InstallerKind{"linux", "makeself", {"--quiet", "--nox11", "--noprogress"}, false, {}};
}

// An empty parent means the system's temporary folder. mkdtemp replaces the six X in tmpl itself,
// so afterwards tmpl holds the real name.
Result<fs::path> make_private_folder(const fs::path& parent, const std::string& prefix) {
  std::error_code ec;
  fs::path base = parent.empty() ? fs::temp_directory_path(ec) : parent;
  if (ec) return fail(ec.message());
  std::string tmpl = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return fail(std::strerror(errno));  // mode 0700
  return fs::path(tmpl);
}

Status replace_process(const fs::path& program, const std::vector<std::string>& args) {
  // Libraries open descriptors without close-on-exec (the web engine's
  // remote-debugging socket among them); the new program must start with
  // only the standard three, or it finds its own port already taken.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(entry.path().filename().c_str());
    // Marked instead of closed, so that if execv fails this process still has its descriptors
    // working.
    if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return fail(std::strerror(errno));
}

Status start_detached(const fs::path& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries;
  // Inherited entries that env also names are dropped before env is added. With LANG=C in env, an
  // inherited LANG=es goes and one LANG remains; with both present, a lookup could find the old
  // one.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : env) replaced |= n == name;
    if (!replaced) entries.push_back(std::move(entry));
  }
  for (const auto& [n, v] : env) entries.push_back(n + "=" + v);
  // Taken once entries is complete, because growing it could move the strings.
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own keeps the child out of our process group and away from our terminal's
  // signals.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return fail(std::strerror(rc));
  return {};
}

std::int64_t current_process_id() { return static_cast<std::int64_t>(::getpid()); }

}  // namespace mv::platform
