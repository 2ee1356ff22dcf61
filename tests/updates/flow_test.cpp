// The update check and install against a release host on loopback (HTTPS
// with a self-signed certificate trusted through CURL_CA_BUNDLE), with
// installers signed by Debian's minisign. The test installers leave a marker
// file when they run, so "nothing was executed" is checked, not assumed, and
// the host logs every file asked of it, so "nothing was downloaded" is too.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include <boost/asio/co_spawn.hpp>
#include "../asio_use_future.hpp"
#include <gtest/gtest.h>

#include "../cameras/test_support.hpp"
#include "../services/helpers.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/updates/minisign.hpp"
#include "core/updates/update_flow.hpp"
#include "platform/linux/transfer_text.hpp"

using namespace mv;
using mvtest::run_on;
namespace fs = std::filesystem;

namespace {

void sh(const std::string& command) {
  int rc = std::system(command.c_str());
  if (rc != 0) throw std::runtime_error("falló: " + command);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// One line, as the feed and the build setting carry it.
std::string base64_file(const fs::path& p) { return mvtest::run_capture({"/usr/bin/base64", "-w0", p.string()}); }

// One release host for the whole suite: certificate, two key pairs, the server.
struct Host {
  mvtest::TempDir dir;
  fs::path www, marker;
  std::string pubkey, port;
  std::optional<mvtest::Child> server;

  Host() {
    www = dir.path / "www";
    marker = dir.path / "installer-ran";
    fs::create_directories(www);
    const std::string d = dir.path.string();
    sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
       " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
       d + "/key.pem' -out '" + d + "/cert.pem' 2>/dev/null");
    sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
       " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
       d + "/other-key.pem' -out '" + d + "/other-cert.pem' 2>/dev/null");
    for (const char* who : {"release", "other"})
      sh("minisign -G -W -p '" + d + "/" + who + ".pub' -s '" + d + "/" + who + ".key' >/dev/null");
    pubkey = base64_file(dir.path / "release.pub");
    setenv("CURL_CA_BUNDLE", (dir.path / "cert.pem").c_str(), 1);
    feed(404, "");
    server.emplace(std::vector<std::string>{"/usr/bin/python3", MV_SOURCE_DIR "/tests/updates/peers/feed_server.py",
                                            "--cert", d + "/cert.pem", "--key", d + "/key.pem", "--root",
                                            www.string()});
    port = server->read_line();
    if (port.empty()) throw std::runtime_error("the release host did not start");
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + port + path; }
  void feed(int status, const std::string& body) {
    spit(www / "feed.json.tmp", nlohmann::json{{"status", status}, {"body", body}}.dump());
    fs::rename(www / "feed.json.tmp", www / "feed.json");
  }
  // An installer that records its run (its arguments and the version it is
  // told to carry) in the marker file.
  fs::path installer(const std::string& name, int exit_code = 0) {
    fs::path p = www / name;
    spit(p, "#!/bin/sh\necho \"ran $* ($MV_EXPECT_VERSION)\" >> '" + marker.string() +
                "'\necho 'mv-cuentra: no hay lugar en el disco para la versión nueva.' >&2\nexit " +
                std::to_string(exit_code) + "\n");
    return p;
  }
  // The Base64 signature file, as a feed carries it: by default as
  // scripts/package signs a release, the version in the trusted comment.
  std::string sign(const fs::path& file, const std::string& version = "0.2.0", const std::string& key = "release",
                   bool legacy = false, const std::optional<std::string>& comment = std::nullopt) {
    fs::path sig = file.string() + ".minisig";
    fs::remove(sig);
    const std::string trusted = comment.value_or("timestamp:1765700000\tfile:" + file.filename().string() +
                                                 "\tversion:" + version);
    sh("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (dir.path / (key + ".key")).string() + "' -m '" +
       file.string() + "' -t '" + trusted + "' >/dev/null");
    return base64_file(sig);
  }
  // How many times the host was asked for this path ("/name", "/slow/name"…).
  int fetched(const std::string& path) const {
    std::ifstream log(www / "files.log");
    int n = 0;
    for (std::string line; std::getline(log, line);) n += line == path;
    return n;
  }
  // How many times the feed was asked for.
  int feed_reads() const {
    std::ifstream log(www / "requests.log");
    int n = 0;
    for (std::string line; std::getline(log, line);) ++n;
    return n;
  }
  void offer(const std::string& version, const std::optional<std::string>& notes, const std::string& file,
             const std::string& signature) {
    nlohmann::json doc{{"version", version},
                       {"pub_date", "2026-12-01T12:00:00Z"},
                       {"platforms",
                        {{"linux-x86_64-makeself", {{"url", url("/" + file)}, {"signature", signature}}}}}};
    if (notes) doc["notes"] = *notes;
    feed(200, doc.dump());
  }
};

