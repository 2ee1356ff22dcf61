#pragma once
// The updater: reads the release feed, downloads an installer, checks its
// minisign signature against the configured key and runs it in passive mode.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
  // The installer replaces the running program: it is started on its own,
  // told which process to wait for, and the app ends at once (Windows).
  bool installer_hands_over = false;
  std::string wait_for_process_arg;
  platform::HttpsLimits feed_limits{1 << 20, 15, 30};
  // The feed gives no size: the ceiling is what a bundle could ever weigh (it
  // is a fraction of this), and a host slower than 4 KB/s over a whole minute
  // would not finish within the half hour anyway.
  platform::HttpsLimits download_limits{std::int64_t{512} << 20, 15, 1800, 4096, 60};
  std::chrono::milliseconds install_limit{std::chrono::minutes(10)};
  // Where downloads go (a private folder is made inside); empty: the system's temporary folder.
  std::filesystem::path download_parent;
  // A program that is itself code-signed runs only an installer signed with the
  // same certificate, besides the minisign check: whoever holds the release key
  // alone cannot hand it a program its own maker did not sign. The program is
  // this process's executable unless named here.
  std::function<Result<std::optional<std::string>>(const std::filesystem::path&)> code_signer;
  std::filesystem::path running_program;
};

// The build's endpoint and key, this platform's feed key and installer kind.
UpdaterSettings default_updater_settings();

// Blocking: one request to the feed. Nothing when there is no newer version
// (status 204 included); an error text for a failed request, a non-success
// status or a document that cannot be read.
Result<std::optional<Release>> fetch_release(const UpdaterSettings& settings);

// What the signature alone proves, checked before anything is downloaded: it
// is of the configured key and in the prehashed form, its trusted comment is
// the signed one and names the announced version ("version:X.Y.Z"), and that
// version is newer than the running one. A signed old release offered under a
// new number is refused here.
Status check_release_signature(const UpdaterSettings& settings, const Release& release);

// Blocking: checks the release's signature, then downloads the installer into
// a new folder only this user can read, hashing it on the way, and answers its
// path once the hash matches the signature and, when the running program is
// code-signed, the installer is signed with the same certificate. Whatever fails or is interrupted
// leaves no file behind; a file that does not verify is never made executable.
Result<std::filesystem::path> download_verified(const UpdaterSettings& settings, const Release& release,
                                                const platform::DownloadProgress& progress);

// Removes the download folders ("mv-update-…") of earlier attempts that a
// killed or cut-off program left in the download folder.
void clean_update_leftovers(const UpdaterSettings& settings);

// Runs a verified installer with the passive arguments and waits for it
// (bounded); a non-zero exit is an error. The installer is told the version
// it must carry (MV_EXPECT_VERSION). Deletes its folder afterwards.
// An installer that hands over is only started, outside the app's jobs, with
// this process's id to wait for; success means it started, and the caller
// must end the app at once. Its folder goes with the next start's leftovers.
boost::asio::awaitable<Status> run_installer(const UpdaterSettings& settings, std::filesystem::path installer,
                                             std::string expected_version);

// What an installer that failed means for the person at the PC, from its exit
// code and what it wrote: plain Spanish that says what to do. A line the
// installer meant for the user ("mv-cuentra: …") comes through as it is.
std::string installer_failure_text(int exit_code, const std::string& output);

}  // namespace mv
