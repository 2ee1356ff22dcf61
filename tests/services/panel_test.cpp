#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "base/failure_text.hpp"
#include "core/services/agent.hpp"
#include "core/services/panel.hpp"
#include "core/services/panel_watch.hpp"
#include "helpers.hpp"
#include "platform/process.hpp"

using namespace mv;
using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using mvtest::eventually;

namespace {

std::uint16_t free_port() {
  boost::asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

// A one-connection server on the loopback that answers with canned bytes and
// records the request it got.
struct CannedServer {
  boost::asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
  std::string request;
  std::jthread thread;
  explicit CannedServer(std::string reply, bool answer = true) {
    thread = std::jthread([this, reply, answer] {
      tcp::socket s(io);
      acceptor.accept(s);
      boost::asio::streambuf buf;
      boost::system::error_code ec;
      boost::asio::read_until(s, buf, "\r\n\r\n", ec);
      request.assign(boost::asio::buffers_begin(buf.data()), boost::asio::buffers_end(buf.data()));
      if (answer) boost::asio::write(s, boost::asio::buffer(reply), ec);
      else std::this_thread::sleep_for(4s);
    });
  }
  std::uint16_t port() { return acceptor.local_endpoint().port(); }
};

}  // namespace

TEST(PanelGet, AppliesTheStatusAndHealthRules) {
  WorkerPool pool(2);
  struct Case {
    std::string reply;
    std::optional<std::uint16_t> status;
    bool healthy;
  };
  std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"ok\":true}", 200, true},
      {"HTTP/1.0 200 OK\r\n\r\n{\"ok\": true}", 200, false},
      {"HTTP/1.1 200 OK\r\n\r\n{\"version\":\"1\",\"ok\":true,\"db\":\"ok\"}", 200, true},
      {"HTTP/1.1 503 Service Unavailable\r\n\r\n{\"ok\":true}", 503, false},
      {"HTTP/2 200 OK\r\n\r\n{\"ok\":true}", std::nullopt, false},
      {"HTTP/1.1 20", std::nullopt, false},
      {"HTTP/1.1 2x0 OK\r\n\r\n", std::nullopt, false},
  };
  for (const auto& c : cases) {
    CannedServer server(c.reply);
    auto reply = mvtest::run_on(pool, panel_get(server.port(), "/api/health", std::nullopt));
    ASSERT_EQ(reply.has_value(), c.status.has_value()) << c.reply;
    if (reply) {
      EXPECT_EQ(reply->first, *c.status);
      EXPECT_EQ(reply->second, c.reply);
    }
    EXPECT_EQ(panel_healthy(reply), c.healthy) << c.reply;
    server.thread.join();
    EXPECT_EQ(server.request,
              "GET /api/health HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
  }
  CannedServer with_cookie("HTTP/1.0 401 No\r\n\r\n");
  auto r = mvtest::run_on(pool, panel_get(with_cookie.port(), "/api/me", std::string("mv_session=abc")));
  with_cookie.thread.join();
  EXPECT_EQ(with_cookie.request, "GET /api/me HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(with_cookie.port()) +
                                     "\r\nCookie: mv_session=abc\r\n\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, 401);
}

TEST(PanelGet, GivesUpOnSilenceAndRefusal) {
  WorkerPool pool(2);
  EXPECT_FALSE(mvtest::run_on(pool, panel_get(free_port(), "/api/health", std::nullopt)));
  CannedServer silent("", false);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(mvtest::run_on(pool, panel_get(silent.port(), "/api/health", std::nullopt)));
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 3900ms);
}

class OpenDashboardTest : public ::testing::Test {
 protected:
  WorkerPool pool{2};
  mvtest::TempDir tmp;
  AppState state;
  ShellPort shell;
  std::atomic<int> shown_panel{0}, shown_config{0};
  void SetUp() override {
    state.services = make_supervisor(pool.executor());
    shell.show_panel = [this]() -> Status {
      ++shown_panel;
      return {};
    };
    shell.show_config = [this] { ++shown_config; };
  }
  void TearDown() override {
    stop_all(state.services);
    eventually([&] {
      for (auto& [k, s] : copy_status(*state.services.status))
        if (s.running) return false;
      return true;
    });
  }
};

