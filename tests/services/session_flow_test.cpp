// Signing in, out and setting up the store against the real stand-in agent.
#include <atomic>
#include <limits>
#include <optional>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "core/cameras/registry.hpp"
#include "core/config/app_config.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/session/session.hpp"
#include "command_app.hpp"
#include "helpers.hpp"

using namespace mv;
using nlohmann::json;

namespace {

const std::string kToken(48, 'k');

// A panel that knows one session value: "/api/me" answers 200 with a user for
// it and 401 for anything else, as the real one does.
struct MePanel {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor{io, {boost::asio::ip::make_address("127.0.0.1"), 0}};
  std::string known;
  std::atomic<int> asked{0};
  std::atomic<bool> stopping{false};
  std::thread thread;

  explicit MePanel(std::string session) : known(std::move(session)), thread([this] { serve(); }) {}
  ~MePanel() {
    stopping = true;
    boost::asio::io_context poke;
    boost::asio::ip::tcp::socket s(poke);
    boost::system::error_code ec;
    s.connect({boost::asio::ip::make_address("127.0.0.1"), port()}, ec);
    thread.join();
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
  void serve() {
    for (;;) {
      boost::asio::ip::tcp::socket s(io);
      boost::system::error_code ec;
      acceptor.accept(s, ec);
      if (ec || stopping) return;
      std::string request;
      boost::asio::read_until(s, boost::asio::dynamic_buffer(request), "\r\n\r\n", ec);
      ++asked;
      const bool knows = request.find("\r\nCookie: mv_session=" + known + "\r\n") != std::string::npos;
      const std::string body = knows ? R"({"user":{"email":"a@b.c"}})" : R"({"error":"sin sesion"})";
      const std::string answer = std::string("HTTP/1.0 ") + (knows ? "200 OK" : "401 Unauthorized") +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
      boost::asio::write(s, boost::asio::buffer(answer), ec);
    }
  }
};

class SessionFlow : public ::testing::Test {
 protected:
  mvtest::TempDir tmp;
  mvtest::ForgottenSecrets entries{kTunnelTokenEntry, "app:panel-session"};
  mvtest::CommandApp app;
  std::vector<std::string> cookies_set;
  std::vector<std::string> cookies_deleted;

