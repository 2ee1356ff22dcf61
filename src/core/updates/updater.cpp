#include "core/updates/updater.hpp"
#include "base/log_line.hpp"
#include "base/path_text.hpp"

#include <cctype>
#include <cstdio>
#include <string_view>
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
  s.installer_hands_over = kind.hands_over;
  s.wait_for_process_arg = kind.wait_for_process_arg;
  s.code_signer = platform::code_signer;
  return s;
}

Result<std::optional<Release>> fetch_release(const UpdaterSettings& settings) {
  auto answer = platform::https_get(expand_endpoint(settings.endpoint, settings.target), settings.feed_limits);
  if (!answer) return Error{answer.error()};
  if (answer->status == 204) return std::optional<Release>{};
  if (answer->status < 200 || answer->status > 299)
    return fail("el servidor de actualizaciones no respondió bien (estado " + std::to_string(answer->status) +
                "). Volvé a probar más tarde.");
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

namespace {

struct CheckedSignature {
  MinisignKey key;
  MinisignSignature sig;
};

Result<CheckedSignature> checked_signature(const UpdaterSettings& settings, const Release& release) {
  auto key = parse_minisign_key_base64(settings.pubkey);
  if (!key) return Error{key.error()};
  auto sig = parse_minisign_signature_base64(release.signature);
  if (!sig) return Error{sig.error()};
  if (sig->key_id != key->key_id) return fail("la firma no es de la clave de MV Cuentra");
  // minisign signs the whole file only in its legacy form, which would have to
  // be held in memory to check; releases are never signed that way.
  if (!sig->prehashed) return fail("la firma usa el formato antiguo de minisign, que no se acepta para instaladores");
  if (auto ok = verify_minisign_comment(*key, *sig); !ok) return Error{ok.error()};
  // The feed's version is not signed; the trusted comment is. Without this an
  // old signed release announced as a new one would install, and then keep
  // announcing the number it was offered under.
  auto named = trusted_comment_field(sig->trusted_comment, "version");
  if (!named) return fail("la firma no dice de qué versión es el instalador");
  if (*named != release.version)
    return fail("la firma es de la versión " + *named + ", no de la " + release.version + " anunciada");
  auto offered = parse_semver(*named);
  auto running = parse_semver(settings.target.current_version);
  if (!offered || !running || compare(*offered, *running) != std::strong_ordering::greater)
    return fail("la versión " + *named + " no es más nueva que la instalada (" + settings.target.current_version + ")");
  return CheckedSignature{*key, *sig};
}

constexpr const char* kAskSupport = " No se instaló nada; avisá a soporte de MV Cuentra.";

// The installer's code signature against the running program's own.
Status same_code_signer(const UpdaterSettings& settings, const fs::path& installer) {
  if (!settings.code_signer) return {};
  std::optional<fs::path> self = settings.running_program.empty() ? platform::executable_path()
                                                                  : std::optional<fs::path>(settings.running_program);
  if (!self)
    return fail(std::string("no se encontró el programa de MV Cuentra para comparar su firma.").append(kAskSupport));
  auto mine = settings.code_signer(*self);
  if (!mine) return fail("la firma de código de esta versión no se pudo leer (" + mine.error() + ")." + kAskSupport);
  // Unsigned (a development build, or a system whose programs carry no such
  // signature): the minisign signature alone decides.
  if (!*mine) return {};
  auto theirs = settings.code_signer(installer);
  if (!theirs)
    return fail("la firma de código del instalador descargado no es válida (" + theirs.error() + ")." + kAskSupport);
  if (!*theirs)
    return fail(std::string("el instalador descargado no tiene la firma de código de MV Cuentra.").append(kAskSupport));
  if (**theirs != **mine)
    return fail(std::string("el instalador descargado está firmado con otro certificado que esta versión.")
                    .append(kAskSupport));
  return {};
}

}  // namespace

Status check_release_signature(const UpdaterSettings& settings, const Release& release) {
  auto checked = checked_signature(settings, release);
  if (!checked) return Error{checked.error()};
  return {};
}

Result<fs::path> download_verified(const UpdaterSettings& settings, const Release& release,
                                   const platform::DownloadProgress& progress) {
  // Everything the signature alone can tell is checked before a byte is fetched.
  auto checked = checked_signature(settings, release);
  if (!checked) return Error{checked.error()};

  auto folder = platform::make_private_folder(settings.download_parent, "mv-update-");
  if (!folder) return Error{folder.error()};
  FolderGuard guard{*folder};
  fs::path file = *folder / file_name_of(release.url);
  // Hashed as it is written: the file is never read back nor held in memory.
  MinisignHash hash;
  platform::DownloadChunk chunk = [&hash](const char* data, std::size_t size) { hash.update(data, size); };
  if (auto got = platform::https_download(release.url, file, settings.download_limits, progress, chunk); !got)
    return Error{got.error()};
  if (auto ok = verify_minisign_hash(checked->key, checked->sig, hash); !ok) return Error{ok.error()};
  if (auto same = same_code_signer(settings, file); !same) return Error{same.error()};
  std::error_code ec;
  fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add, ec);
  if (ec) return fail("no se pudo preparar el instalador: " + platform::error_text(ec));
  guard.keep = true;
  return file;
}

