// The real counting agent under the real supervisor, reading GStreamer's RTSP
// server, while that server freezes, drops or comes back: the status must stop
// saying "counting" and "running" (or count again) within a bounded time, never
// keep a frozen camera looking as if it were counting.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "../cameras/test_support.hpp"
#include "core/services/child_run.hpp"
#include "core/services/plan.hpp"
#include "core/services/supervisor.hpp"
#include "core/services/text_lines.hpp"
#include "helpers.hpp"
#include "platform/process.hpp"

using namespace mv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kCam = "cam:frente";
constexpr const char* kCounting = "Contando en la cámara frente";
// The agent's own limit without a frame (15 s unless set, as here, by
// MV_HUB_FRAME_LIMIT), and the supervisor's first pause after a short run (ten
// of its seconds, a quarter of a real one each here); the grace covers process
// start-up on a loaded machine.
constexpr std::chrono::milliseconds kFrameLimit = 5s;
// The agent's notice that a camera's frames stopped, well before it gives up (4 s
// unless set by MV_HUB_STALL_NOTICE); the grace covers its half-second watch and a
// loaded machine.
constexpr std::chrono::milliseconds kStallNotice = 2s;
constexpr std::chrono::milliseconds kNoticeGrace = 3s;
constexpr SupervisorTiming kTiming{250ms};
constexpr std::chrono::milliseconds kFirstPause = 10 * kTiming.second;
constexpr std::chrono::milliseconds kGrace = 6s;

double seconds(std::chrono::milliseconds d) { return std::chrono::duration<double>(d).count(); }

// The agents and stills started while it lives see the shorter limits.
struct ShortHubLimits {
  ShortHubLimits() {
    ::setenv("MV_HUB_FRAME_LIMIT", std::to_string(seconds(kFrameLimit)).c_str(), 1);
    ::setenv("MV_HUB_STALL_NOTICE", std::to_string(seconds(kStallNotice)).c_str(), 1);
  }
  ~ShortHubLimits() {
    ::unsetenv("MV_HUB_FRAME_LIMIT");
    ::unsetenv("MV_HUB_STALL_NOTICE");
  }
  ShortHubLimits(const ShortHubLimits&) = delete;
  ShortHubLimits& operator=(const ShortHubLimits&) = delete;
};

std::vector<std::string> rtsp_server(std::uint16_t port = 0) {
  return {mvtest::kPython, MV_SOURCE_DIR "/tests/cameras/peers/gst_rtsp_server.py",
          "--auth",        "basic",
          "--user",        "admin",
          "--password",    "Clave-2024",
          "--path",        "/frente",
          "--port",        std::to_string(port)};
}

enum class Fault { Frozen, Dropped, BackOnSamePort };

struct Case {
  const char* name;
  Fault fault;
  std::chrono::milliseconds bound;
  bool ends_running;        // true: measured until running is false; false: until counting again
  const char* line_before;  // the agent's last line before "Terminó (1)."
};