TEST_F(OpenDashboardTest, WithoutAStoreReportsThatThePanelDidNotStart) {
  state.config.with([&](AppConfig& c) { c.dashboard_port = free_port(); });
  OpenDashboardTiming quick{3, 20ms};
  Status r = mvtest::run_on(pool, open_dashboard(state, shell, quick));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "El panel no arrancó. \n" + std::string(kPanelRetriesAdvice));
  EXPECT_EQ(shown_config, 1);
  EXPECT_EQ(shown_panel, 0);

  // The panel's last line completes the sentence; what to do follows.
  push_log_line(*state.services.status, "svc:dashboard", "Terminó (1).");
  r = mvtest::run_on(pool, open_dashboard(state, shell, quick));
  EXPECT_EQ(r.error(), "El panel no arrancó. Terminó (1).\n" + std::string(kPanelRetriesAdvice));
}

TEST(PanelStartFailure, TheLastLineThenWhatToDo) {
  const std::string bind98 =
      "ERROR:    [Errno 98] error while attempting to bind on address ('0.0.0.0', 8000): address already in use";
  const std::string bind10048 =
      "ERROR:    [Errno 10048] error while attempting to bind on address ('0.0.0.0', 8000): solo se permite un uso "
      "de cada dirección de socket (protocolo/dirección de red/puerto)";
  const std::string port_busy = "Otro programa ya usa el puerto del panel (8000). Cerrá ese programa o reiniciá la PC.";
  const std::string retries = kPanelRetriesAdvice;
  struct Case {
    std::vector<std::string> log;
    std::string text;
  };
  const Case cases[] = {
      {{}, "El panel no arrancó. \n" + retries},
      {{"INFO:     Started server process [41]", "Terminó (3)."}, "El panel no arrancó. Terminó (3).\n" + retries},
      {{"No se pudo iniciar /no/hay/python: No such file or directory"},
       "El panel no arrancó. No se pudo iniciar /no/hay/python: No such file or directory\n" + retries},
      {{"INFO:     Waiting for application startup.", bind98, "Terminó (1)."},
       "El panel no arrancó. Terminó (1).\n" + port_busy + "\nDetalle técnico: " + bind98},
      {{bind10048}, "El panel no arrancó. " + bind10048 + "\n" + port_busy},
      // The port was busy at an earlier start; this one ended for another reason.
      {{bind98, "Terminó (1).", "INFO:     Started server process [52]", "ValueError: clave rota", "Terminó (1)."},
       "El panel no arrancó. Terminó (1).\n" + retries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = panel_start_failure(c.log, 8000);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(headline_part(text), "El panel no arrancó. " + (c.log.empty() ? std::string() : c.log.back()));
  }
}

TEST_F(OpenDashboardTest, SucceedsOnceALateStartingPanelAnswers) {
  std::uint16_t port = free_port();
  state.config.with([&](AppConfig& c) { c.dashboard_port = port; });
  platform::SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::string("sleep 1.5; exec ") + mvtest::kPython + " -c \"" +
                      "import http.server as h\n"
                      "class H(h.BaseHTTPRequestHandler):\n"
                      "  def do_GET(s):\n"
                      "    s.send_response(200); s.end_headers(); s.wfile.write(b'{\\\"ok\\\":true}')\n"
                      "  def log_message(s, *a): pass\n"
                      "h.HTTPServer(('127.0.0.1', " +
                      std::to_string(port) + "), H).serve_forever()\""};
  o.pipe_stdout = o.pipe_stderr = false;
  auto begin = std::chrono::steady_clock::now();
  auto server = platform::spawn_process(pool.executor(), o);
  ASSERT_TRUE(server) << server.error();
  Status r = mvtest::run_on(pool, open_dashboard(state, shell));
  auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(shown_panel, 1);
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 4s);  // one attempt every half second, not the whole series
}

