// A locked or missing keyring never holds up a command: reads answer at once as
// "missing", writes fail at once with a clear Spanish text, and nothing already
// stored is lost. A camera whose password cannot be read waits for it instead of
// knocking with an empty one, and a restarted keyring daemon is found again.
// Runs inside run.sh's own D-Bus session and gnome-keyring.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "../services/command_app.hpp"
#include "../services/helpers.hpp"
#include "core/commands/core_commands.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/plan.hpp"
#include "core/session/access_code.hpp"

using namespace mv;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A call that has not answered after this long is taken as frozen: a read or
// write that asks for the unlock prompt waits for the user (or, with no display
// to show it on, at least two seconds for the prompter to fail). The figures
// themselves are printed, not judged.
constexpr auto kFrozen = std::chrono::milliseconds(1500);

const std::string kToken(48, 't');
const std::string kLockedText =
    "No se pudo guardar la clave: el llavero de claves de la sesión está bloqueado; desbloquealo y volvé a intentar";
const std::string kAbsentText =
    "No se pudo guardar la clave: no hay un llavero de claves predeterminado en esta sesión; crealo desde la "
    "aplicación de contraseñas del escritorio y volvé a intentar";

// A signed-in store with no window.
struct App : mvtest::CommandApp {
  App() {
    state.config_path = std::filesystem::path(std::getenv("HOME")) / "config.json";
    state.config.with([](AppConfig& c) { c.local = Local{"Kiosco", "tienda", "a@b.c"}; });
    state.unlocked.set(true);
  }

  struct Timed {
    Result<json> result;
    double ms;
  };
  // One command as the page sends it; overview and set_remote run right here,
  // as on the UI thread.
  Timed call(const std::string& name, json args) {
    auto t0 = Clock::now();
    std::promise<Result<json>> done;
    auto answer = done.get_future();
    invoke(router, env, name, std::move(args), [&](Result<json> r) { done.set_value(std::move(r)); });
    if (answer.wait_for(kFrozen) != std::future_status::ready) return {fail("sin respuesta"), 1e9};
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("  %s answered in %.1f ms\n", name.c_str(), ms);
    return {answer.get(), ms};
  }
};

json remote_form(bool enabled, const std::string& url) {
  return json{{"form", {{"enabled", enabled}, {"video", false}, {"code", mvtest::access_code(url, kToken)}}}};
}

void lock_login_keyring() {
  ASSERT_EQ(std::system("busctl --user call org.freedesktop.secrets /org/freedesktop/secrets "
                        "org.freedesktop.Secret.Service Lock ao 1 /org/freedesktop/secrets/collection/login "
                        ">/dev/null"),
            0);
}

void unlock_login_keyring() {
  const char* unlock = std::getenv("MV_KEYRING_UNLOCK");
  ASSERT_NE(unlock, nullptr);
  ASSERT_EQ(std::system((std::string(unlock) + " /org/freedesktop/secrets/collection/login pw").c_str()), 0);
}

// Leaves the keyring open for the tests after this one, however this one ends.
struct UnlockAtEnd {
  ~UnlockAtEnd() { unlock_login_keyring(); }
};

// The process that owns the Secret Service name on this test's own bus.
long keyring_daemon_pid() {
  FILE* out = popen("busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus "
                    "GetConnectionUnixProcessID s org.freedesktop.secrets 2>/dev/null",
                    "r");
  if (out == nullptr) return -1;
  char kind[8] = {};
  long pid = -1;
  if (std::fscanf(out, "%7s %ld", kind, &pid) != 2) pid = -1;
  pclose(out);
  return pid;
}

// Ends this session's gnome-keyring and starts another one on the same files,
// unlocked with the same password, as a desktop does when the daemon is restarted.
void restart_keyring_daemon() {
  const long pid = keyring_daemon_pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
  ASSERT_TRUE(mvtest::eventually([&] { return !mvtest::process_alive(pid); })) << "the keyring daemon did not end";
  ASSERT_EQ(std::system("printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null"), 0);
  ASSERT_TRUE(mvtest::eventually([&] {
    const long now = keyring_daemon_pid();
    return now > 0 && now != pid;
  })) << "no new keyring daemon took the Secret Service name";
}