Host& host() {
  static Host h;  // started once for the suite, stopped at exit
  return h;
}

struct Fixture {
  WorkerPool pool{2};
  mvtest::TempDir data;
  AppState state;
  UpdateState updates;
  ShellPort shell;
  std::mutex mutex;
  std::vector<std::pair<std::string, json>> events;
  int configs_shown = 0;
  int restarts = 0;
  int quits = 0;

  Fixture() {
    Host& h = host();
    fs::remove(h.marker);
    state.services = make_supervisor(pool.executor());
    RuntimeLocations rt;
    rt.data_folder = data.path;
    state.runtime.set(rt);
    updates.settings.endpoint = h.url("/api/descargas/latest.json");
    updates.settings.pubkey = h.pubkey;
    updates.settings.target = FeedTarget{"linux", "x86_64", "makeself", "0.1.9"};
    updates.settings.download_parent = data.path;
    updates.timing.install_pause = std::chrono::milliseconds(50);
    shell.emit_event = [this](const std::string& e, const json& payload) {
      std::lock_guard lock(mutex);
      events.emplace_back(e, payload);
    };
    shell.show_config = [this] {
      std::lock_guard lock(mutex);
      ++configs_shown;
    };
    shell.restart = [this] {
      std::lock_guard lock(mutex);
      ++restarts;
    };
    shell.quit = [this] {
      std::lock_guard lock(mutex);
      ++quits;
    };
  }
  Result<json> check() { return run_on(pool, check_for_update(updates, shell)); }
  std::vector<fs::path> downloads_left() {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(data.path))
      if (e.path().filename().string().rfind("mv-update-", 0) == 0) out.push_back(e.path());
    return out;
  }
  Result<json> install() { return run_on(pool, install_pending_update(state, updates, shell)); }
  std::vector<json> announced() {
    std::lock_guard lock(mutex);
    std::vector<json> out;
    for (auto& [e, p] : events)
      if (e == kUpdateAvailableEvent) out.push_back(p);
    return out;
  }
};

}  // namespace

TEST(UpdateCheck, AnnouncesEachNewVersionOnceAndKeepsItPending) {
  Fixture f;
  Host& h = host();
  fs::path file = h.installer("mv-0.2.0.run");
  const std::string sig = h.sign(file);

  h.offer("0.1.9", "lo mismo", "mv-0.2.0.run", sig);
  auto same = f.check();
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_TRUE(same->is_null());
  EXPECT_TRUE(f.announced().empty());
  EXPECT_EQ(f.configs_shown, 0);

  h.offer("0.2.0", "Arreglos de cámaras", "mv-0.2.0.run", sig);
  for (int i = 0; i < 2; ++i) {
    auto found = f.check();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, (json{{"version", "0.2.0"}, {"notes", "Arreglos de cámaras"}}));
  }
  ASSERT_EQ(f.announced().size(), 1u);
  EXPECT_EQ(f.announced()[0], (json{{"version", "0.2.0"}, {"notes", "Arreglos de cámaras"}}));
  EXPECT_EQ(f.configs_shown, 1);

  h.offer("0.3.0", std::nullopt, "mv-0.2.0.run", sig);  // a still newer one, without notes
  auto newer = f.check();
  ASSERT_TRUE(newer.ok()) << newer.error();
  EXPECT_EQ(*newer, (json{{"version", "0.3.0"}, {"notes", nullptr}}));
  ASSERT_EQ(f.announced().size(), 2u);
  EXPECT_EQ(f.announced()[1], *newer);
  EXPECT_EQ(f.configs_shown, 2);
  EXPECT_EQ(update_summary(f.updates.pending.get()), *newer);

  // No content, and a feed back at the running version: nothing new, the find stays pending.
  h.feed(204, "");
  auto none = f.check();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->is_null());
  EXPECT_EQ(update_summary(f.updates.pending.get()), *newer);
  EXPECT_EQ(f.announced().size(), 2u);
}

