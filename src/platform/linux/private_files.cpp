// The data folder holds the store's images, counts, keys of the panel and its
// logs: nobody but this user may read any of it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/platform.hpp"

namespace mv::platform {

void keep_new_files_private() { ::umask(077); }

Status make_private_tree(const std::filesystem::path& folder) {
  if (auto own = ensure_private_folder(folder); !own) return own;
  // What an earlier version, or the panel suite, left open to others. Links are
  // not followed, and what another user owns is left alone (it cannot be ours to close).
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                   ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if ((st.st_mode & 077) == 0) continue;
    const mode_t kept = st.st_mode & 0700;
    (void)::chmod(it->path().c_str(), S_ISDIR(st.st_mode) ? (kept | 0700) : kept);
  }
  return {};
}

}  // namespace mv::platform
