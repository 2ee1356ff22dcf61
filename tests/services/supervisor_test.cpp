#include <gtest/gtest.h>
#include <signal.h>

#include "base/std_regex.hpp"

#include <nlohmann/json.hpp>

#include "core/secrets/secret_store.hpp"
#include "core/services/child_run.hpp"
#include "core/services/plan.hpp"
#include "core/services/supervisor.hpp"
#include "core/services/text_lines.hpp"
#include "helpers.hpp"
#include "platform/process.hpp"

using namespace mv;
using namespace std::chrono_literals;
using mvtest::eventually;

namespace {

LaunchSpec sh(const std::string& script) {
  LaunchSpec s;
  s.program = "/bin/sh";
  s.args = {"-c", script};
  return s;
}

PlannedService service(std::string key, std::string fingerprint, LaunchSpec spec) {
  return PlannedService{std::move(key), std::move(fingerprint), [spec] { return spec; }};
}

class SupervisorTest : public ::testing::Test {
 protected:
  WorkerPool pool{2};
  Supervisor sup = make_supervisor(pool.executor(), SupervisorTiming{std::chrono::milliseconds(1000)});

  void use_unit(std::chrono::milliseconds unit) { sup = make_supervisor(pool.executor(), SupervisorTiming{unit}); }
  void TearDown() override {
    stop_all(sup);
    // Let the runners end their processes before the pool goes away.
    eventually([&] {
      for (auto& [k, s] : copy_status(*sup.status))
        if (s.running) return false;
      return true;
    });
  }
  ServiceStatus status(const std::string& key) {
    auto all = copy_status(*sup.status);
    auto it = all.find(key);
    return it == all.end() ? ServiceStatus{} : it->second;
  }
  bool has_entry(const std::string& key) { return copy_status(*sup.status).contains(key); }
  std::string last_line(const std::string& key) {
    auto s = status(key);
    return s.log.empty() ? std::string() : s.log.back();
  }
  long count_lines(const std::string& key, const std::string& prefix) {
    long n = 0;
    for (const auto& l : status(key).log) n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

// The pid a stand-in printed as "inicio <id> <pid>", the newest one.
long started_pid(const ServiceStatus& s) {
  long pid = -1;
  for (const auto& l : s.log) {
    std::smatch m;
    if (std::regex_match(l, m, std::regex("inicio \\S+ (\\d+)"))) pid = std::stol(m[1]);
  }
  return pid;
}

}  // namespace

TEST_F(SupervisorTest, MissingProgramRetriesWithTheGrowingPause) {
  use_unit(30ms);
  LaunchSpec s;
  s.program = "/no/existe/python";
  apply_plan(sup, {service("svc:dashboard", "", s)});

  std::vector<std::chrono::steady_clock::time_point> seen;
  std::uint32_t last = 0;
  auto begin = std::chrono::steady_clock::now();
  while (seen.size() < 6 && std::chrono::steady_clock::now() - begin < 20s) {
    auto st = status("svc:dashboard");
    EXPECT_FALSE(st.running);
    if (st.restarts != last) {
      last = st.restarts;
      seen.push_back(std::chrono::steady_clock::now());
    }
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(seen.size(), 6u);
  // Failed starts follow each other after 10, 20, 40, 60, 60 units.
  int want[] = {10, 20, 40, 60, 60};
  for (int i = 0; i < 5; ++i) {
    double got = std::chrono::duration<double, std::milli>(seen[i + 1] - seen[i]).count() / 30.0;
    EXPECT_GE(got, want[i] - 1) << "pause " << i;
    EXPECT_LE(got, want[i] * 1.3 + 5) << "pause " << i;
  }
  auto st = status("svc:dashboard");
  EXPECT_EQ(st.log.front(), "No se pudo iniciar /no/existe/python: No such file or directory");
  EXPECT_GE(st.log.size(), 6u);
}

TEST_F(SupervisorTest, FirstRetryComesAfterTenRealSeconds) {
  LaunchSpec s;
  s.program = "programa-que-no-existe-en-el-path";
  auto begin = std::chrono::steady_clock::now();
  apply_plan(sup, {service("svc:tunnel", "x", s)});
  ASSERT_TRUE(eventually([&] { return status("svc:tunnel").restarts == 1; }, 3s));
  auto first = std::chrono::steady_clock::now();
  EXPECT_LT(first - begin, 2s);
  ASSERT_TRUE(eventually([&] { return status("svc:tunnel").restarts == 2; }, 14s));
  auto gap = std::chrono::steady_clock::now() - first;
  EXPECT_GE(gap, 9900ms);
  EXPECT_LE(gap, 11500ms);
  EXPECT_EQ(last_line("svc:tunnel"), "No se pudo iniciar programa-que-no-existe-en-el-path: No such file or directory");
}

TEST_F(SupervisorTest, EndedProcessesLogOutputThenTheirExit) {
  use_unit(20ms);
  struct Case {
    std::string key, script;
    std::vector<std::string> tail;
  };
  std::vector<Case> cases = {
      {"svc:a", "echo hola; exit 3", {"hola", "Terminó (3)."}},
      {"svc:b", "printf 'uno\\r\\ndos\\377tres\\nsin fin'; echo err >&2", {"Terminó (0)."}},
      {"svc:c", "kill -9 $$", {"Terminó (-9)."}},
      {"svc:d", "sleep 1000 & echo nieto; exit 0", {"nieto", "Terminó (0)."}},  // a grandchild never holds us
  };
  std::vector<PlannedService> plan;
  for (const auto& c : cases) plan.push_back(service(c.key, "", sh(c.script)));
  apply_plan(sup, plan);
  for (const auto& c : cases) {
    ASSERT_TRUE(eventually([&] { return status(c.key).restarts >= 1; })) << c.key;
    auto log = status(c.key).log;
    std::vector<std::string> first(log.begin(), log.end());
    auto terminated = std::find(first.begin(), first.end(), c.tail.back());
    ASSERT_NE(terminated, first.end()) << c.key;
    std::vector<std::string> tail(terminated + 1 - c.tail.size(), terminated + 1);
    EXPECT_EQ(tail, c.tail) << c.key;
  }
  auto b = status("svc:b").log;
  std::vector<std::string> got(b.begin(), b.begin() + 4);
  std::sort(got.begin(), got.begin() + 4);
  EXPECT_EQ(got, (std::vector<std::string>{"dos\xEF\xBF\xBDtres", "err", "sin fin", "uno"}));
}

TEST_F(SupervisorTest, LongRunsRestartAfterTheShortPause) {
  use_unit(20ms);
  // Runs 3 s (150 units, over the 120-unit mark), then quickly fails forever.
  mvtest::TempDir tmp;
  auto flag = (tmp.path / "ya").string();
  apply_plan(sup, {service("svc:import", "",
                           sh("if [ -e " + flag + " ]; then exit 1; fi; touch " + flag + "; sleep 3; exit 0"))});
  ASSERT_TRUE(eventually([&] { return status("svc:import").restarts == 1; }));
  auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return status("svc:import").restarts == 2; }));
  auto second = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return status("svc:import").restarts == 3; }));
  auto third = std::chrono::steady_clock::now();
  EXPECT_LT(second - first, 180ms);  // 5 units after a long run
  EXPECT_GE(third - second, 195ms);  // then 10 units
}