TEST(UpdateCheck, FailuresAreTheUpdatersTextAndLeaveThePendingUpdate) {
  Fixture f;
  Host& h = host();
  f.updates.pending.set(PendingUpdate{"0.2.0", std::nullopt, h.url("/x.run"), "sig", std::nullopt});

  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::string expected_part;
  };
  const std::string closed_port = std::to_string(mvtest::closed_port());
  const Row rows[] = {
      {"server error", [&] { h.feed(500, "boom"); }, "500"},
      {"not found", [&] { h.feed(404, ""); }, "404"},
      {"unreadable document", [&] { h.feed(200, "<html>hola</html>"); }, "JSON"},
      {"unreachable host",
       [&] { f.updates.settings.endpoint = "https://127.0.0.1:" + closed_port + "/api/descargas/latest.json"; },
       "no se pudo conectar con el servidor de actualizaciones. Revisá que la PC tenga internet"},
      {"plain http refused",
       [&] { f.updates.settings.endpoint = "http://127.0.0.1:" + h.port + "/api/descargas/latest.json"; },
       "pidió una conexión sin cifrar y se rechazó por seguridad"},
      {"untrusted certificate",
       [&] {
         f.updates.settings.endpoint = h.url("/api/descargas/latest.json");
         setenv("CURL_CA_BUNDLE", (h.dir.path / "other-cert.pem").c_str(), 1);  // trusts someone else
       },
       "Revisá que la fecha y la hora de la PC estén bien"},
  };
  for (const Row& r : rows) {
    r.arrange();
    auto got = f.check();
    ASSERT_FALSE(got.ok()) << r.name;
    EXPECT_FALSE(got.error().empty()) << r.name;
    EXPECT_NE(got.error().find(r.expected_part), std::string::npos) << r.name << ": " << got.error();
    EXPECT_EQ(f.updates.pending.get()->version, "0.2.0") << r.name;
  }
  setenv("CURL_CA_BUNDLE", (h.dir.path / "cert.pem").c_str(), 1);
  EXPECT_TRUE(f.announced().empty());
}

TEST(UpdateInstall, OnlyAnInstallerSignedByTheConfiguredKeyForTheAnnouncedVersionEverRuns) {
  Host& h = host();
  fs::path file = h.installer("mv-0.2.0.run");
  const std::string good = h.sign(file);
  const std::string legacy = h.sign(file, "0.2.0", "release", true);
  const std::string other = h.sign(file, "0.2.0", "other");
  const std::string old_release = h.sign(file, "0.1.9");
  const std::string unversioned = h.sign(file, "", "release", false, "MV Cuentra release");
  // Same signature, trusted comment edited afterwards to name another version.
  std::string edited_text;
  {
    std::string text = *decode_base64(good);
    auto at = text.find("version:0.2.0");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 13, "version:0.4.0");
    fs::path p = h.dir.path / "edited.minisig";
    spit(p, text);
    edited_text = base64_file(p);
  }
  fs::path tampered = h.installer("mv-0.2.0-tampered.run");
  spit(tampered, slurp(file) + "rm -rf \"$HOME\"\n");

  struct Row {
    const char* name;
    std::string file;
    std::string signature;
    std::string expected;  // empty: installs
    bool downloads;        // whether the host is asked for the file at all
    std::string running = "0.1.9";
    std::string offered = "0.2.0";
  };
  const Row rows[] = {
      {"tampered installer", "mv-0.2.0-tampered.run", good, "No se pudo instalar: la firma no corresponde", true},
      {"another key", "mv-0.2.0.run", other, "No se pudo instalar: la firma no es de la clave", false},
      {"edited trusted comment", "mv-0.2.0.run", edited_text, "No se pudo instalar: el comentario firmado", false},
      {"not a signature", "mv-0.2.0.run", "bm8gZXMgdW5hIGZpcm1h", "No se pudo instalar: la firma no tiene", false},
      // Legacy signatures sign the whole file, which would have to sit in memory.
      {"legacy signature", "mv-0.2.0.run", legacy, "No se pudo instalar: la firma usa el formato antiguo", false},
      {"no version in the signed comment", "mv-0.2.0.run", unversioned,
       "No se pudo instalar: la firma no dice de qué versión es el instalador", false},
      // The signed 0.1.9 served as "0.4.0" to a 0.3.0 would take it back.
      {"an old release offered as new", "mv-0.2.0.run", old_release,
       "No se pudo instalar: la firma es de la versión 0.1.9, no de la 0.4.0 anunciada", false, "0.3.0", "0.4.0"},
      {"prehashed signature of the announced version", "mv-0.2.0.run", good, "", true},
  };
  for (const Row& r : rows) {
    Fixture f;
    f.updates.settings.target.current_version = r.running;
    h.offer(r.offered, "Arreglos", r.file, r.signature);
    ASSERT_TRUE(f.check().ok()) << r.name;
    const int fetched_before = h.fetched("/" + r.file);
    auto got = f.install();
    EXPECT_EQ(h.fetched("/" + r.file) - fetched_before, r.downloads ? 1 : 0) << r.name;
    if (r.expected.empty()) {
      ASSERT_TRUE(got.ok()) << r.name << ": " << got.error();
      EXPECT_EQ(slurp(h.marker), "ran --quiet --nox11 --noprogress (0.2.0)\n") << r.name;
      EXPECT_EQ(f.restarts, 1) << r.name;
    } else {
      ASSERT_FALSE(got.ok()) << r.name;
      EXPECT_EQ(got.error().rfind(r.expected, 0), 0u) << r.name << ": " << got.error();
      EXPECT_FALSE(fs::exists(h.marker)) << r.name << ": the installer ran";
      EXPECT_EQ(f.restarts, 0) << r.name;
    }
    // The slot is empty either way; a second install has nothing to do.
    EXPECT_EQ(f.install().error(), "No hay ninguna actualización pendiente.") << r.name;
    // Nothing downloaded is left behind.
    EXPECT_EQ(f.downloads_left(), std::vector<fs::path>{}) << r.name;
  }
}