TEST_F(OpenDashboardTest, OpensTheRealPanelAndItsSessionsWork) {
  RuntimeLocations rt;
  rt.panel_python = mvtest::kPython;
  rt.dashboard_folder = std::filesystem::path(MV_SOURCE_DIR) / "dashboard";
  rt.data_folder = tmp.path;
  std::uint16_t port = free_port();
  AppConfig cfg;
  cfg.dashboard_port = port;
  cfg.local = Local{"Kiosco", "tienda", "duena@example.com"};
  state.config.set(cfg);
  state.runtime.set(rt);

  // Provision the panel's store and sign in through the real agent.
  json prov = {{"local_name", "Kiosco"},
               {"rubro", "tienda"},
               {"owner_email", "duena@example.com"},
               {"owner_name", "Ana"},
               {"password", "una-clave-9"}};
  ASSERT_TRUE(mvtest::run_on(pool, run_agent(rt, cfg, "provision", prov)));
  auto login = mvtest::run_on(pool, run_agent(rt, cfg, "login",
                                              {{"email", "duena@example.com"}, {"password", "una-clave-9"}}));
  ASSERT_TRUE(login) << login.error();

  // The supervisor starts the panel under uvicorn; open_dashboard waits for it.
  std::vector<PlannedService> only_panel;
  for (auto& s : build_plan(rt, cfg))
    if (s.key == "svc:dashboard") only_panel.push_back(s);
  auto begin = std::chrono::steady_clock::now();
  apply_plan(state.services, only_panel);
  Status opened = mvtest::run_on(pool, open_dashboard(state, shell));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
  EXPECT_EQ(shown_panel, 1);
  EXPECT_EQ(shown_config, 0);
  EXPECT_TRUE(copy_status(*state.services.status)["svc:dashboard"].running);

  std::string cookie = "mv_session=" + (*login)["session"].get<std::string>();
  auto me = mvtest::run_on(pool, panel_get(port, "/api/me", cookie));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->first, 200);
  EXPECT_NE(me->second.find("\"user\""), std::string::npos);
  auto anon = mvtest::run_on(pool, panel_get(port, "/api/me", std::nullopt));
  ASSERT_TRUE(anon);
  EXPECT_EQ(anon->first, 401);
  // The signature is hex: change its last digit to another one (a fixed "00"
  // would be the real signature once in 256 runs).
  std::string forged_cookie = cookie;
  forged_cookie.back() = forged_cookie.back() == '0' ? '1' : '0';
  auto forged = mvtest::run_on(pool, panel_get(port, "/api/me", forged_cookie));
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->first, 401);

  auto page = mvtest::run_on(pool, panel_get(port, "/panel/", cookie));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->first, 200);
  EXPECT_NE(page->second.find("Kiosco"), std::string::npos);
  auto locked = mvtest::run_on(pool, panel_get(port, "/panel/", std::nullopt));
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->first, 303);

  // Without a window to show it in, the caller hears so.
  shell.show_panel = nullptr;
  Status no_window = mvtest::run_on(pool, open_dashboard(state, shell));
  EXPECT_EQ(no_window.error(), "La ventana de MV Cuentra no está disponible.");
}

namespace {

// A panel stand-in for the supervisor: answers the health check like the
// panel does and says its pid, so a test can stop it as a hang would.
LaunchSpec health_server(std::uint16_t port) {
  LaunchSpec s;
  s.program = mvtest::kPython;
  s.args = {"-u", "-c",
            "import http.server as h, os\n"
            "class H(h.BaseHTTPRequestHandler):\n"
            "  def do_GET(s):\n"
            "    s.send_response(200); s.end_headers(); s.wfile.write(b'{\"ok\":true}')\n"
            "  def log_message(s, *a): pass\n"
            "srv = h.HTTPServer(('127.0.0.1', " +
                std::to_string(port) +
                "), H)\n"
                "srv.allow_reuse_address = True\n"
                "print('inicio panel', os.getpid())\n"
                "srv.serve_forever()\n"};
  return s;
}

long panel_pid(const ServiceStatus& s) {
  long pid = -1;
  for (const auto& l : s.log)
    if (l.rfind("inicio panel ", 0) == 0) pid = std::stol(l.substr(13));
  return pid;
}

}  // namespace

