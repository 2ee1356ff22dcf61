// A failure nobody foresaw inside the stand-in suite (a file that cannot be
// written, a database that cannot be opened) reaches the supervisor's 40-line
// log as one Spanish line; the traceback goes to the suite's own log file in the
// data folder. (A full disk is foreseen: disk_full_test.cpp.)
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "core/services/agent.hpp"
#include "core/services/plan.hpp"
#include "core/services/supervisor.hpp"
#include "helpers.hpp"

using namespace mv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
  return a.local_endpoint().port();
}

bool looks_like_traceback(const std::string& line) {
  return line.rfind("Traceback", 0) == 0 || line.rfind("  File ", 0) == 0 || line.rfind("    ", 0) == 0;
}

}  // namespace

TEST(SuiteFailures, OneLineInTheStatusTheTracebackInTheSuitesOwnLog) {
  mvtest::TempDir tmp;
  RuntimeLocations rt;
  rt.hub_python = rt.panel_python = mvtest::kPython;
  rt.hub_folder = fs::path(MV_SOURCE_DIR) / "hub";
  rt.dashboard_folder = fs::path(MV_SOURCE_DIR) / "dashboard";
  rt.data_folder = tmp.path / "data";
  const fs::path out = rt.data_folder / "hub-output", panel_data = rt.data_folder / "dashboard";

  // The counting agent cannot write its counts: a folder stands where its temporary file goes.
  auto clip = tmp.path / "clip.mp4";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=2:size=160x120:rate=10 -y " +
                         clip.string())
                            .c_str()),
            0);
  fs::create_directories(out / "frente");
  fs::create_directories(out / "frente" / "conteos.json.tmp");
  // The panel's database cannot be opened: a folder stands where the file goes.
  fs::create_directories(panel_data / "panel.sqlite3");

  Camera cam;
  cam.id = "frente", cam.name = "Frente", cam.rubro = "tienda", cam.url = clip.string();
  AppConfig cfg;
  cfg.cameras = {cam};
  cfg.local = Local{"Kiosco", "tienda", "duena@example.com"};
  cfg.dashboard_port = free_port();

  struct Case {
    std::string key, line;
    fs::path log_file;
    std::string ending;  // what follows the line: the end of the process, or nothing while it keeps running
    std::string exception;
  };
  const std::string hub_log = (out / "errores-hub.log").string(),
                    panel_log = (panel_data / "errores-panel.log").string();
  const std::vector<Case> cases = {
      {"cam:frente",
       "El agente de conteo falló: [Errno 21] Is a directory: '" + (out / "frente" / "conteos.json.tmp").string() +
           "' (detalle en " + hub_log + ")",
       hub_log, "Terminó (1).", "IsADirectoryError: [Errno 21] Is a directory"},
      {"svc:import", "La importación de conteos falló: unable to open database file (detalle en " + panel_log + ")",
       panel_log, "", "sqlite3.OperationalError: unable to open database file"},
      // uvicorn prints the startup failure's message with its own level prefix.
      {"svc:dashboard", "ERROR:    El panel falló: unable to open database file (detalle en " + panel_log + ")",
       panel_log, "ERROR:    Application startup failed. Exiting.", "sqlite3.OperationalError"},
  };

  WorkerPool pool{2};
  Supervisor sup = make_supervisor(pool.executor());
  std::vector<PlannedService> plan;
  for (auto& s : build_plan(rt, cfg))
    if (s.key != "svc:tunnel") plan.push_back(s);
  ASSERT_EQ(plan.size(), 3u);
  apply_plan(sup, plan);

  auto log_of = [&](const std::string& key) {
    auto all = copy_status(*sup.status);
    auto it = all.find(key);
    return it == all.end() ? std::vector<std::string>{}
                           : std::vector<std::string>(it->second.log.begin(), it->second.log.end());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(mvtest::eventually(
        [&] {
          auto log = log_of(c.key);
          return std::find(log.begin(), log.end(), c.line) != log.end();
        },
        60s))
        << "log ends with: " << (log_of(c.key).empty() ? "" : log_of(c.key).back());
    if (!c.ending.empty()) {
      ASSERT_TRUE(mvtest::eventually(
          [&] {
            auto log = log_of(c.key);
            auto it = std::find(log.begin(), log.end(), c.line);
            if (it == log.end()) return false;
            // The end line follows; between them may stand only the agent's lines of
            // its other stream (read apart, so in either order), never the traceback.
            auto end = std::find(it + 1, log.end(), c.ending);
            return end != log.end() && std::none_of(it + 1, end, [&](const std::string& l) {
                     return l.find("Traceback") != std::string::npos || l.find(c.exception) != std::string::npos;
                   });
          },
          60s))
          << "log ends with: " << (log_of(c.key).empty() ? "" : log_of(c.key).back());
    }
    for (const auto& l : log_of(c.key)) EXPECT_FALSE(looks_like_traceback(l)) << l;
    std::string kept = mvtest::read_file(c.log_file);
    EXPECT_NE(kept.find("Traceback (most recent call last):"), std::string::npos);
    EXPECT_NE(kept.find(c.exception), std::string::npos);
  }
  // The import loop lives on to try again.
  EXPECT_TRUE(copy_status(*sup.status)["svc:import"].running);

  // A one-shot agent run answers the same line as its error.
  auto login = mvtest::run_on(pool, run_agent(rt, cfg, "login", {{"email", "a@b.c"}, {"password", "x"}}));
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), "El agente del panel falló: unable to open database file (detalle en " + panel_log + ")");

  stop_all(sup);
  EXPECT_TRUE(mvtest::eventually([&] {
    for (auto& [k, s] : copy_status(*sup.status))
      if (s.running) return false;
    return true;
  }));
}