// A code-signed program runs only an installer signed with its own certificate,
// even one the release key signed; an unsigned program goes by the release key
// alone. The certificates come from a signer given by file name (the
// platform's own is checked under wine with real signatures).
TEST(UpdateInstall, ASignedProgramRunsOnlyAnInstallerSignedWithTheSameCertificate) {
  Host& h = host();
  fs::path file = h.installer("mv-0.2.0-firmado.run");
  const std::string good = h.sign(file);
  using Signer = Result<std::optional<std::string>>;
  struct Row {
    const char* name;
    Signer program;        // what the running program carries
    Signer installer;      // what the downloaded installer carries
    std::string expected;  // empty: installs
  };
  const std::optional<std::string> none;
  const Row rows[] = {
      {"same certificate", std::optional<std::string>("aa11"), std::optional<std::string>("aa11"), ""},
      {"another certificate", std::optional<std::string>("aa11"), std::optional<std::string>("bb22"),
       "No se pudo instalar: el instalador descargado está firmado con otro certificado que esta versión. No se "
       "instaló nada; avisá a soporte de MV Cuentra."},
      {"unsigned installer", std::optional<std::string>("aa11"), none,
       "No se pudo instalar: el instalador descargado no tiene la firma de código de MV Cuentra. No se instaló "
       "nada; avisá a soporte de MV Cuentra."},
      {"a signature that does not match the installer", std::optional<std::string>("aa11"),
       fail("la firma de código no corresponde al archivo"),
       "No se pudo instalar: la firma de código del instalador descargado no es válida (la firma de código no "
       "corresponde al archivo)."},
      {"the program's own signature cannot be read", fail("sin acceso"), std::optional<std::string>("aa11"),
       "No se pudo instalar: la firma de código de esta versión no se pudo leer (sin acceso)."},
      {"an unsigned program, a signed installer", none, std::optional<std::string>("aa11"), ""},
      {"an unsigned program, an unsigned installer", none, none, ""},
  };
  for (const Row& r : rows) {
    Fixture f;
    const fs::path self = f.data.path / "mv-cuentra";
    std::vector<fs::path> asked;
    f.updates.settings.running_program = self;
    f.updates.settings.code_signer = [&](const fs::path& p) -> Signer {
      asked.push_back(p);
      return p == self ? r.program : r.installer;
    };
    h.offer("0.2.0", std::nullopt, "mv-0.2.0-firmado.run", good);
    ASSERT_TRUE(f.check().ok()) << r.name;
    auto got = f.install();
    ASSERT_FALSE(asked.empty()) << r.name;
    EXPECT_EQ(asked.front(), self) << r.name;
    if (r.expected.empty()) {
      ASSERT_TRUE(got.ok()) << r.name << ": " << got.error();
      EXPECT_EQ(slurp(h.marker), "ran --quiet --nox11 --noprogress (0.2.0)\n") << r.name;
    } else {
      ASSERT_FALSE(got.ok()) << r.name;
      EXPECT_EQ(got.error().rfind(r.expected, 0), 0u) << r.name << ": " << got.error();
      EXPECT_FALSE(fs::exists(h.marker)) << r.name << ": the installer ran";
      EXPECT_EQ(f.restarts, 0) << r.name;
    }
    EXPECT_EQ(f.downloads_left(), std::vector<fs::path>{}) << r.name;
  }
}

// Where the installer must replace the running program (Windows), it is only
// started, told which process to wait for, and the app quits instead of
// starting itself again: the installer starts the new version.
TEST(UpdateInstall, AnInstallerThatReplacesTheProgramIsStartedOnItsOwnAndTheAppQuits) {
  Host& h = host();
  fs::path file = h.installer("mv-0.2.0-entrega.run");
  Fixture f;
  f.updates.settings.installer_args = {"--pasivo"};
  f.updates.settings.installer_hands_over = true;
  f.updates.settings.wait_for_process_arg = "--esperar=";
  h.offer("0.2.0", std::nullopt, "mv-0.2.0-entrega.run", h.sign(file));
  ASSERT_TRUE(f.check().ok());
  auto got = f.install();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(f.quits, 1);
  EXPECT_EQ(f.restarts, 0);
  std::string ran;
  for (int i = 0; i < 200 && ran.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fs::exists(h.marker)) ran = slurp(h.marker);
  }
  EXPECT_EQ(ran, "ran --pasivo --esperar=" + std::to_string(::getpid()) + " (0.2.0)\n");
}