TEST_F(SupervisorTest, KeepsTheLastFortyLines) {
  apply_plan(sup, {service("svc:import", "", sh("i=1; while [ $i -le 50 ]; do echo linea $i; i=$((i+1)); done"))});
  ASSERT_TRUE(eventually([&] { return status("svc:import").restarts == 1; }));
  auto log = status("svc:import").log;
  ASSERT_EQ(log.size(), kServiceLogLines);
  EXPECT_EQ(log.front(), "linea 12");
  EXPECT_EQ(log[38], "linea 50");
  EXPECT_EQ(log.back(), "Terminó (0).");
}

// Thousands of lines in small writes: the log still holds exactly the last forty,
// masked, and a line long gone from it still told whether the camera counts.
TEST_F(SupervisorTest, ChattyAgentsKeepTheirLastLinesAndTheirWord) {
  apply_plan(sup, {service("cam:x", "",
                           sh("i=1; while [ $i -le 3000 ]; do echo linea $i; "
                              "if [ $i = 2500 ]; then echo 'Contando en la cámara x.'; fi; i=$((i+1)); done; "
                              "echo 'abriendo rtsp://admin:cl4ve@10.1.1.1/s'; exec sleep 600"))});
  ASSERT_TRUE(eventually([&] { return count_lines("cam:x", "abriendo") == 1; }));
  auto st = status("cam:x");
  EXPECT_TRUE(st.counting);
  std::vector<std::string> want;
  for (int i = 2962; i <= 3000; ++i) want.push_back("linea " + std::to_string(i));
  want.push_back("abriendo rtsp://admin:***@10.1.1.1/s");
  EXPECT_EQ(std::vector<std::string>(st.log.begin(), st.log.end()), want);
}

