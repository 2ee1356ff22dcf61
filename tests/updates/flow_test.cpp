// The update check and install against a release host on loopback (HTTPS
// with a self-signed certificate trusted through CURL_CA_BUNDLE), with
// installers signed by Debian's minisign. The test installers leave a marker
// file when they run, so "nothing was executed" is checked, not assumed.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "../cameras/test_support.hpp"
#include "../services/helpers.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/updates/minisign.hpp"
#include "core/updates/update_flow.hpp"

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
       " -addext subjectAltName=IP:127.0.0.1 -keyout '" + d + "/key.pem' -out '" + d + "/cert.pem' 2>/dev/null");
    sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
       " -addext subjectAltName=IP:127.0.0.1 -keyout '" + d + "/other-key.pem' -out '" + d + "/other-cert.pem' 2>/dev/null");
    for (const char* who : {"release", "other"})
      sh("minisign -G -W -p '" + d + "/" + who + ".pub' -s '" + d + "/" + who + ".key' >/dev/null");
    pubkey = base64_file(dir.path / "release.pub");
    setenv("CURL_CA_BUNDLE", (dir.path / "cert.pem").c_str(), 1);
    feed(404, "");
    server.emplace(std::vector<std::string>{"/usr/bin/python3", MV_SOURCE_DIR "/tests/updates/peers/feed_server.py", "--cert",
                          d + "/cert.pem", "--key", d + "/key.pem", "--root", www.string()});
    port = server->read_line();
    if (port.empty()) throw std::runtime_error("the release host did not start");
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + port + path; }
  void feed(int status, const std::string& body) {
    spit(www / "feed.json.tmp", nlohmann::json{{"status", status}, {"body", body}}.dump());
    fs::rename(www / "feed.json.tmp", www / "feed.json");
  }
  // An installer that records its run (and its arguments) in the marker file.
  fs::path installer(const std::string& name, int exit_code = 0) {
    fs::path p = www / name;
    spit(p, "#!/bin/sh\necho \"ran $*\" >> '" + marker.string() + "'\necho 'sin espacio en el disco' >&2\nexit " +
                std::to_string(exit_code) + "\n");
    return p;
  }
  // The Base64 signature file, as a feed carries it.
  std::string sign(const fs::path& file, const std::string& key = "release", bool legacy = false) {
    fs::path sig = file.string() + ".minisig";
    fs::remove(sig);
    sh("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (dir.path / (key + ".key")).string() + "' -m '" +
       file.string() + "' -t 'MV Cuentra release' >/dev/null");
    return base64_file(sig);
  }
  void offer(const std::string& version, const std::optional<std::string>& notes, const std::string& file,
             const std::string& signature) {
    nlohmann::json doc{{"version", version},
                       {"pub_date", "2026-12-01T12:00:00Z"},
                       {"platforms", {{"linux-x86_64-makeself", {{"url", url("/" + file)}, {"signature", signature}}}}}};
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
  }
  Result<json> check() { return run_on(pool, check_for_update(updates, shell)); }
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
       "127.0.0.1"},
      {"plain http refused",
       [&] { f.updates.settings.endpoint = "http://127.0.0.1:" + h.port + "/api/descargas/latest.json"; }, "http"},
      {"untrusted certificate",
       [&] {
         f.updates.settings.endpoint = h.url("/api/descargas/latest.json");
         setenv("CURL_CA_BUNDLE", (h.dir.path / "other-cert.pem").c_str(), 1);  // trusts someone else
       },
       "SSL"},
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

TEST(UpdateInstall, OnlyAnInstallerSignedByTheConfiguredKeyEverRuns) {
  Host& h = host();
  fs::path file = h.installer("mv-0.2.0.run");
  const std::string good = h.sign(file);
  const std::string legacy = h.sign(file, "release", true);
  const std::string other = h.sign(file, "other");
  // Same signature, trusted comment edited afterwards.
  std::string edited_text = slurp(file.string() + ".minisig");
  {
    std::string text = *decode_base64(good);
    auto at = text.find("MV Cuentra release");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 18, "MV Cuentra reLease");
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
  };
  const Row rows[] = {
      {"tampered installer", "mv-0.2.0-tampered.run", good, "No se pudo instalar: la firma no corresponde"},
      {"another key", "mv-0.2.0.run", other, "No se pudo instalar: la firma no es de la clave"},
      {"edited trusted comment", "mv-0.2.0.run", edited_text, "No se pudo instalar: el comentario firmado"},
      {"not a signature", "mv-0.2.0.run", "bm8gZXMgdW5hIGZpcm1h", "No se pudo instalar: la firma no tiene"},
      {"prehashed signature", "mv-0.2.0.run", good, ""},
      {"legacy signature", "mv-0.2.0.run", legacy, ""},
  };
  for (const Row& r : rows) {
    Fixture f;
    h.offer("0.2.0", "Arreglos", r.file, r.signature);
    ASSERT_TRUE(f.check().ok()) << r.name;
    auto got = f.install();
    if (r.expected.empty()) {
      ASSERT_TRUE(got.ok()) << r.name << ": " << got.error();
      EXPECT_EQ(slurp(h.marker), "ran --quiet --nox11 --noprogress\n") << r.name;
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
    for (auto& e : fs::directory_iterator(f.data.path))
      EXPECT_NE(e.path().filename().string().rfind("mv-update-", 0), 0u) << r.name << ": " << e.path();
  }
}

TEST(UpdateInstall, NothingPendingFailedInstallersAndOversizedDownloads) {
  Host& h = host();
  {
    Fixture f;
    EXPECT_EQ(f.install().error(), "No hay ninguna actualización pendiente.");
  }
  {
    // A correctly signed installer that fails: its own last words come through.
    Fixture f;
    fs::path file = h.installer("mv-0.2.0-fails.run", 3);
    h.offer("0.2.0", std::nullopt, "mv-0.2.0-fails.run", h.sign(file));
    ASSERT_TRUE(f.check().ok());
    EXPECT_EQ(f.install().error(),
              "No se pudo instalar: el instalador terminó con el código 3 (sin espacio en el disco)");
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

TEST(UpdateInstall, ServicesStopBeforeInstallingAndComeBackAfterAFailure) {
  Host& h = host();
  for (int exit_code : {3, 0}) {
    Fixture f;
    f.updates.timing.install_pause = std::chrono::milliseconds(1500);
    // The panel service stands in as a long sleep: "python" here is a script.
    fs::path python = f.data.path / "python";
    fs::path pid_file = f.data.path / "panel.pid";
    spit(python, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 600\n");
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

    fs::path file = h.installer("mv-0.2.0-" + std::to_string(exit_code) + ".run", exit_code);
    // The installer notes whether the panel was still running when it ran.
    spit(file, "#!/bin/sh\npid=$(cat '" + pid_file.string() + "')\n"
               "[ -e /proc/$pid ] && ! grep -q ') Z' /proc/$pid/stat && echo running >> '" + h.marker.string() +
                   "'\nexit " + std::to_string(exit_code) + "\n");
    h.offer("0.2.0", std::nullopt, file.filename().string(), h.sign(file));
    ASSERT_TRUE(f.check().ok());
    auto got = f.install();
    EXPECT_EQ(got.ok(), exit_code == 0);
    EXPECT_FALSE(fs::exists(h.marker)) << "the panel was still running while installing";
    if (exit_code == 0) {
      EXPECT_EQ(f.restarts, 1);
      EXPECT_FALSE(panel_running());
    } else {
      EXPECT_TRUE(mvtest::eventually(panel_running, std::chrono::seconds(10))) << "the panel did not come back";
    }
    stop_all(f.state.services);
  }
}