TEST_F(OpenDashboardTest, AHungPanelIsShownAsNotAnsweringAndRestarted) {
  std::uint16_t port = free_port();
  state.config.with([&](AppConfig& c) { c.dashboard_port = port; });
  state.services = make_supervisor(pool.executor(), SupervisorTiming{std::chrono::milliseconds(20)});
  apply_plan(state.services, {PlannedService{"svc:dashboard", "", [port] { return health_server(port); }}});
  auto panel = [&] { return copy_status(*state.services.status)["svc:dashboard"]; };
  ASSERT_TRUE(eventually([&] { return panel_pid(panel()) > 0; }));
  const long first = panel_pid(panel());

  PanelWatchTiming quick;
  quick.limits = {std::chrono::milliseconds(300), std::chrono::milliseconds(300)};
  PanelWatchState watch;
  auto check = [&] {
    mvtest::run_on(pool, [&]() -> boost::asio::awaitable<bool> {
      co_await check_panel_once(state, watch, quick);
      co_return true;
    }());
  };
  ASSERT_TRUE(eventually([&] {
    check();
    return watch.misses == 0 && !panel().not_answering;
  }));

  // Stopped: the kernel still accepts connections, nothing answers.
  ASSERT_EQ(::kill(first, SIGSTOP), 0);
  check();
  EXPECT_EQ(watch.misses, 1);
  EXPECT_FALSE(panel().not_answering);  // one silent check is not yet a hang
  EXPECT_TRUE(panel().running);
  check();
  EXPECT_TRUE(panel().not_answering);
  EXPECT_EQ(panel().restarts, 0u);
  check();  // the third one in a row: restarted through the supervisor
  ASSERT_TRUE(eventually([&] { return panel_pid(panel()) != first && panel().running; }));
  EXPECT_FALSE(mvtest::process_alive(first));
  ServiceStatus st = panel();
  EXPECT_EQ(st.restarts, 1u);
  EXPECT_FALSE(st.not_answering);  // a new process starts clean
  EXPECT_NE(std::find(st.log.begin(), st.log.end(), "El panel no responde: MV Cuentra lo reinicia."), st.log.end());
  ASSERT_TRUE(eventually([&] {
    check();
    return watch.misses == 0;
  }));
  EXPECT_FALSE(panel().not_answering);

  // The real loop, with short periods, does the same on its own.
  ASSERT_EQ(::kill(panel_pid(panel()), SIGSTOP), 0);
  quick.period = std::chrono::milliseconds(50);
  boost::asio::co_spawn(pool.executor(), panel_watch(state, quick), boost::asio::detached);
  EXPECT_TRUE(eventually([&] { return panel().not_answering; }, 10s));
  EXPECT_TRUE(eventually([&] { return panel().restarts == 2 && panel().running; }, 10s));
  EXPECT_TRUE(eventually([&] { return !panel().not_answering; }, 10s));
}

TEST_F(OpenDashboardTest, KeepsItsOverallLimitWhenEveryRequestHangs) {
  // Accepts (the kernel's backlog does) and never answers, like a stopped panel.
  boost::asio::io_context io;
  tcp::acceptor silent(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  state.config.with([&](AppConfig& c) { c.dashboard_port = silent.local_endpoint().port(); });
  OpenDashboardTiming timing{10, 50ms, {200ms, 400ms}};  // 0.5 s in all; each request alone takes 0.4 s
  auto begin = std::chrono::steady_clock::now();
  Status r = mvtest::run_on(pool, open_dashboard(state, shell, timing));
  auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_FALSE(r);
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 900ms);  // ten attempts of 0.45 s would be 4.5 s
  EXPECT_EQ(shown_panel, 0);
  EXPECT_EQ(shown_config, 1);
  EXPECT_EQ(r.error(), "El panel no arrancó. \n" + std::string(kPanelRetriesAdvice));

  // Our panel process runs and does not answer: the owner hears it is being restarted.
  push_log_line(*state.services.status, "svc:dashboard", "INFO:     Application startup complete.");
  {
    std::lock_guard lock(state.services.status->mutex);
    state.services.status->entries["svc:dashboard"].running = true;
  }
  r = mvtest::run_on(pool, open_dashboard(state, shell, timing));
  EXPECT_EQ(r.error(),
            "El panel no arrancó. INFO:     Application startup complete.\n" + std::string(kPanelNotAnsweringAdvice));
  std::lock_guard lock(state.services.status->mutex);
  state.services.status->entries["svc:dashboard"].running = false;  // no process of ours to wait for
}