TEST_F(SupervisorTest, HundredMegabytesWithoutLineBreaksNeverBlockTheChild) {
  apply_plan(sup,
             {service("svc:import", "", sh("head -c 104857600 /dev/zero | tr '\\000' x; echo; echo fin; exit 4"))});
  ASSERT_TRUE(eventually([&] { return status("svc:import").restarts == 1; }, 120s));
  auto log = status("svc:import").log;
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 2], "fin");
  EXPECT_EQ(log.back(), "Terminó (4).");
  for (const auto& l : log) EXPECT_LE(l.size(), kMaxLogLineBytes + 3);
}

TEST_F(SupervisorTest, CameraChangesTouchOnlyWhatTheyMust) {
  mvtest::TempDir tmp;
  RuntimeLocations rt;
  rt.hub_python = mvtest::kPython;
  rt.hub_folder = tmp.path / "hub";
  rt.data_folder = tmp.path / "data";
  mvtest::write_file(rt.hub_folder / "morvask_hub" / "__init__.py", "");
  mvtest::write_file(rt.hub_folder / "morvask_hub" / "__main__.py",
                     "import os, sys, time\n"
                     "a = sys.argv[1:]\n"
                     "print('inicio', a[a.index('--camera-id') + 1], os.getpid(), flush=True)\n"
                     "time.sleep(3600)\n");
  Camera a, b;
  a.id = "puerta", a.name = "Puerta", a.ip = "127.0.0.1", a.port = 554, a.path = "/a", a.rubro = "tienda";
  b = a;
  b.id = "caja", b.name = "Caja", b.path = "/b";
  AppConfig cfg;
  cfg.cameras = {a, b};
  apply_plan(sup, build_plan(rt, cfg));
  ASSERT_TRUE(eventually([&] { return started_pid(status("cam:puerta")) > 0 && started_pid(status("cam:caja")) > 0; }));
  long pid_a = started_pid(status("cam:puerta")), pid_b = started_pid(status("cam:caja"));
  EXPECT_TRUE(status("cam:puerta").running);
  EXPECT_TRUE(status("cam:puerta").needs_zones);
  push_log_line(*sup.status, "cam:puerta", "línea anterior");

  // Renaming: nothing restarts.
  cfg.cameras[0].name = "Entrada";
  apply_plan(sup, build_plan(rt, cfg));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(mvtest::process_alive(pid_a));
  EXPECT_EQ(count_lines("cam:puerta", "inicio"), 1);

  // A new path: only that agent restarts, keeping its count and log.
  cfg.cameras[0].path = "/a2";
  apply_plan(sup, build_plan(rt, cfg));
  ASSERT_TRUE(eventually([&] { return count_lines("cam:puerta", "inicio") == 2; }));
  EXPECT_TRUE(eventually([&] { return !mvtest::process_alive(pid_a); }));
  auto st = status("cam:puerta");
  EXPECT_TRUE(st.running);
  EXPECT_EQ(st.restarts, 0u);
  EXPECT_EQ(count_lines("cam:puerta", "línea anterior"), 1);
  EXPECT_EQ(count_lines("cam:puerta", "Terminó"), 0);
  EXPECT_TRUE(mvtest::process_alive(pid_b));
  EXPECT_EQ(count_lines("cam:caja", "inicio"), 1);

  // Switching the other one off: stopped, no "Terminó", no restart, entry gone.
  cfg.cameras[1].enabled = false;
  apply_plan(sup, build_plan(rt, cfg));
  EXPECT_TRUE(eventually([&] { return !mvtest::process_alive(pid_b); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(has_entry("cam:caja"));
  EXPECT_TRUE(status("cam:puerta").running);
}

TEST_F(SupervisorTest, AReplacedRunnerCannotTouchItsSuccessor) {
  // The old process leaves a grandchild in its own session holding the pipe, so
  // the old runner lingers on its drain grace after the replacement started.
  sup = make_supervisor(pool.executor(), SupervisorTiming{std::chrono::milliseconds(1000), 200ms});
  apply_plan(sup, {service("svc:import", "1", sh("setsid sleep 4 & echo viejo; exec sleep 600"))});
  ASSERT_TRUE(eventually([&] { return count_lines("svc:import", "viejo") == 1; }));
  apply_plan(sup, {service("svc:import", "2", sh("echo nuevo; exec sleep 600"))});
  ASSERT_TRUE(eventually([&] { return count_lines("svc:import", "nuevo") == 1; }));
  std::this_thread::sleep_for(600ms);  // past the old runner's grace
  auto st = status("svc:import");
  EXPECT_TRUE(st.running);
  EXPECT_EQ(st.restarts, 0u);
  EXPECT_EQ(count_lines("svc:import", "Terminó"), 0);
}

TEST_F(SupervisorTest, StopAllThenApplyStartsEverythingAgain) {
  auto plan = std::vector<PlannedService>{service("svc:a", "", sh("echo inicio a $$; exec sleep 600")),
                                          service("svc:b", "", sh("echo inicio b $$; exec sleep 600"))};
  apply_plan(sup, plan);
  ASSERT_TRUE(eventually([&] { return started_pid(status("svc:a")) > 0 && started_pid(status("svc:b")) > 0; }));
  long a1 = started_pid(status("svc:a")), b1 = started_pid(status("svc:b"));
  stop_all(sup);
  ASSERT_TRUE(eventually([&] { return !status("svc:a").running && !status("svc:b").running; }));
  EXPECT_FALSE(mvtest::process_alive(a1));
  EXPECT_FALSE(mvtest::process_alive(b1));
  EXPECT_EQ(status("svc:a").restarts, 0u);
  EXPECT_EQ(count_lines("svc:a", "Terminó"), 0);

  apply_plan(sup, plan);
  ASSERT_TRUE(eventually([&] { return count_lines("svc:a", "inicio") == 2 && count_lines("svc:b", "inicio") == 2; }));
  EXPECT_TRUE(status("svc:a").running);
  EXPECT_NE(started_pid(status("svc:a")), a1);
}

TEST_F(SupervisorTest, TunnelTokenTravelsOnlyInTheEnvironment) {
  mvtest::TempDir tmp;
  mvtest::write_file(tmp.path / "bin" / "cloudflared",
                     "#!/bin/sh\necho inicio tunel $$\necho \"argumentos: $*\"\n"
                     "echo \"token de ${#TUNNEL_TOKEN} caracteres\"\nexec sleep 600\n",
                     true);
  std::string path = (tmp.path / "bin").string() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  std::string token = "eyJhIjoiMTIzNDU2Nzg5MCIsInQiOiJhYmNkZWYiLCJzIjoic2VjcmV0by1kZWwtdHVuZWwifQ";
  auto stored = store_secret(kTunnelTokenEntry, token);
  ASSERT_TRUE(stored) << stored.error();

  RuntimeLocations rt;
  rt.cloudflared = "cloudflared";
  rt.data_folder = tmp.path;
  AppConfig cfg;
  cfg.local = Local{"Kiosco", "tienda", "a@b.c"};
  cfg.remote.enabled = true;
  auto plan = build_plan(rt, cfg);
  std::vector<PlannedService> only_tunnel;
  for (auto& s : plan)
    if (s.key == "svc:tunnel") only_tunnel.push_back(s);
  ASSERT_EQ(only_tunnel.size(), 1u);
  apply_plan(sup, only_tunnel);
  ASSERT_TRUE(eventually([&] { return count_lines("svc:tunnel", "token de") == 1; }));
  long pid = started_pid(status("svc:tunnel"));
  std::string cmdline = mvtest::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string environ = mvtest::read_file("/proc/" + std::to_string(pid) + "/environ");
  EXPECT_EQ(cmdline.find(token), std::string::npos);
  EXPECT_NE(environ.find("TUNNEL_TOKEN=" + token), std::string::npos);
  EXPECT_EQ(count_lines("svc:tunnel", "argumentos: tunnel --no-autoupdate run"), 1);
  EXPECT_EQ(count_lines("svc:tunnel", "token de " + std::to_string(token.size()) + " caracteres"), 1);
  for (const auto& [key, s] : copy_status(*sup.status))
    for (const auto& l : s.log) EXPECT_EQ(l.find(token), std::string::npos);

  // A new token restarts the tunnel.
  stored = store_secret(kTunnelTokenEntry, token + "-nuevo");
  ASSERT_TRUE(stored) << stored.error();
  plan = build_plan(rt, cfg);
  only_tunnel.clear();
  for (auto& s : plan)
    if (s.key == "svc:tunnel") only_tunnel.push_back(s);
  apply_plan(sup, only_tunnel);
  EXPECT_TRUE(eventually([&] { return count_lines("svc:tunnel", "inicio tunel") == 2; }));
  EXPECT_FALSE(mvtest::process_alive(pid));
  ASSERT_TRUE(store_secret(kTunnelTokenEntry, ""));
}

TEST_F(SupervisorTest, StoredLogLinesNeverShowPasswords) {
  apply_plan(sup, {service("cam:x", "", sh("echo 'abriendo rtsp://admin:cl4ve@10.1.1.1:554/s'; exec sleep 600"))});
  ASSERT_TRUE(eventually([&] { return count_lines("cam:x", "abriendo") == 1; }));
  EXPECT_EQ(status("cam:x").log.front(), "abriendo rtsp://admin:***@10.1.1.1:554/s");
  push_log_line(*sup.status, "cam:x", "http://u:otra@h/");
  EXPECT_EQ(last_line("cam:x"), "http://u:***@h/");
}

// A scripted stand-in for a counting agent: each step waits for its flag file,
// then prints its line. The second start prints nothing and waits.
//
// The panel suite promises only that its agent keeps running: an agent that runs
// counts, whatever it prints or does not print. Its lines are hints that can
// take that back (frames stopped) until it says it counts again or starts anew.
TEST_F(SupervisorTest, AnAgentThatRunsCountsAndItsLinesAreOnlyHints) {
  use_unit(20ms);
  mvtest::TempDir tmp;
  const auto flag = [&](int i) { return (tmp.path / ("paso" + std::to_string(i))).string(); };
  const auto step = [&](int i, const std::string& print) {
    return "while [ ! -e " + flag(i) + " ]; do sleep 0.02; done; " + print + "; ";
  };
  const std::string second = (tmp.path / "segunda").string();
  const std::string stalled = "echo 'La cámara no manda imagen desde hace 4 s; la sigo esperando.'";
  std::string script = "if [ -e " + second + " ]; then echo otra vez; exec sleep 600; fi; touch " + second +
                       "; echo conectando; " + step(1, stalled) + step(2, "echo 'Contando en la cámara x.'") +
                       step(3, stalled + " >&2") +
                       step(4, "echo 'Contando en la cámara x (sin zonas: plantilla del rubro).'") + step(5, stalled) +
                       step(6, "exit 1");
  apply_plan(sup,
             {service("cam:x", "", sh(script)),
              // Silent: the suite in a store need not say a word.
              service("cam:silenciosa", "", sh("exec sleep 600")),
              // Look-alikes that must never bring a stalled camera back: another
              // camera's line, the line on standard error.
              service("cam:y", "", sh(stalled + "; echo 'Contando en la cámara x.'; echo listo; exec sleep 600")),
              service("cam:z", "",
                      sh(stalled + "; echo 'Contando en la cámara z.' >&2; sleep 0.3; echo listo; exec sleep 600")),
              // A service that is no camera never counts.
              service("svc:import", "", sh("echo 'Contando en la cámara import.'; echo listo; exec sleep 600"))});

  ASSERT_TRUE(eventually([&] { return count_lines("cam:x", "conectando") == 1; }));
  EXPECT_TRUE(status("cam:x").running);
  EXPECT_TRUE(status("cam:x").counting);
  ASSERT_TRUE(eventually([&] { return status("cam:silenciosa").running; }));
  EXPECT_TRUE(status("cam:silenciosa").counting);
  const std::vector<bool> after = {false, true, false, true, false};
  for (int i = 1; i <= 5; ++i) {
    mvtest::write_file(flag(i), "");
    ASSERT_TRUE(eventually([&] { return status("cam:x").counting == after[i - 1]; })) << "step " << i;
    EXPECT_TRUE(status("cam:x").running);
  }
  // Stalled when it ended: the new process counts again, having said nothing.
  mvtest::write_file(flag(6), "");
  ASSERT_TRUE(eventually([&] { return count_lines("cam:x", "otra vez") == 1; }));
  ASSERT_TRUE(eventually([&] { return status("cam:x").running; }));
  auto st = status("cam:x");
  EXPECT_TRUE(st.counting);
  EXPECT_EQ(st.restarts, 1u);

  for (const std::string key : {"cam:y", "cam:z", "svc:import"}) {
    ASSERT_TRUE(eventually([&] { return count_lines(key, "listo") == 1; })) << key;
    EXPECT_TRUE(status(key).running) << key;
    EXPECT_FALSE(status(key).counting) << key;
  }
  EXPECT_TRUE(status("cam:silenciosa").counting);
}

TEST_F(SupervisorTest, RunsThatReportAFullDiskAreRetriedAfterTheShortPause) {
  use_unit(30ms);
  apply_plan(sup, {service("svc:dashboard", "",
                           sh("echo 'ERROR:    El disco de esta PC está lleno. Liberá espacio y MV Cuentra sigue "
                              "solo.' >&2; exit 3"))});
  std::vector<std::chrono::steady_clock::time_point> seen;
  std::uint32_t last = 0;
  auto begin = std::chrono::steady_clock::now();
  while (seen.size() < 5 && std::chrono::steady_clock::now() - begin < 20s) {
    auto st = status("svc:dashboard");
    if (st.restarts != last) {
      last = st.restarts;
      seen.push_back(std::chrono::steady_clock::now());
    }
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(seen.size(), 5u);
  // 10 units each time, where another failure would wait 10, 20, 40, 60.
  for (int i = 0; i < 4; ++i) {
    double got = std::chrono::duration<double, std::milli>(seen[i + 1] - seen[i]).count() / 30.0;
    EXPECT_GE(got, 9) << "pause " << i;
    EXPECT_LE(got, 10 * 1.3 + 5) << "pause " << i;
  }
}

TEST(ChildrenOfAKilledApp, DieWithIt) {
  mvtest::TempDir tmp;
  auto pid_file = tmp.path / "hijo.pid";
  WorkerPool pool(1);
  platform::SpawnOptions o;
  o.program = MV_SERVICES_HOST;
  o.args = {pid_file.string()};
  o.pipe_stdout = o.pipe_stderr = false;
  auto host = platform::spawn_process(pool.executor(), o);
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pid_file); }));
  long child = std::stol(mvtest::read_file(pid_file));
  ASSERT_TRUE(mvtest::process_alive(child));
  ::kill(static_cast<pid_t>(host->id()), SIGKILL);  // the app dies without any clean-up
  EXPECT_TRUE(eventually([&] { return !mvtest::process_alive(child); }, 5s));
}