// A stand-in counting agent: says which password its stream address carried.
constexpr const char* kCountingAgent = "#!/bin/sh\n"
                                       "while [ $# -gt 0 ]; do [ \"$1\" = --source ] && src=$2; shift; done\n"
                                       "pass=${src#rtsp://*:}\n"
                                       "echo \"inicio clave=[${pass%%@*}]\"\n"
                                       "exec sleep 600\n";

// Counting agents of `cameras` under a supervisor whose second is 50 ms, so a
// held start is asked again every 250 ms.
struct Agents {
  App& app;
  mvtest::TempDir tmp;
  explicit Agents(App& a, const std::vector<Camera>& cameras) : app(a) {
    mvtest::write_file(tmp.path / "agente", kCountingAgent, true);
    app.state.services = make_supervisor(app.pool.executor(), SupervisorTiming{std::chrono::milliseconds(50)});
    RuntimeLocations rt;
    rt.hub_python = tmp.path / "agente";
    rt.hub_folder = tmp.path;
    rt.data_folder = tmp.path;
    AppConfig cfg;
    cfg.cameras = cameras;
    std::vector<PlannedService> plan;
    for (auto& s : build_plan(rt, cfg))
      if (s.key.rfind("cam:", 0) == 0) plan.push_back(s);
    apply_plan(app.state.services, plan);
  }
  ~Agents() {
    stop_all(app.state.services);
    mvtest::eventually([&] {
      for (auto& [k, s] : copy_status(*app.state.services.status))
        if (s.running) return false;
      return true;
    });
  }
  ServiceStatus status(const std::string& id) {
    auto all = copy_status(*app.state.services.status);
    auto it = all.find("cam:" + id);
    return it == all.end() ? ServiceStatus{} : it->second;
  }
  std::string last(const std::string& id) {
    auto s = status(id);
    return s.log.empty() ? std::string("(nada)") : s.log.back();
  }
  long lines(const std::string& id, const std::string& prefix) {
    long n = 0;
    for (const auto& l : status(id).log) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  // What the overview tells the page about the camera.
  json entry(const std::string& id) {
    auto o = app.call("overview", json::object());
    return o.result.ok() ? o.result.value()["status"].value("cam:" + id, json()) : json();
  }
};

Camera camera(const std::string& id, const std::string& user) {
  Camera c;
  c.id = id, c.name = id, c.ip = "127.0.0.1", c.port = 554, c.path = "/s", c.user = user, c.rubro = "tienda";
  return c;
}

const std::string kWaitLine = "No se pudo leer la clave de la cámara: ";

}  // namespace

TEST(LockedKeyring, CamerasWaitForTheirPasswordAndStartOnceItCanBeRead) {
  App app;
  ASSERT_TRUE(store_secret("puerta", "s3creta"));
  ASSERT_TRUE(store_secret("abierta", ""));  // saved without a password on purpose
  delete_secret("sin-entrada");
  UnlockAtEnd unlock_at_end;
  lock_login_keyring();

  struct Case {
    std::string id, user;
    bool waits;            // while the keyring is locked
    std::string password;  // what the agent gets once it starts
  };
  const Case cases[] = {
      {"puerta", "admin", true, "s3creta"},
      {"abierta", "admin", true, ""},       // its empty value is locked away too
      {"sin-entrada", "admin", false, ""},  // nothing stored at all: missing, not unreadable
      {"sin-usuario", "", false, "554/s"},  // no credentials in the address: nothing to read
  };
  std::vector<Camera> cameras;
  for (const Case& c : cases) cameras.push_back(camera(c.id, c.user));
  Agents agents(app, cameras);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.waits) {
      ASSERT_TRUE(mvtest::eventually([&] { return agents.lines(c.id, kWaitLine) == 1; }))
          << "the log ends with: " << agents.last(c.id);
      EXPECT_EQ(agents.last(c.id),
                "No se pudo leer la clave de la cámara: el llavero de claves de la sesión está bloqueado. Arranca "
                "sola en cuanto se pueda leer.");
      EXPECT_EQ(agents.entry(c.id)["waiting"], "keyring_locked");
    } else {
      ASSERT_TRUE(mvtest::eventually([&] { return agents.lines(c.id, "inicio") == 1; }))
          << "the log ends with: " << agents.last(c.id);
      EXPECT_EQ(agents.last(c.id), "inicio clave=[" + c.password + "]");
      EXPECT_EQ(agents.entry(c.id)["waiting"], nullptr);
    }
  }
  // Asked again every 250 ms: still no start, no restart counted, the line said once.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (const Case& c : cases) {
    if (!c.waits) continue;
    SCOPED_TRACE(c.id);
    EXPECT_EQ(agents.lines(c.id, "inicio"), 0);
    EXPECT_EQ(agents.lines(c.id, kWaitLine), 1);
    EXPECT_EQ(agents.status(c.id).restarts, 0u);
    EXPECT_FALSE(agents.status(c.id).running);
  }

  unlock_login_keyring();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(mvtest::eventually([&] { return agents.lines(c.id, "inicio") == 1; }))
        << "the log ends with: " << agents.last(c.id);
    EXPECT_EQ(agents.last(c.id), "inicio clave=[" + c.password + "]");
    EXPECT_TRUE(agents.status(c.id).running);
    EXPECT_EQ(agents.status(c.id).restarts, 0u);
    EXPECT_EQ(agents.entry(c.id)["waiting"], nullptr);
  }
  for (const Case& c : cases) delete_secret(c.id);
}