TEST(UpdateInstall, TheSignedCommentMustNameTheAnnouncedVersionNewerThanTheRunningOne) {
  Host& h = host();
  fs::path file = h.installer("mv-firma.run");
  struct Row {
    std::string comment;
    std::string announced;
    std::string running;
    std::string expected;  // empty: holds
  };
  const Row rows[] = {
      {"timestamp:1765700000\tfile:mv-firma.run\tversion:0.2.0", "0.2.0", "0.1.9", ""},
      {"version:0.2.0 file:mv-firma.run", "0.2.0", "0.1.9", ""},  // spaces separate fields too
      {"timestamp:1765700000\tfile:mv-firma.run\tversion:0.1.9", "0.4.0", "0.3.0",
       "la firma es de la versión 0.1.9, no de la 0.4.0 anunciada"},
      {"timestamp:1765700000\tversion:0.2.0\tversion:0.4.0", "0.4.0", "0.1.9",
       "la firma no dice de qué versión es el instalador"},
      {"timestamp:1765700000\tfile:mv-firma.run\tmyversion:0.2.0", "0.2.0", "0.1.9",
       "la firma no dice de qué versión es el instalador"},
      {"timestamp:1765700000\tversion:0.2.0+otra", "0.2.0", "0.1.9",
       "la firma es de la versión 0.2.0+otra, no de la 0.2.0 anunciada"},
      {"timestamp:1765700000\tversion:0.3.0", "0.3.0", "0.3.0",
       "la versión 0.3.0 no es más nueva que la instalada (0.3.0)"},
      {"timestamp:1765700000\tversion:0.2.0", "0.2.0", "0.3.0",
       "la versión 0.2.0 no es más nueva que la instalada (0.3.0)"},
  };
  for (const Row& r : rows) {
    UpdaterSettings settings;
    settings.pubkey = h.pubkey;
    settings.target = FeedTarget{"linux", "x86_64", "makeself", r.running};
    Release release{r.announced, std::nullopt, std::nullopt, h.url("/mv-firma.run"),
                    h.sign(file, "", "release", false, r.comment)};
    Status got = check_release_signature(settings, release);
    if (r.expected.empty()) {
      EXPECT_TRUE(got.ok()) << r.comment << ": " << got.error();
    } else {
      EXPECT_EQ(got.ok() ? std::string("holds") : got.error(), r.expected) << r.comment;
    }
  }
}

TEST(UpdateInstall, NothingPendingFailedInstallersAndOversizedDownloads) {
  Host& h = host();
  {
    Fixture f;
    EXPECT_EQ(f.install().error(), "No hay ninguna actualización pendiente.");
  }
  {
    // A correctly signed installer that fails: its own words for the user come through.
    Fixture f;
    fs::path file = h.installer("mv-0.2.0-fails.run", 3);
    h.offer("0.2.0", std::nullopt, "mv-0.2.0-fails.run", h.sign(file));
    ASSERT_TRUE(f.check().ok());
    EXPECT_EQ(f.install().error(), "No se pudo instalar: no hay lugar en el disco para la versión nueva.");
    EXPECT_EQ(f.restarts, 0);
    EXPECT_EQ(f.install().error(), "No hay ninguna actualización pendiente.");
    // Found again by the next check, and announced again.
    ASSERT_TRUE(f.check().ok());
    EXPECT_EQ(f.announced().size(), 2u);
  }
  {
    Fixture f;
    fs::path file = h.installer("mv-0.2.0-big.run");
    spit(file, slurp(file) + std::string(64 * 1024, '#'));
    h.offer("0.2.0", std::nullopt, "mv-0.2.0-big.run", h.sign(file));
    f.updates.settings.download_limits.max_bytes = 16 * 1024;
    ASSERT_TRUE(f.check().ok());
    auto got = f.install();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().rfind("No se pudo instalar: la descarga supera el límite", 0), 0u) << got.error();
    EXPECT_FALSE(fs::exists(h.marker));
  }
  {
    Fixture f;  // a release whose installer is missing on the host
    h.offer("0.2.0", std::nullopt, "no-existe.run", h.sign(h.installer("mv-0.2.0.run")));
    ASSERT_TRUE(f.check().ok());
    auto got = f.install();
    EXPECT_EQ(got.error().rfind("No se pudo instalar: ", 0), 0u);
    EXPECT_NE(got.error().find("404"), std::string::npos) << got.error();
  }
}