TEST_F(SupervisorTest, RealCountingAgentCountsThenReportsALostStream) {
  mvtest::TempDir tmp;
  auto clip = tmp.path / "clip.mp4";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=2:size=160x120:rate=10 -y " +
                         clip.string())
                            .c_str()),
            0);
  RuntimeLocations rt;
  rt.hub_python = mvtest::kPython;
  rt.hub_folder = std::filesystem::path(MV_SOURCE_DIR) / "hub";
  rt.data_folder = tmp.path / "data";
  Camera cam;
  cam.id = "prueba", cam.name = "Prueba", cam.rubro = "tienda", cam.url = clip.string();
  AppConfig cfg;
  cfg.cameras = {cam};
  apply_plan(sup, build_plan(rt, cfg));
  ASSERT_TRUE(eventually([&] { return status("cam:prueba").restarts >= 1; }, 30s));
  auto log = status("cam:prueba").log;
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "Contando en la cámara prueba (sin zonas: plantilla del rubro).");
  EXPECT_EQ(log[log.size() - 2].rfind("Se perdió la imagen de la cámara prueba", 0), 0u) << log[log.size() - 2];
  EXPECT_EQ(log.back(), "Terminó (1).");
  EXPECT_TRUE(status("cam:prueba").needs_zones);
  auto counts = nlohmann::json::parse(mvtest::read_file(rt.data_folder / "hub-output" / "prueba" / "conteos.json"),
                                      nullptr, false);
  ASSERT_TRUE(counts.is_object());
  ASSERT_FALSE(counts.empty());
  EXPECT_TRUE(std::regex_match(counts.begin().key(), std::regex("\\d{4}-\\d{2}-\\d{2}T\\d{2}")));
  EXPECT_TRUE(counts.begin().value().is_number_integer());

  // The snapshot module of the same package: a JPEG, or a last error line without the password.
  struct Case {
    std::string source;
    bool jpeg;
  };
  for (const Case& c : std::vector<Case>{{clip.string(), true}, {"rtsp://admin:s3creta@127.0.0.1:1/x", false}}) {
    platform::SpawnOptions o;
    o.program = mvtest::kPython;
    o.working_folder = rt.hub_folder;
    o.args = {"-m", "morvask_hub.snapshot", "--source", c.source, "--width", "320"};
    auto run = mvtest::run_on(pool, run_collecting(o, std::nullopt, 40s));
    auto* done = std::get_if<FinishedRun>(&run);
    ASSERT_NE(done, nullptr);
    if (c.jpeg) {
      EXPECT_EQ(done->exit_code, 0);
      ASSERT_GE(done->out.size(), 3u);
      EXPECT_EQ(done->out.substr(0, 3), "\xFF\xD8\xFF");
    } else {
      EXPECT_NE(done->exit_code, 0);
      EXPECT_TRUE(done->out.empty());
      auto line = mv::last_line(done->err);
      ASSERT_TRUE(line);
      EXPECT_EQ(line->rfind("No se pudo sacar una imagen de la cámara", 0), 0u) << *line;
      EXPECT_EQ(done->err.find("s3creta"), std::string::npos);
    }
  }
}