TEST(LockedKeyring, ASilentKeyringHoldsCamerasWithoutHoldingTheOverview) {
  App app;
  ASSERT_TRUE(store_secret("puerta", "s3creta"));
  const long daemon = keyring_daemon_pid();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(daemon), SIGSTOP), 0);  // alive, answering nothing

  Agents agents(app, {camera("puerta", "admin")});
  const bool waited = mvtest::eventually([&] { return agents.lines("puerta", kWaitLine) == 1; });
  auto o = app.call("overview", json::object());  // the page's poll, on the UI thread
  json entry = o.result.ok() ? o.result.value()["status"].value("cam:puerta", json()) : json();
  ::kill(static_cast<pid_t>(daemon), SIGCONT);
  ASSERT_TRUE(waited) << "the log ends with: " << agents.last("puerta");
  EXPECT_EQ(agents.last("puerta"),
            "No se pudo leer la clave de la cámara: el almacén de claves no respondió a tiempo. Arranca sola en "
            "cuanto se pueda leer.");
  ASSERT_TRUE(o.result.ok()) << o.result.error();
  EXPECT_EQ(entry["waiting"], "keyring_unavailable");
  EXPECT_EQ(agents.lines("puerta", "inicio"), 0);

  ASSERT_TRUE(mvtest::eventually([&] { return agents.lines("puerta", "inicio") == 1; }))
      << "the log ends with: " << agents.last("puerta");
  EXPECT_EQ(agents.last("puerta"), "inicio clave=[s3creta]");
  EXPECT_EQ(agents.status("puerta").restarts, 0u);
  EXPECT_EQ(agents.entry("puerta")["waiting"], nullptr);
  delete_secret("puerta");
}

TEST(RestartedKeyring, ReadsAndSavesFindTheNewDaemon) {
  App app;
  ASSERT_TRUE(store_secret("puerta", "antes"));
  ASSERT_EQ(read_secret("puerta"), "antes");  // the connection is open and knows where the entry is

  // A read first after the restart, then a write first after another one.
  restart_keyring_daemon();
  EXPECT_EQ(read_secret("puerta"), "antes");
  auto stored = store_secret("puerta", "despues");
  ASSERT_TRUE(stored.ok()) << stored.error();
  restart_keyring_daemon();
  auto set = app.call("set_remote", remote_form(true, "https://kiosco.example.com"));
  ASSERT_TRUE(set.result.ok()) << set.result.error();
  EXPECT_EQ(read_secret("puerta"), "despues");
  EXPECT_EQ(read_secret(kTunnelTokenEntry), kToken);

  // Gone for good: the bus starts a daemon of its own, whose keyring nobody has
  // unlocked. The owner reads what to do, in Spanish, and the unlock is enough.
  const long daemon = keyring_daemon_pid();
  ASSERT_EQ(::kill(static_cast<pid_t>(daemon), SIGTERM), 0);
  ASSERT_TRUE(mvtest::eventually([&] { return !mvtest::process_alive(daemon); }));
  auto refused = app.call("set_remote", remote_form(true, "https://otro.example.com"));
  ASSERT_FALSE(refused.result.ok());
  EXPECT_EQ(refused.result.error(), kLockedText);
  unlock_login_keyring();
  EXPECT_EQ(read_secret("puerta"), "despues");
  auto again = app.call("set_remote", remote_form(true, "https://otro.example.com"));
  EXPECT_TRUE(again.result.ok()) << again.result.error();
  delete_secret("puerta");
  delete_secret(kTunnelTokenEntry);
}