TEST(UpdateInstall, EndlessCutOffAndTricklingDownloadsEndWithNothingLeftBehind) {
  Host& h = host();
  fs::path file = h.installer("mv-0.2.0-padded.run");
  // About 100 seconds at the slow host's ten bytes a second.
  spit(file, slurp(file) + std::string(1000, '#') + "\n");
  const std::string sig = h.sign(file);
  struct Row {
    const char* name;
    std::string path;
    std::string expected;
  };
  const Row rows[] = {
      {"an endless body stops at the ceiling", "endless/mv-0.2.0-padded.run",
       "No se pudo instalar: la descarga supera el límite de 256 KB"},
      {"a body cut short", "short/mv-0.2.0-padded.run",
       "No se pudo instalar: la conexión con el servidor de actualizaciones se cortó antes de terminar. Revisá que la PC "
       "tenga internet y volvé a probar."},
      {"a host under the minimum speed", "slow/mv-0.2.0-padded.run",
       "No se pudo instalar: la conexión con el servidor de actualizaciones es demasiado lenta o dejó de responder. "
       "Volvé a probar más tarde."},
  };
  for (const Row& r : rows) {
    Fixture f;
    f.updates.settings.download_limits.max_bytes = 256 * 1024;
    f.updates.settings.download_limits.total_timeout_s = 600;  // only the minimum speed can end the slow one soon
    f.updates.settings.download_limits.low_speed_bytes = 100;
    f.updates.settings.download_limits.low_speed_time_s = 2;
    h.offer("0.2.0", std::nullopt, r.path, sig);
    ASSERT_TRUE(f.check().ok()) << r.name;
    auto got = f.install();
    ASSERT_FALSE(got.ok()) << r.name;
    EXPECT_EQ(got.error().rfind(r.expected, 0), 0u) << r.name << ": " << got.error();
    EXPECT_FALSE(fs::exists(h.marker)) << r.name;
    EXPECT_EQ(f.downloads_left(), std::vector<fs::path>{}) << r.name;
  }
}

TEST(UpdateCheck, DownloadsLeftByAnEarlierRunAreRemoved) {
  Host& h = host();
  Fixture f;
  // What a program killed mid-download left: a private folder with a part of a file.
  const fs::path leftover = f.data.path / "mv-update-k1LL3d";
  fs::create_directories(leftover);
  spit(leftover / "mv-cuentra-0.2.0-linux-x86_64.run", std::string(256 * 1024, '#'));
  spit(f.data.path / "mv-update-notes.txt", "no es una carpeta de descarga");
  fs::create_directories(f.data.path / "otra-carpeta");
  h.feed(204, "");
  ASSERT_TRUE(f.check().ok());
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(f.data.path / "mv-update-notes.txt"));
  EXPECT_TRUE(fs::exists(f.data.path / "otra-carpeta"));
}