  void SetUp() override {
    RuntimeLocations rt;
    rt.panel_python = mvtest::kPython;
    rt.dashboard_folder = std::filesystem::path(MV_SOURCE_DIR) / "dashboard";
    rt.data_folder = tmp.path;
    app.state.runtime.set(rt);
    app.state.config_path = tmp.path / "config.json";
    app.shell.set_cookie = [this](const std::string& text, std::uint16_t) { cookies_set.push_back(text); };
    app.shell.delete_cookie = [this](const std::string& name, std::uint16_t) { cookies_deleted.push_back(name); };
    app.shell.panel_cookies = [](std::uint16_t) { return std::vector<std::pair<std::string, std::string>>{}; };
  }
  json form(json changes = json::object()) {
    json f = {{"name", "  Kiosco Sur "},
              {"rubro", "tienda"},
              {"owner_email", " DUEÑA@Example.COM "},
              {"owner_name", "Ana"},
              {"password", "clave-larga-1"},
              {"access_code", nullptr},
              {"remote_video", false},
              {"terminos", true}};
    f.update(changes);
    return f;
  }
  Result<json> setup(json f) { return mvtest::run_on(app.pool, setup_local(app.env, std::move(f))); }
  Result<json> login_at(const std::string& password, std::int64_t now) {
    return mvtest::run_on(app.pool, login(app.env, "dueña@example.com", password, now));
  }
  void break_interpreter() {
    app.state.runtime.with([](RuntimeLocations& rt) { rt.panel_python = "/no/hay/python"; });
  }
  void fix_interpreter() {
    app.state.runtime.with([](RuntimeLocations& rt) { rt.panel_python = mvtest::kPython; });
  }
};

}  // namespace

TEST(SessionRules, CookieTextAndLifetime) {
  EXPECT_EQ(session_cookie_text("abc.def", 3600),
            "mv_session=abc.def; Domain=127.0.0.1; Path=/; Max-Age=3600; HttpOnly; SameSite=Lax");
  struct Case {
    json reply;
    std::int64_t lifetime;
  };
  const Case cases[] = {
      {json::object(), 1209600},
      {{{"session_max_age", 600}}, 600},
      {{{"session_max_age", 0}}, 0},
      {{{"session_max_age", -30}}, -30},
      {{{"session_max_age", 1.5}}, 1209600},
      {{{"session_max_age", "600"}}, 1209600},
      {{{"session_max_age", 18446744073709551615ull}}, 1209600},
  };
  for (const Case& c : cases) EXPECT_EQ(session_lifetime(c.reply), c.lifetime) << c.reply.dump();
}

TEST(SessionRules, KeptSessionText) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(kept_session_text(KeptSession{"abc.def", 1700000600}), "1700000600 abc.def");
  struct Case {
    std::string text;
    std::optional<KeptSession> kept;
  };
  const Case cases[] = {
      {"1700000600 abc.def", KeptSession{"abc.def", 1700000600}},
      {"0 a b", KeptSession{"a b", 0}},  // the value runs to the end
      {"9223372036854775807 v", KeptSession{"v", max}},
      {"9223372036854775808 v", std::nullopt},  // beyond 64 bits
      {"abc.def", std::nullopt},                // kept by an older version: end unknown
      {"1700000600", std::nullopt},
      {"1700000600 ", std::nullopt},  // no value
      {" abc", std::nullopt},
      {"-5 abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_kept_session(c.text), c.kept) << c.text;

  struct End {
    std::int64_t now, lifetime;
    std::optional<std::int64_t> end;
  };
  const End ends[] = {{1000, 600, 1600},
                      {1000, 0, std::nullopt},
                      {1000, -30, std::nullopt},
                      {1000, 1209600, 1210600},
                      {1000, max, max}};
  for (const End& e : ends) EXPECT_EQ(session_end(e.now, e.lifetime), e.end) << e.lifetime;
}

TEST(SessionRules, FailureWindow) {
  struct Case {
    std::vector<std::int64_t> failures;
    std::int64_t now;
    bool blocked;
    std::size_t kept;
  };
  const Case cases[] = {
      {{1000, 1001, 1002, 1003}, 1100, false, 4},       {{1000, 1001, 1002, 1003, 1004}, 1100, true, 5},
      {{1000, 1001, 1002, 1003, 1004}, 1599, true, 5},   // the oldest is 599 s old: still counts
      {{1000, 1001, 1002, 1003, 1004}, 1600, false, 4},  // 600 s old: dropped
      {{1, 2, 3, 4, 5, 6, 7}, 100000, false, 0},
  };
  for (const Case& c : cases) {
    auto f = c.failures;
    EXPECT_EQ(login_blocked(f, c.now), c.blocked);
    EXPECT_EQ(f.size(), c.kept);
  }
}

TEST_F(SessionFlow, SetupSignInLimitAndSignOut) {
  // First run without accepting the terms: nothing happens.
  auto no_terms = setup(form({{"terminos", false}}));
  ASSERT_FALSE(no_terms);
  EXPECT_EQ(no_terms.error(), "Para seguir tenés que aceptar las condiciones del servicio.");
  // A broken code is refused before anything is changed.
  auto bad_code = setup(form({{"access_code", "MV1.esto-no"}}));
  ASSERT_FALSE(bad_code);
  EXPECT_EQ(bad_code.error(), "El código de acceso no es válido: copialo completo, empieza con MV1.");
  // The agent cannot run: configuration and secrets untouched.
  break_interpreter();
  auto no_agent = setup(form());
  ASSERT_FALSE(no_agent);
  EXPECT_EQ(no_agent.error().rfind("No se pudo ejecutar Python (/no/hay/python): ", 0), 0u) << no_agent.error();
  fix_interpreter();
  // The token cannot be stored: provisioning done, configuration unchanged.
  const std::string huge = mvtest::access_code("https://kiosco.example.com", std::string(1300, 't'));
  auto no_secret = setup(form({{"access_code", huge}}));
  ASSERT_FALSE(no_secret);
  EXPECT_EQ(no_secret.error().rfind("No se pudo guardar la clave: ", 0), 0u);
  EXPECT_EQ(app.state.config.get(), AppConfig{});
  EXPECT_FALSE(std::filesystem::exists(app.state.config_path));

  // The real thing, with an access code pasted with spaces around it.
  const std::string code = "  " + mvtest::access_code("https://kiosco.example.com/", kToken) + "\n";
  auto done = setup(form({{"access_code", code}, {"remote_video", true}}));
  ASSERT_TRUE(done) << done.error();
  AppConfig saved = load_config(app.state.config_path);
  EXPECT_EQ(saved.local, (Local{"Kiosco Sur", "tienda", "dueña@example.com"}));
  EXPECT_EQ(saved.remote, (Remote{true, "https://kiosco.example.com", true}));
  EXPECT_TRUE(saved.fotos.aceptadas.has_value());
  EXPECT_FALSE(saved.fotos.desde.has_value());  // no camera yet: waiting for one
  EXPECT_TRUE(app.state.unlocked.get());
  EXPECT_EQ(read_secret(kTunnelTokenEntry), kToken);
  std::string file = mvtest::read_file(app.state.config_path);
  for (const std::string& secret : {kToken, std::string("clave-larga-1")})
    EXPECT_EQ(file.find(secret), std::string::npos);

  // Wrong passwords are counted only when the agent says "incorrectos".
  app.state.unlocked.set(false);
  const std::int64_t t0 = 1'000'000;
  for (int i = 0; i < 5; ++i) {
    auto wrong = login_at("otra", t0 + i);
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().find("incorrectos"), std::string::npos);
  }
  break_interpreter();  // a sixth attempt must not even reach the agent
  auto blocked = login_at("clave-larga-1", t0 + 10);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Demasiados intentos. Esperá unos minutos.");
  auto reaches_agent = login_at("clave-larga-1", t0 + 600);  // the oldest is 600 s old
  ASSERT_FALSE(reaches_agent);
  EXPECT_EQ(reaches_agent.error().rfind("No se pudo ejecutar Python", 0), 0u);  // not counted
  fix_interpreter();
  auto good = login_at("clave-larga-1", t0 + 601);
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(app.state.unlocked.get());
  EXPECT_TRUE(app.state.login_failures.get().empty());
  ASSERT_EQ(cookies_set.size(), 1u);
  EXPECT_EQ(cookies_set[0].rfind("mv_session=", 0), 0u);
  EXPECT_NE(cookies_set[0].find("; Domain=127.0.0.1; Path=/; Max-Age="), std::string::npos);

  // A later setup from a signed-in user may leave the terms unticked.
  EXPECT_TRUE(setup(form({{"terminos", false}, {"name", "Kiosco Norte"}})));
  EXPECT_EQ(app.state.config.get().local->name, "Kiosco Norte");

  // Signing out locks the screens and drops the session cookie.
  ASSERT_TRUE(logout(app.env));
  EXPECT_FALSE(app.state.unlocked.get());
  EXPECT_EQ(cookies_deleted, (std::vector<std::string>{"mv_session"}));
  EXPECT_FALSE(mvtest::run_on(app.pool, resume_session(app.env)));  // nothing kept to resume with
}

TEST_F(SessionFlow, LoginWithoutAStoreAndResumeWithoutAPanel) {
  auto r = login_at("x", 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Todavía no hay un local creado en esta PC.");

  // A session value kept from an earlier run, but the panel is not running.
  app.state.config.with([](AppConfig& c) {
    c.local = Local{"K", "tienda", "a@b.c"};
    c.dashboard_port = 1;  // nothing listens there
  });
  const std::string kept = kept_session_text(KeptSession{"valor", 4'000'000'000});
  ASSERT_TRUE(store_secret("app:panel-session", kept));
  app.state.unlocked.set(true);
  EXPECT_FALSE(mvtest::run_on(app.pool, resume_session(app.env, 1'700'000'000)));
  EXPECT_FALSE(app.state.unlocked.get());
  EXPECT_EQ(read_secret("app:panel-session"), kept);  // no answer: kept for the next start
}

TEST_F(SessionFlow, KeptSessionNeverOutlivesTheCookieThePanelAskedFor) {
  const std::int64_t now = 1'700'000'000;
  // An agent whose sign-in reply carries the lifetime written in "edad" beside it.
  const auto agent = tmp.path / "agente";
  mvtest::write_file(agent / "tools" / "agente_local.py",
                     "import json, pathlib\n"
                     "age = pathlib.Path(__file__).with_name('edad').read_text().strip()\n"
                     "reply = {'ok': True, 'session': 's' + age}\n"
                     "if age != 'none': reply['session_max_age'] = int(age)\n"
                     "print(json.dumps(reply))\n");
  app.state.runtime.with([&](RuntimeLocations& rt) { rt.dashboard_folder = agent; });
  app.state.config.with([](AppConfig& c) { c.local = Local{"K", "tienda", "a@b.c"}; });
  struct SignIn {
    std::string age;
    std::string kept;  // what the credential store holds afterwards
  };
  const SignIn sign_ins[] = {
      {"0", ""},  // the panel ended it at once: an older kept value goes too
      {"-30", ""},
      {"600", kept_session_text(KeptSession{"s600", now + 600})},
      {"none", kept_session_text(KeptSession{"snone", now + 1209600})},
  };
  for (const SignIn& c : sign_ins) {
    SCOPED_TRACE(c.age);
    ASSERT_TRUE(store_secret("app:panel-session", kept_session_text(KeptSession{"anterior", now + 50})));
    mvtest::write_file(agent / "tools" / "edad", c.age);
    auto r = mvtest::run_on(app.pool, login(app.env, "a@b.c", "x", now));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_secret("app:panel-session"), c.kept);
  }

  // Resuming after a restart: only a live, known session comes back, with the
  // rest of its life as the cookie's.
  MePanel panel("vivo");
  app.state.config.with([&](AppConfig& c) { c.dashboard_port = panel.port(); });
  struct Resume {
    const char* what;
    std::string kept;
    bool resumed;
    std::vector<std::string> cookies;
    bool still_kept;
    int asked;  // requests the panel saw
  };
  const Resume resumes[] = {
      {"alive, 100 s left",
       kept_session_text(KeptSession{"vivo", now + 100}),
       true,
       {session_cookie_text("vivo", 100)},
       true,
       1},
      {"ended a second ago", kept_session_text(KeptSession{"vivo", now}), false, {}, false, 0},
      {"kept by an older version, end unknown", "vivo", false, {}, false, 0},
      {"the panel no longer knows it", kept_session_text(KeptSession{"otro", now + 100}), false, {}, false, 1},
  };
  for (const Resume& c : resumes) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(store_secret("app:panel-session", c.kept));
    cookies_set.clear();
    app.state.unlocked.set(!c.resumed);
    const int before = panel.asked;
    EXPECT_EQ(mvtest::run_on(app.pool, resume_session(app.env, now)), c.resumed);
    EXPECT_EQ(app.state.unlocked.get(), c.resumed);
    EXPECT_EQ(cookies_set, c.cookies);
    EXPECT_EQ(read_secret("app:panel-session"), c.still_kept ? c.kept : "");
    EXPECT_EQ(panel.asked - before, c.asked);
  }
}

TEST_F(SessionFlow, AtStartTheKeptSessionGoesBackIntoTheView) {
  // The web engine keeps its cookies on disk only a while after a sign-in: an
  // app killed before that must still open the panel signed in.
  const std::int64_t now = 1'700'000'000;
  struct Case {
    const char* what;
    bool store;
    std::string kept;
    std::vector<std::string> cookies;
  };
  const Case cases[] = {
      {"alive, 600 s left",
       true,
       kept_session_text(KeptSession{"vivo", now + 600}),
       {session_cookie_text("vivo", 600)}},
      {"ended a second ago", true, kept_session_text(KeptSession{"viejo", now}), {}},
      {"kept by an older version, end unknown", true, "viejo", {}},
      {"nothing kept", true, "", {}},
      {"no store on this PC", false, kept_session_text(KeptSession{"vivo", now + 600}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.state.config.with([&](AppConfig& cfg) {
      cfg.local = c.store ? std::optional<Local>(Local{"K", "tienda", "a@b.c"}) : std::nullopt;
    });
    ASSERT_TRUE(store_secret("app:panel-session", c.kept));
    cookies_set.clear();
    restore_kept_session(app.env, now);
    EXPECT_EQ(cookies_set, c.cookies);
    EXPECT_FALSE(app.state.unlocked.get());  // only the panel's answer unlocks the screens
  }
}

TEST_F(SessionFlow, SaveFailureKeepsTheChangeInMemoryOnly) {
  // A regular file where the data folder should be: the save fails.
  mvtest::write_file(tmp.path / "bloqueo", "x");
  app.state.config_path = tmp.path / "bloqueo" / "config.json";
  auto r = setup(form());
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(app.state.config.get().local, (Local{"Kiosco Sur", "tienda", "dueña@example.com"}));
  EXPECT_TRUE(app.state.config.get().fotos.aceptadas.has_value());
  EXPECT_FALSE(app.state.unlocked.get());                        // the session stays as it was
  EXPECT_TRUE(copy_status(*app.state.services.status).empty());  // services not re-applied
}

// A store whose name was saved 10 MB long (before the length limits) opens,
// and setting the store up again with a proper name corrects it; so does
// removing a camera saved with such a name. The overview never carries it whole.
TEST_F(SessionFlow, AStoredHugeNameCanBeCorrected) {
  const std::string huge(10 * 1024 * 1024, 'x');
  AppConfig stored;
  stored.local = Local{huge, "tienda", "dueña@example.com"};
  stored.cameras.push_back(Camera{"xxxx", huge, "127.0.0.1", 9, "/x", "u", std::nullopt, "tienda", false,
                                  std::nullopt});
  ASSERT_TRUE(save_config(app.state.config_path, stored).ok());
  app.state.config.set(load_config(app.state.config_path));
  ASSERT_EQ(app.state.config.get(), stored);
  app.state.unlocked.set(true);

  auto fixed = setup(form({{"name", "Kiosco Sur"}, {"terminos", false}}));
  ASSERT_TRUE(fixed) << fixed.error();
  auto removed = mvtest::run_on(app.pool, delete_camera(app.state, "xxxx"));
  ASSERT_TRUE(removed) << removed.error();
  const AppConfig saved = load_config(app.state.config_path);
  ASSERT_TRUE(saved.local);
  EXPECT_EQ(saved.local->name, "Kiosco Sur");
  EXPECT_TRUE(saved.cameras.empty());
  EXPECT_LT(std::filesystem::file_size(app.state.config_path), 64u * 1024);
}
