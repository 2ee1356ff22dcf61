#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/platform.hpp"

namespace mv::platform {

namespace fs = std::filesystem;

InstallerKind installer_kind() {
  // A self-extracting archive: no root, no questions, no terminal, no progress bar.
  return InstallerKind{"linux", "makeself", {"--quiet", "--nox11", "--noprogress"}};
}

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

}  // namespace mv::platform