TEST(UpdateInstall, ServicesRunWhileDownloadingAndStopOnlyToInstall) {
  Host& h = host();
  // exit 3: the installer fails; 0: it installs; -1: the download does not verify.
  for (int exit_code : {3, 0, -1}) {
    SCOPED_TRACE(exit_code);
    Fixture f;
    f.updates.timing.install_pause = std::chrono::milliseconds(1500);
    // The panel and the import loop stand in as long sleeps: "python" here is a
    // script that notes each start, and the panel's process id.
    fs::path python = f.data.path / "python";
    fs::path pid_file = f.data.path / "panel.pid";
    fs::path starts = f.data.path / "starts.log";
    spit(python, "#!/bin/sh\necho \"$$ $*\" >> '" + starts.string() + "'\ncase \"$*\" in *uvicorn*) echo $$ > '" +
                     pid_file.string() + "' ;; esac\nexec sleep 600\n");
    fs::permissions(python, fs::perms::owner_all);
    RuntimeLocations rt = f.state.runtime.get();
    rt.panel_python = rt.hub_python = python.string();
    rt.dashboard_folder = rt.hub_folder = f.data.path;
    f.state.runtime.set(rt);
    f.state.config.with([](AppConfig& c) { c.local = Local{"Kiosco", "tienda", "a@b.c"}; });
    ConfigSnapshot snap = config_snapshot(f.state);
    apply_plan(f.state.services, build_plan(snap.runtime, snap.config));
    auto panel_running = [&] { return copy_status(*f.state.services.status)["svc:dashboard"].running; };
    ASSERT_TRUE(mvtest::eventually(panel_running, std::chrono::seconds(10)));
    auto services_started = [&] {
      std::string all = slurp(starts);
      return all.find("uvicorn") != std::string::npos && all.find("import-loop") != std::string::npos;
    };
    ASSERT_TRUE(mvtest::eventually(services_started, std::chrono::seconds(10)));
    const std::string started_before = slurp(starts);

    const std::string name = "mv-0.2.0-" + std::to_string(exit_code + 1) + ".run";
    fs::path file = h.installer(name, std::max(exit_code, 0));
    // The installer notes whether the panel was still running when it ran.
    spit(file, "#!/bin/sh\npid=$(cat '" + pid_file.string() +
                   "')\n"
                   "[ -e /proc/$pid ] && ! grep -q ') Z' /proc/$pid/stat && echo running >> '" +
                   h.marker.string() + "'\nexit " + std::to_string(std::max(exit_code, 0)) + "\n");
    std::string signature = h.sign(file);
    if (exit_code < 0) spit(file, slurp(file) + "# otro contenido\n");
    // The host sends half, then holds the rest until the test has looked.
    fs::remove(h.www / (name + ".half"));
    fs::remove(h.www / (name + ".go"));
    h.offer("0.2.0", std::nullopt, "trickle/" + name, signature);
    ASSERT_TRUE(f.check().ok());
    auto installing = boost::asio::co_spawn(
        f.pool.executor(),
        [&f]() -> boost::asio::awaitable<std::optional<Result<json>>> {
          co_return co_await install_pending_update(f.state, f.updates, f.shell);
        },
        boost::asio::use_future);
    ASSERT_TRUE(mvtest::eventually([&] { return fs::exists(h.www / (name + ".half")); }, std::chrono::seconds(30)))
        << "the download never started";
    EXPECT_TRUE(panel_running()) << "the panel was stopped while the installer was still downloading";
    EXPECT_EQ(slurp(starts), started_before) << "services were restarted while downloading";
    // A check meanwhile does nothing: no second announcement of the release
    // being installed, no window brought up, the download in progress left alone.
    const int feed_reads = h.feed_reads();
    auto during = f.check();
    ASSERT_TRUE(during.ok()) << during.error();
    EXPECT_TRUE(during->is_null());
    EXPECT_EQ(f.announced().size(), 1u);
    EXPECT_EQ(f.configs_shown, 1);
    EXPECT_FALSE(f.updates.pending.get()) << "the release being installed was found again";
    EXPECT_EQ(h.feed_reads(), feed_reads) << "the feed was read during the install";
    EXPECT_EQ(f.downloads_left().size(), 1u);
    EXPECT_EQ(f.install().error(), kInstallBusy);
    spit(h.www / (name + ".go"), "");
    Result<json> got = std::move(*installing.get());

    EXPECT_EQ(got.ok(), exit_code == 0) << (got.ok() ? "" : got.error());
    EXPECT_FALSE(fs::exists(h.marker)) << "the panel was still running while installing";
    if (exit_code == 0) {
      EXPECT_EQ(f.restarts, 1);
      EXPECT_FALSE(panel_running());
    } else if (exit_code > 0) {
      EXPECT_TRUE(mvtest::eventually(panel_running, std::chrono::seconds(10))) << "the panel did not come back";
      // Once the install is over, the release that did not go in is found and told again.
      ASSERT_TRUE(f.check().ok());
      EXPECT_EQ(f.announced().size(), 2u);
      EXPECT_TRUE(f.updates.pending.get());
    } else {
      // A download that does not verify never touches the services.
      EXPECT_EQ(got.error().rfind("No se pudo instalar: la firma no corresponde", 0), 0u) << got.error();
      EXPECT_TRUE(panel_running());
      EXPECT_EQ(slurp(starts), started_before) << "the services were restarted";
    }
    EXPECT_EQ(f.downloads_left(), std::vector<fs::path>{});
    stop_all(f.state.services);
  }
}