TEST(LockedKeyring, CommandsAnswerAtOnceAndNothingStoredIsLost) {
  App app;
  ASSERT_TRUE(store_secret(kTunnelTokenEntry, kToken));
  const std::string panel_key = dashboard_secret();
  ASSERT_EQ(panel_key.size(), 64u);
  auto open = app.call("overview", json::object());
  ASSERT_TRUE(open.result.ok());
  EXPECT_EQ(open.result.value()["tunnel_token_set"], true);

  lock_login_keyring();

  // The overview, polled every 3 s on the UI thread: answers, token unreadable.
  for (int i = 0; i < 3; ++i) {
    auto o = app.call("overview", json::object());
    ASSERT_TRUE(o.result.ok()) << o.result.error();
    EXPECT_EQ(o.result.value()["tunnel_token_set"], false);
    EXPECT_EQ(o.result.value()["locked"], false);
  }
  // Remote access with a new code: the token cannot be written; a clear error
  // and nothing changed.
  const Remote before = app.state.config.get().remote;
  auto set = app.call("set_remote", remote_form(true, "https://kiosco.example.com"));
  ASSERT_FALSE(set.result.ok());
  EXPECT_EQ(set.result.error(), kLockedText);
  EXPECT_EQ(app.state.config.get().remote, before);
  // Turning it on without a code reads the token, which reads as missing.
  auto without_code = app.call("set_remote", json{{"form", {{"enabled", true}, {"video", false}, {"code", nullptr}}}});
  ASSERT_FALSE(without_code.result.ok());
  EXPECT_EQ(without_code.result.error(), "Falta el código de acceso: lo genera el instalador de MV Cuentra.");

  // The panel key reads as missing: a fresh one is made for this run, but the
  // stored one is neither replaced nor deleted, and neither is the token.
  const std::string fresh = dashboard_secret();
  EXPECT_EQ(fresh.size(), 64u);
  EXPECT_NE(fresh, panel_key);
  delete_secret(kTunnelTokenEntry);
  EXPECT_EQ(store_secret("camara-nueva", "clave").error(), kLockedText);

  unlock_login_keyring();
  EXPECT_EQ(read_secret(kTunnelTokenEntry), kToken);
  EXPECT_EQ(read_secret(kDashboardSecretEntry), panel_key);
  EXPECT_EQ(read_secret("camara-nueva"), "");
  auto back = app.call("overview", json::object());
  ASSERT_TRUE(back.result.ok());
  EXPECT_EQ(back.result.value()["tunnel_token_set"], true);
  auto now_set = app.call("set_remote", remote_form(true, "https://kiosco.example.com"));
  ASSERT_TRUE(now_set.result.ok()) << now_set.result.error();
  EXPECT_EQ(app.state.config.get().remote, (Remote{true, "https://kiosco.example.com", false}));
  delete_secret(kTunnelTokenEntry);
  delete_secret(kDashboardSecretEntry);
}

TEST(NoKeyring, ReadsAreEmptyAndWritesSayThereIsNoKeyring) {
  App app;
  auto o = app.call("overview", json::object());
  ASSERT_TRUE(o.result.ok());
  EXPECT_EQ(o.result.value()["tunnel_token_set"], false);
  auto set = app.call("set_remote", remote_form(true, "https://kiosco.example.com"));
  ASSERT_FALSE(set.result.ok());
  EXPECT_EQ(set.result.error(), kAbsentText);
  EXPECT_EQ(app.state.config.get().remote, Remote{});
  EXPECT_EQ(dashboard_secret().size(), 64u);  // made for this run, not kept
  EXPECT_EQ(read_secret(kDashboardSecretEntry), "");
}