long count_prefix(const ServiceStatus& s, const std::string& prefix) {
  long n = 0;
  for (const auto& l : s.log) n += l.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

TEST(StreamFaults, TheStatusTellsTheTruthWithinTheBound) {
  const ShortHubLimits limits;
  const std::vector<Case> cases = {
      // The server process is stopped: its connection stays open and sends nothing.
      {"congelada con la conexión abierta", Fault::Frozen, kFrameLimit + kGrace, true,
       "La cámara dejó de mandar imagen."},
      {"conexión cortada", Fault::Dropped, kGrace, true, "Se perdió la imagen de la cámara frente"},
      // Dropped, then a new server on the same port: the restarted agent counts again.
      {"vuelve en el mismo puerto", Fault::BackOnSamePort, kFirstPause + kFrameLimit + kGrace, false,
       "Se perdió la imagen de la cámara frente"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mvtest::TempDir tmp;
    mvtest::Child server(rtsp_server());
    std::optional<mvtest::Child> back;
    std::string first = server.read_line();
    ASSERT_FALSE(first.empty()) << "the GStreamer RTSP server did not start";
    const auto port = static_cast<std::uint16_t>(std::stoi(first));

    RuntimeLocations rt;
    rt.hub_python = mvtest::kPython;
    rt.hub_folder = std::filesystem::path(MV_SOURCE_DIR) / "hub";
    rt.data_folder = tmp.path / "data";
    Camera cam;
    cam.id = "frente", cam.name = "Frente", cam.rubro = "tienda";
    cam.url = "rtsp://admin:Clave-2024@127.0.0.1:" + std::to_string(port) + "/frente";
    AppConfig cfg;
    cfg.cameras = {cam};

    WorkerPool pool{2};
    Supervisor sup = make_supervisor(pool.executor(), kTiming);
    auto status = [&] {
      auto all = copy_status(*sup.status);
      auto it = all.find(kCam);
      return it == all.end() ? ServiceStatus{} : it->second;
    };
    apply_plan(sup, build_plan(rt, cfg));
    ASSERT_TRUE(mvtest::eventually([&] { return count_prefix(status(), kCounting) == 1; }, 60s))
        << "the agent never counted; log ends with: " << (status().log.empty() ? "" : status().log.back());
    ASSERT_TRUE(status().running);
    ASSERT_TRUE(mvtest::eventually([&] { return status().counting; }));

    const auto t0 = Clock::now();
    switch (c.fault) {
      case Fault::Frozen: server.signal(SIGSTOP); break;
      case Fault::Dropped: server.signal(SIGKILL); break;
      case Fault::BackOnSamePort:
        server.signal(SIGKILL);
        server.wait();
        back.emplace(rtsp_server(port));
        ASSERT_EQ(back->read_line(), std::to_string(port));
        break;
    }
    if (c.fault == Fault::Frozen) {
      // The process still exists, waiting for frames: the status stops claiming it counts long before it ends.
      const bool said = mvtest::eventually([&] { return !status().counting; }, kStallNotice + kNoticeGrace + 10s);
      const auto notice = std::chrono::duration<double>(Clock::now() - t0).count();
      std::cout << "[ medida ] " << c.name << ", deja de contar: " << notice << " s (límite "
                << seconds(kStallNotice + kNoticeGrace) << " s)\n";
      ASSERT_TRUE(said) << "log ends with: " << (status().log.empty() ? "" : status().log.back());
      EXPECT_LE(notice, seconds(kStallNotice + kNoticeGrace));
      EXPECT_TRUE(status().running);
    }
    bool claimed_while_frozen = false;
    const bool reached = mvtest::eventually(
        [&] {
          auto s = status();
          claimed_while_frozen = claimed_while_frozen || (c.fault == Fault::Frozen && s.counting);
          return c.ends_running ? !s.running : (s.running && s.counting && count_prefix(s, kCounting) == 2);
        },
        c.bound + 10s);
    EXPECT_FALSE(claimed_while_frozen);
    const auto took = std::chrono::duration<double>(Clock::now() - t0).count();
    std::cout << "[ medida ] " << c.name << ": " << took << " s (límite " << seconds(c.bound) << " s)\n";
    ASSERT_TRUE(reached) << "log ends with: " << (status().log.empty() ? "" : status().log.back());
    EXPECT_LE(took, seconds(c.bound));

    auto log = status().log;
    auto end = std::find(log.begin(), log.end(), "Terminó (1).");
    ASSERT_NE(end, log.end());
    ASSERT_NE(end, log.begin());
    EXPECT_EQ((end - 1)->rfind(c.line_before, 0), 0u) << *(end - 1);
    EXPECT_EQ(status().restarts, 1u);
    for (const auto& l : log) EXPECT_EQ(l.find("Clave-2024"), std::string::npos) << l;
    if (c.ends_running) {
      EXPECT_FALSE(status().counting);
    }
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                              return l.rfind("La cámara no manda imagen desde hace", 0) == 0;
                            }),
              c.fault == Fault::Frozen ? 1 : 0);

    if (c.fault == Fault::Frozen) {
      // A still from the frozen camera gives up within the same bound, with a line the preview can show.
      platform::SpawnOptions o;
      o.program = mvtest::kPython;
      o.working_folder = rt.hub_folder;
      o.args = {"-m", "morvask_hub.snapshot", "--source", *cam.url, "--width", "320"};
      const auto s0 = Clock::now();
      auto run = mvtest::run_on(pool, run_collecting(o, std::nullopt, 40s));
      const auto still_took = std::chrono::duration<double>(Clock::now() - s0).count();
      std::cout << "[ medida ] captura de la cámara congelada: " << still_took << " s\n";
      auto* done = std::get_if<FinishedRun>(&run);
      ASSERT_NE(done, nullptr);
      EXPECT_NE(done->exit_code, 0);
      EXPECT_EQ(mv::last_line(done->err).value_or(""), "La cámara no mandó imagen a tiempo.");
      EXPECT_LE(still_took, seconds(kFrameLimit + kGrace));
    }

    stop_all(sup);
    EXPECT_TRUE(mvtest::eventually([&] { return !status().running; }));
    server.signal(SIGKILL);  // also ends a stopped server
  }
}