TEST(UpdateTexts, TransferFailuresReadAsPlainSpanishThatSaysWhatToDo) {
  struct Row {
    CURLcode code;
    std::string expected;
  };
  const Row rows[] = {
      {CURLE_COULDNT_RESOLVE_HOST,
       "no se encontró el servidor de actualizaciones. Revisá que la PC tenga internet y volvé a probar."},
      {CURLE_COULDNT_CONNECT,
       "no se pudo conectar con el servidor de actualizaciones. Revisá que la PC tenga internet y volvé a probar."},
      {CURLE_OPERATION_TIMEDOUT,
       "la conexión con el servidor de actualizaciones es demasiado lenta o dejó de responder. Volvé a probar más "
       "tarde."},
      // libcurl: "transfer closed with 1234 bytes remaining to read"
      {CURLE_PARTIAL_FILE,
       "la conexión con el servidor de actualizaciones se cortó antes de terminar. Revisá que la PC tenga internet y "
       "volvé a probar."},
      {CURLE_RECV_ERROR,
       "la conexión con el servidor de actualizaciones se cortó antes de terminar. Revisá que la PC tenga internet y "
       "volvé a probar."},
      {CURLE_PEER_FAILED_VERIFICATION,
       "no se pudo comprobar que el servidor de actualizaciones sea el verdadero. Revisá que la fecha y la hora de la "
       "PC estén bien y volvé a probar."},
      {CURLE_SSL_CONNECT_ERROR,
       "no se pudo comprobar que el servidor de actualizaciones sea el verdadero. Revisá que la fecha y la hora de la "
       "PC estén bien y volvé a probar."},
      // libcurl: "Protocol \"http\" not supported or disabled in libcurl"
      {CURLE_UNSUPPORTED_PROTOCOL,
       "el servidor de actualizaciones pidió una conexión sin cifrar y se rechazó por seguridad. Si sigue pasando, "
       "avisá a soporte de MV Cuentra."},
      {CURLE_TOO_MANY_REDIRECTS,
       "el servidor de actualizaciones redirige sin fin. Volvé a probar más tarde y, si sigue pasando, avisá a soporte "
       "de MV Cuentra."},
      {CURLE_WRITE_ERROR, "no se pudo guardar la descarga. Revisá que quede lugar libre en el disco y volvé a probar."},
      {CURLE_OUT_OF_MEMORY, "falló la conexión con el servidor de actualizaciones. Volvé a probar más tarde."},
  };
  for (const Row& r : rows) EXPECT_EQ(platform::transfer_failure_text(r.code), r.expected) << r.code;
}

TEST(UpdateTexts, InstallerFailuresReadAsPlainSpanishThatSaysWhatToDo) {
  const std::string disk =
      "no hay lugar suficiente en el disco. Liberá espacio (por ejemplo, vaciando la papelera) y volvé a probar.";
  struct Row {
    const char* name;
    int exit_code;
    std::string output;
    std::string expected;
  };
  const Row rows[] = {
      {"the self-extractor's space check", 1,
       "Not enough space left in /tmp (1024 KB) to decompress ./mv.run (65536 KB)\n"
       "Use --nodiskspace option to skip this check and proceed anyway.\n"
       "Consider setting TMPDIR to a directory with more free space.\n",
       disk},
      {"a copy that ran out of space", 1, "cp: error writing '/home/a/.local/share/x': No space left on device\n",
       disk},
      {"a damaged archive", 2, "Error in SHA256 checksums: abc is different from def\n",
       "el instalador descargado está dañado. Volvé a probar más tarde."},
      {"a truncated archive", 1, "gzip: stdin: unexpected end of file\nExtraction failed.\n",
       "el instalador descargado está dañado. Volvé a probar más tarde."},
      {"our own installer's words", 1,
       "MV Cuentra se está instalando\nmv-cuentra: el instalador descargado es de la versión 0.1.9 y no de la 0.4.0 "
       "anunciada; no se instaló nada.\n",
       "el instalador descargado es de la versión 0.1.9 y no de la 0.4.0 anunciada; no se instaló nada."},
      {"the last of several", 1, "mv-cuentra: primero\r\nmv-cuentra: segundo\r\n", "segundo"},
      {"anything else", 127, "sh: 1: ./install.sh: not found\n",
       "el instalador terminó con un error (código 127). Volvé a probar; si sigue pasando, avisá a soporte de MV "
       "Cuentra."},
  };
  for (const Row& r : rows) EXPECT_EQ(installer_failure_text(r.exit_code, r.output), r.expected) << r.name;
}

TEST(UpdateInstall, TheInstallerRefusesABundleOfAnotherVersionThanAnnounced) {
  mvtest::TempDir work;
  fs::create_directories(work.path / "bundle");
  spit(work.path / "bundle" / "VERSION", "0.1.9\n");
  fs::create_directories(work.path / "home");
  const std::string run = "cd '" + work.path.string() + "' && HOME='" + (work.path / "home").string() +
                          "' XDG_DATA_HOME= MV_EXPECT_VERSION=0.4.0 sh '" MV_SOURCE_DIR
                          "/packaging/linux/install.sh' 2>'" +
                          (work.path / "err").string() + "'";
  int rc = std::system(run.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_EQ(installer_failure_text(1, slurp(work.path / "err")),
            "el instalador descargado es de la versión 0.1.9 y no de la 0.4.0 anunciada; no se instaló nada.");
  EXPECT_FALSE(fs::exists(work.path / "home" / ".local" / "share" / "mv-cuentra"));
}
