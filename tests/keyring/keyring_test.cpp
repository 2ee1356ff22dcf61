// A locked or missing keyring never holds up a command: reads answer at once as
// "missing", writes fail at once with a clear Spanish text, and nothing already
// stored is lost, and a restarted keyring daemon is found again.
// Runs inside run.sh's own D-Bus session and gnome-keyring.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "../services/helpers.hpp"
#include "core/commands/core_commands.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/secrets/secret_store.hpp"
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

std::string b64url(const std::string& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (unsigned char c : in) {
    buf = buf << 8 | c;
    bits += 8;
    while (bits >= 6) out += a[(buf >> (bits -= 6)) & 63];
  }
  if (bits) out += a[(buf << (6 - bits)) & 63];
  return out;
}

struct App {
  WorkerPool pool{2};
  AppState state;
  UpdateState updates;
  ShellPort shell;
  CommandEnv env{state, updates, shell};
  CommandRouter router = make_router(pool.executor());

  App() {
    state.services = make_supervisor(pool.executor());
    attach_all_commands(router);
    state.config_path = std::filesystem::path(std::getenv("HOME")) / "config.json";
    state.config.with([](AppConfig& c) { c.local = Local{"Kiosco", "tienda", "a@b.c"}; });
    state.unlocked.set(true);
  }
  ~App() { stop_all(state.services); }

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
  json code = json{{"u", url}, {"t", kToken}};
  return json{{"form", {{"enabled", enabled}, {"video", false}, {"code", std::string(kAccessCodePrefix) + b64url(code.dump())}}}};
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

}  // namespace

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
