#include "core/updates/updater.hpp"

#include <cctype>
#include <system_error>

#include "core/services/child_run.hpp"
#include "core/state/app_identity.hpp"
#include "core/updates/build_settings.hpp"
#include "core/updates/minisign.hpp"
#include "platform/error_text.hpp"
#include "platform/platform.hpp"

namespace mv {

namespace fs = std::filesystem;

UpdaterSettings default_updater_settings() {
  UpdaterSettings s;
  s.endpoint = kUpdateEndpoint;
  s.pubkey = kUpdatePubkey;
  platform::InstallerKind kind = platform::installer_kind();
  s.target = FeedTarget{kind.target, "x86_64", kind.bundle_type, kVersion};
  s.installer_args = kind.passive_args;
  return s;
}

Result<std::optional<Release>> fetch_release(const UpdaterSettings& settings) {
  auto answer = platform::https_get(expand_endpoint(settings.endpoint, settings.target), settings.feed_limits);
  if (!answer) return Error{answer.error()};
  if (answer->status == 204) return std::optional<Release>{};
  if (answer->status < 200 || answer->status > 299)
    return fail("el servidor de actualizaciones respondió con el estado " + std::to_string(answer->status));
  return parse_feed(answer->body, settings.target);
}

namespace {

struct FolderGuard {
  fs::path path;
  bool keep = false;
  ~FolderGuard() {
    std::error_code ec;
    if (!keep && !path.empty()) fs::remove_all(path, ec);
  }
};

// The last path segment of the address, if it is a plain file name.
std::string file_name_of(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return "instalador";
  if (name.empty() || name[0] == '.') return "instalador";
  return name;
}

}  // namespace

Result<fs::path> download_verified(const UpdaterSettings& settings, const Release& release,
                                   const platform::DownloadProgress& progress) {
  // Both checked before anything is fetched: a release whose signature cannot
  // even be read is not worth downloading.
  auto key = parse_minisign_key_base64(settings.pubkey);
  if (!key) return Error{key.error()};
  auto sig = parse_minisign_signature_base64(release.signature);
  if (!sig) return Error{sig.error()};

  auto folder = platform::make_private_folder(settings.download_parent, "mv-update-");
  if (!folder) return Error{folder.error()};
  FolderGuard guard{*folder};
  fs::path file = *folder / file_name_of(release.url);
  if (auto got = platform::https_download(release.url, file, settings.download_limits, progress); !got) return Error{got.error()};
  if (auto ok = verify_minisign_file(*key, *sig, file); !ok) return Error{ok.error()};
  std::error_code ec;
  fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add, ec);
  if (ec) return fail("no se pudo preparar el instalador: " + platform::error_text(ec));
  guard.keep = true;
  return file;
}

boost::asio::awaitable<Status> run_installer(const UpdaterSettings& settings, fs::path installer) {
  FolderGuard guard{installer.parent_path()};
  platform::SpawnOptions options;
  options.program = installer.string();
  options.args = settings.installer_args;
  options.working_folder = installer.parent_path();
  RunOutcome outcome = co_await run_collecting(options, std::nullopt, settings.install_limit, 64 * 1024);
  if (auto* failed = std::get_if<FailedRun>(&outcome)) {
    if (failed->kind == RunFailure::timeout) co_return fail("el instalador no terminó a tiempo");
    co_return fail("no se pudo ejecutar el instalador: " + failed->text);
  }
  const auto& done = std::get<FinishedRun>(outcome);
  if (done.exit_code != 0) {
    // The installer's last line says why, in its own words.
    std::string why = done.err.empty() ? done.out : done.err;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    why = why.substr(why.find_last_of('\n') == std::string::npos ? 0 : why.find_last_of('\n') + 1);
    co_return fail("el instalador terminó con el código " + std::to_string(done.exit_code) +
                   (why.empty() ? "" : " (" + why + ")"));
  }
  co_return Status{};
}

}  // namespace mv