void clean_update_leftovers(const UpdaterSettings& settings) {
  std::error_code ec;
  fs::path parent = settings.download_parent.empty() ? fs::temp_directory_path(ec) : settings.download_parent;
  if (ec) return;
  for (const auto& entry : fs::directory_iterator(parent, ec)) {
    const std::string name = path_to_utf8(entry.path().filename());
    std::error_code type_ec;
    // Only folders of our own making; another user's cannot be removed anyway.
    if (name.rfind("mv-update-", 0) == 0 && entry.is_directory(type_ec) && !entry.is_symlink(type_ec)) {
      std::error_code gone;
      fs::remove_all(entry.path(), gone);
    }
  }
}

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

std::string installer_failure_text(int exit_code, const std::string& output) {
  // The installer's own words for the user, the last one if several.
  constexpr std::string_view kOwn = "mv-cuentra: ";
  std::string own;
  for (std::size_t at = 0; at < output.size();) {
    std::size_t end = output.find('\n', at);
    std::string_view line = std::string_view(output).substr(at, end == std::string::npos ? end : end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, kOwn.size()) == kOwn && line.size() > kOwn.size()) own = std::string(line.substr(kOwn.size()));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (!own.empty()) return own;
  // The self-extracting wrapper and the tools it runs speak English.
  if (contains(output, "No space left on device") || contains(output, "Not enough space") ||
      contains(output, "nodiskspace") || contains(output, "Disk quota exceeded"))
    return "no hay lugar suficiente en el disco. Liberá espacio (por ejemplo, vaciando la papelera) y volvé a probar.";
  if (contains(output, "checksum") || contains(output, "Checksum") || contains(output, "corrupt") ||
      contains(output, "unexpected end of file") || contains(output, "Extraction failed"))
    return "el instalador descargado está dañado. Volvé a probar más tarde.";
  if (contains(output, "Permission denied") || contains(output, "Read-only file system"))
    return "no se pudo escribir en la carpeta de la aplicación. Revisá que el disco no esté protegido contra "
           "escritura y volvé a probar.";
  return "el instalador terminó con un error (código " + std::to_string(exit_code) +
         "). Volvé a probar; si sigue pasando, avisá a soporte de MV Cuentra.";
}

boost::asio::awaitable<Status> run_installer(const UpdaterSettings& settings, fs::path installer,
                                             std::string expected_version) {
  FolderGuard guard{installer.parent_path()};
  if (settings.installer_hands_over) {
    std::vector<std::string> args = settings.installer_args;
    if (!settings.wait_for_process_arg.empty())
      args.push_back(settings.wait_for_process_arg + std::to_string(platform::current_process_id()));
    Status started = platform::start_detached(installer, args, {{"MV_EXPECT_VERSION", expected_version}});
    if (!started) {
      log_line(kLogApp, std::string("actualizaciones: el instalador: ") + started.error());
      co_return fail("no se pudo ejecutar el instalador descargado. Volvé a probar; si sigue pasando, avisá a "
                     "soporte de MV Cuentra.");
    }
    // It runs from there until it has replaced the program.
    guard.keep = true;
    co_return Status{};
  }
  platform::SpawnOptions options;
  options.program = path_to_utf8(installer);
  options.args = settings.installer_args;
  options.working_folder = installer.parent_path();
  // The installer refuses a bundle of another version than the one announced.
  options.env.emplace_back("MV_EXPECT_VERSION", std::move(expected_version));
  // The process the installed version is restarted in: the installer watches
  // it report in before it lets the old version go.
  options.env.emplace_back("MV_APP_PID", std::to_string(platform::current_process_id()));
  RunOutcome outcome = co_await run_collecting(options, std::nullopt, settings.install_limit, 64 * 1024);
  if (auto* failed = std::get_if<FailedRun>(&outcome)) {
    log_line(kLogApp, std::string("actualizaciones: el instalador: ") + failed->text);
    if (failed->kind == RunFailure::timeout)
      co_return fail(
          "el instalador no terminó a tiempo. Volvé a probar; si sigue pasando, avisá a soporte de MV Cuentra.");
    co_return fail("no se pudo ejecutar el instalador descargado. Volvé a probar; si sigue pasando, avisá a soporte de "
                   "MV Cuentra.");
  }
  const auto& done = std::get<FinishedRun>(outcome);
  if (done.exit_code != 0) {
    // The person at the PC gets what to do; the log keeps what the installer said.
    log_line(kLogApp, "actualizaciones: el instalador terminó con el código " + std::to_string(done.exit_code) + ":\n" +
                          done.out + done.err);
    co_return fail(installer_failure_text(done.exit_code, done.out + "\n" + done.err));
  }
  co_return Status{};
}

}  // namespace mv