TEST_F(OpenDashboardTest, NeverShowsAnotherProgramThatHoldsThePanelsPort) {
  RuntimeLocations rt;
  rt.panel_python = mvtest::kPython;
  rt.dashboard_folder = std::filesystem::path(MV_SOURCE_DIR) / "dashboard";
  rt.data_folder = tmp.path;
  // Another copy's panel: it answers the health check as well as ours would.
  std::uint16_t port = free_port();
  platform::SpawnOptions o;
  LaunchSpec other = health_server(port);
  o.program = other.program;
  o.args = other.args;
  auto foreign = platform::spawn_process(pool.executor(), o);
  ASSERT_TRUE(foreign) << foreign.error();
  ASSERT_TRUE(eventually([&] { return loopback_port_accepts(port, 200ms); }));

  AppConfig cfg;
  cfg.dashboard_port = port;
  cfg.local = Local{"Kiosco", "tienda", "duena@example.com"};
  state.config.set(cfg);
  state.runtime.set(rt);
  state.services = make_supervisor(pool.executor(), SupervisorTiming{std::chrono::milliseconds(40)});
  std::vector<PlannedService> only_panel;
  for (auto& s : build_plan(rt, cfg))
    if (s.key == "svc:dashboard") only_panel.push_back(s);
  apply_plan(state.services, only_panel);
  auto panel = [&] { return copy_status(*state.services.status)["svc:dashboard"]; };
  ASSERT_TRUE(eventually([&] { return panel().waiting == kWaitingPortTaken; }));
  EXPECT_FALSE(panel().running);
  EXPECT_EQ(panel().restarts, 0u);

  auto begin = std::chrono::steady_clock::now();
  Status r = mvtest::run_on(pool, open_dashboard(state, shell));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);  // said at once, not after the whole wait
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "El panel no arrancó. Otro programa ya usa el puerto " + std::to_string(port) +
                           " del panel. El panel arranca solo cuando se libere.\n"
                           "Cerrá ese programa (o la otra copia de MV Cuentra) o reiniciá la PC.");
  EXPECT_EQ(shown_panel, 0);
  EXPECT_EQ(shown_config, 1);

  // Our panel ended because the port was taken after all (the other program
  // came between the look and the start): its pages are not shown either.
  {
    std::lock_guard lock(state.services.status->mutex);
    auto& e = state.services.status->entries["svc:dashboard"];
    e.waiting.clear();
    e.log.push_back("ERROR:    [Errno 98] error while attempting to bind on address ('0.0.0.0', " +
                    std::to_string(port) + "): address already in use");
    e.log.push_back("Terminó (1).");
  }
  r = mvtest::run_on(pool, open_dashboard(state, shell));
  ASSERT_FALSE(r);
  // (Its runner may have looked at the port again meanwhile: either way the owner hears of the port.)
  EXPECT_TRUE(r.error().find(port_taken_advice(port)) != std::string::npos ||
              r.error().find("Cerrá ese programa (o la otra copia de MV Cuentra)") != std::string::npos)
      << r.error();
  EXPECT_EQ(shown_panel, 0);

  // Once the other program is gone, ours starts by itself and opens.
  foreign->terminate();
  (void)mvtest::run_on(pool, foreign->wait());
  ASSERT_TRUE(eventually([&] { return panel().running; }, 10s));
  Status opened = mvtest::run_on(pool, open_dashboard(state, shell));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(shown_panel, 1);
  EXPECT_TRUE(panel().waiting.empty());
}