TEST_F(SupervisorTest, ARestartAskedFromOutsideEndsTheProcessAndKeepsTheBackOff) {
  use_unit(20ms);
  // Stopped like a hung program: only a forced end gets rid of it.
  apply_plan(sup, {service("svc:dashboard", "", sh("echo inicio panel $$; kill -STOP $$"))});
  ASSERT_TRUE(eventually([&] { return started_pid(status("svc:dashboard")) > 0; }));
  long first = started_pid(status("svc:dashboard"));
  EXPECT_FALSE(restart_service(sup, "svc:nadie", "no aparece"));
  EXPECT_FALSE(has_entry("svc:nadie"));

  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(restart_service(sup, "svc:dashboard", "El panel no responde: MV Cuentra lo reinicia."));
  ASSERT_TRUE(eventually([&] { return count_lines("svc:dashboard", "inicio panel") == 2; }));
  auto again = std::chrono::steady_clock::now();
  EXPECT_FALSE(mvtest::process_alive(first));
  ServiceStatus st = status("svc:dashboard");
  EXPECT_TRUE(st.running);
  EXPECT_EQ(st.restarts, 1u);
  EXPECT_NE(started_pid(st), first);
  // The reason is the run's last word; the forced end adds no "Terminó" line.
  EXPECT_EQ(count_lines("svc:dashboard", "Terminó"), 0);
  EXPECT_EQ(count_lines("svc:dashboard", "El panel no responde"), 1);
  // The run was short, so the pause doubled from 5 to 10 units.
  EXPECT_GE(again - asked, 10 * 20ms - 5ms);

  // A second request restarts the new process too, after the next, longer pause.
  asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(restart_service(sup, "svc:dashboard", "El panel no responde: MV Cuentra lo reinicia."));
  ASSERT_TRUE(eventually([&] { return count_lines("svc:dashboard", "inicio panel") == 3; }));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 20 * 20ms - 5ms);
  EXPECT_EQ(status("svc:dashboard").restarts, 2u);

  // A request made while nothing runs does not end the next process at once.
  apply_plan(sup, {service("svc:dashboard", "otra", sh("echo inicio panel $$; exit 4"))});
  ASSERT_TRUE(eventually([&] { return count_lines("svc:dashboard", "Terminó (4).") == 1; }));
  ASSERT_TRUE(restart_service(sup, "svc:dashboard", "pedido durante la pausa"));
  ASSERT_TRUE(eventually([&] { return count_lines("svc:dashboard", "Terminó (4).") == 2; }));
  EXPECT_EQ(count_lines("svc:dashboard", "pedido durante la pausa"), 1);
}
