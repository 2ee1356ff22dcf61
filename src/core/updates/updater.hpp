#pragma once
// The updater: reads the release feed, downloads an installer, checks its
// minisign signature against the configured key and runs it in passive mode.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"
#include "core/updates/release_feed.hpp"
#include "platform/https_get.hpp"

namespace mv {

struct UpdaterSettings {
  std::string endpoint;  // may hold the {{…}} placeholders
  std::string pubkey;    // Base64 of the two-line minisign public-key file
  FeedTarget target;
  // Appended to the installer's path: installs without asking anything.
  std::vector<std::string> installer_args;
  platform::HttpsLimits feed_limits{1 << 20, 15, 30};
  platform::HttpsLimits download_limits{std::int64_t{1} << 30, 15, 1800};
  std::chrono::milliseconds install_limit{std::chrono::minutes(10)};
  // Where downloads go (a private folder is made inside); empty: the system's temporary folder.
  std::filesystem::path download_parent;
};

// The build's endpoint and key, this platform's feed key and installer kind.
UpdaterSettings default_updater_settings();

// Blocking: one request to the feed. Nothing when there is no newer version
// (status 204 included); an error text for a failed request, a non-success
// status or a document that cannot be read.
Result<std::optional<Release>> fetch_release(const UpdaterSettings& settings);

// Blocking: downloads the installer into a new folder only this user can
// read, checks its signature and answers its path. A file that does not
// verify is deleted and never made executable.
Result<std::filesystem::path> download_verified(const UpdaterSettings& settings, const Release& release,
                                                const platform::DownloadProgress& progress);

// Runs a verified installer with the passive arguments and waits for it
// (bounded); a non-zero exit is an error. Deletes its folder afterwards.
boost::asio::awaitable<Status> run_installer(const UpdaterSettings& settings, std::filesystem::path installer);

}  // namespace mv
