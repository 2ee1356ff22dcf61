// A full data disk, for real: a small tmpfs mounted as the data folder and filled
// to the last byte. Every write that fails for lack of room must say so in the
// user's words (the configuration save and its commands, the counting agent, the
// import loop, the panel and its one-shot agent), nothing may be lost, and once
// there is room again everything must be back within a short, fixed time.
// Mounting needs root: without it the tests are skipped and say why.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/overview/overview.hpp"
#include "core/services/agent.hpp"
#include "core/services/panel.hpp"
#include "core/services/plan.hpp"
#include "core/services/supervisor.hpp"
#include "core/session/remote_settings.hpp"
#include "core/util/file_io.hpp"
#include "helpers.hpp"
#include "platform/error_text.hpp"

using namespace mv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kDiskFull = platform::kDiskFullText;
// What the panel suite says once a write succeeds again after a full disk.
const std::string kDiskBack = "Hay lugar en el disco otra vez: los conteos se guardan de nuevo.";

// The supervisor's seconds at half a real one, and the counting agent writing
// every 3 s instead of 10 (MV_HUB_WRITE_EVERY): the bounds below are the app's,
// scaled the same way.
constexpr SupervisorTiming kTiming{500ms};
constexpr std::chrono::milliseconds kWriteEvery = 3s;
// Once there is room: the counts by the next write, with 3 s for a loaded machine;
// the panel after the short pause a full disk leaves (ten of the supervisor's
// seconds) and 10 s to start.
constexpr std::chrono::milliseconds kCountsBack = kWriteEvery + 3s;
constexpr std::chrono::milliseconds kPanelBack = 10 * kTiming.second + 10s;

double seconds(std::chrono::milliseconds d) { return std::chrono::duration<double>(d).count(); }

// The agents started while it lives write at the shorter interval.
struct ShortWrites {
  ShortWrites() { ::setenv("MV_HUB_WRITE_EVERY", std::to_string(seconds(kWriteEvery)).c_str(), 1); }
  ~ShortWrites() { ::unsetenv("MV_HUB_WRITE_EVERY"); }
  ShortWrites(const ShortWrites&) = delete;
  ShortWrites& operator=(const ShortWrites&) = delete;
};

// A tmpfs of its own, unmounted when the test ends, whatever happened.
struct FullDisk {
  fs::path dir;
  std::string refused;  // why mounting failed; empty when mounted

  explicit FullDisk(fs::path at) : dir(std::move(at)) {
    fs::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") != 0)
      refused = std::strerror(errno);
  }
  ~FullDisk() {
    if (refused.empty()) ::umount2(dir.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // Takes every byte left, down to the last one a write can get.
  void fill() const {
    int fd = ::open((dir / "relleno").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::vector<char> zeros(1 << 16, 0);
    for (std::size_t chunk = zeros.size(); chunk > 0; chunk /= 2)
      while (::write(fd, zeros.data(), chunk) == static_cast<ssize_t>(chunk)) {
      }
    ::close(fd);
  }
  void make_room() const { fs::remove(dir / "relleno"); }
};

#define SKIP_UNLESS_MOUNTED(disk)                                                              \
  if (!(disk).refused.empty())                                                                 \
  GTEST_SKIP() << "No se pudo montar un tmpfs para simular el disco lleno (" << (disk).refused \
               << "): esta prueba necesita root."

std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
  return a.local_endpoint().port();
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

TEST(DiskFull, ASaveSaysSoAndLeavesTheFileAsItWas) {
  mvtest::TempDir tmp;
  FullDisk disk(tmp.path / "datos");
  SKIP_UNLESS_MOUNTED(disk);
  const fs::path path = disk.dir / "config.json";
  AppConfig before;
  before.local = Local{"Kiosco", "tienda", "duena@example.com"};
  ASSERT_TRUE(save_config(path, before));
  const std::string saved = mvtest::read_file(path);

  disk.fill();
  EXPECT_TRUE(disk_full(disk.dir));
  AppConfig after = before;
  after.cameras.push_back(Camera{"caja", "Caja", "192.168.1.5", 554, "/s1", "admin", std::nullopt, "tienda", true,
                                 std::nullopt});
  auto direct = save_config(path, after);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error(), kDiskFull);

  // A command that saves answers the same sentence, not the system's words.
  boost::asio::io_context io;
  AppState state;
  state.config_path = path;
  state.services = make_supervisor(io.get_executor());
  state.config.set(before);
  state.unlocked.set(true);
  state.runtime.with([&](RuntimeLocations& rt) { rt.data_folder = disk.dir; });
  auto remote = set_remote(state, false, true, std::nullopt);
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(), kDiskFull);

  // Nothing lost, nothing left behind: the old file whole, no temporary file.
  EXPECT_EQ(mvtest::read_file(path), saved);
  EXPECT_EQ(names_in(disk.dir), (std::set<std::string>{"config.json", "relleno"}));

  // The cameras screen learns it from the overview, and stops as soon as there is room.
  UpdateState updates;
  EXPECT_EQ(overview(state, updates, 1000)["disk_full"], true);
  disk.make_room();
  EXPECT_FALSE(disk_full(disk.dir));
  EXPECT_EQ(overview(state, updates, 1000)["disk_full"], false);
  ASSERT_TRUE(save_config(path, after));
  EXPECT_EQ(load_config(path), after);
}

TEST(DiskFull, TheSuiteSaysSoKeepsCountingAndIsBackSoonAfterThereIsRoom) {
  mvtest::TempDir tmp;
  FullDisk disk(tmp.path / "datos");
  SKIP_UNLESS_MOUNTED(disk);
  // The camera: a clip played at its own pace, from outside the full disk.
  const auto clip = tmp.path / "clip.mp4";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=240:size=160x120:rate=5 -y " +
                         clip.string())
                            .c_str()),
            0);
  RuntimeLocations rt;
  rt.hub_python = rt.panel_python = mvtest::kPython;
  rt.hub_folder = fs::path(MV_SOURCE_DIR) / "hub";
  rt.dashboard_folder = fs::path(MV_SOURCE_DIR) / "dashboard";
  rt.data_folder = disk.dir;
  Camera cam;
  cam.id = "frente", cam.name = "Frente", cam.rubro = "tienda", cam.url = clip.string();
  AppConfig cfg;
  cfg.cameras = {cam};
  cfg.local = Local{"Kiosco", "tienda", "duena@example.com"};
  cfg.dashboard_port = free_port();

  std::vector<PlannedService> plan;
  for (auto& s : build_plan(rt, cfg)) {
    if (s.key == "svc:tunnel") continue;
    if (s.key == "svc:import") {
      // Every second instead of every two minutes, so its recovery shows quickly.
      s.build = [build = s.build] {
        LaunchSpec spec = build();
        auto every = std::find(spec.args.begin(), spec.args.end(), "--every");
        if (every != spec.args.end() && every + 1 != spec.args.end()) *(every + 1) = "1";
        return spec;
      };
    }
    plan.push_back(s);
  }
  ASSERT_EQ(plan.size(), 3u);
  disk.fill();

  const ShortWrites writes;
  WorkerPool pool{2};
  Supervisor sup = make_supervisor(pool.executor(), kTiming);
  auto status = [&](const std::string& key) {
    auto all = copy_status(*sup.status);
    auto it = all.find(key);
    return it == all.end() ? ServiceStatus{} : it->second;
  };
  auto has_line = [&](const std::string& key, const std::string& text, bool anywhere = false) {
    for (const auto& l : status(key).log)
      if (anywhere ? l.find(text) != std::string::npos : l == text) return true;
    return false;
  };
  auto log_of = [&](const std::string& key) {
    std::string all;
    for (const auto& l : status(key).log) all += "\n  " + l;
    return key + " log:" + all;
  };
  apply_plan(sup, plan);

  // Each one says the sentence; the counting agent goes on counting, in memory.
  ASSERT_TRUE(mvtest::eventually([&] { return has_line("cam:frente", kDiskFull); }, 60s));
  ASSERT_TRUE(mvtest::eventually([&] { return has_line("svc:import", kDiskFull); }, 30s));
  ASSERT_TRUE(mvtest::eventually([&] { return has_line("svc:dashboard", kDiskFull, true); }, 30s));
  // Long enough for the panel to have failed three times: a growing pause would now
  // be 40 of the supervisor's seconds, longer than kPanelBack.
  ASSERT_TRUE(mvtest::eventually([&] { return status("svc:dashboard").restarts >= 3; }, 60s));
  EXPECT_TRUE(status("cam:frente").running) << log_of("cam:frente");
  EXPECT_TRUE(status("cam:frente").counting);
  EXPECT_EQ(status("cam:frente").restarts, 0u) << log_of("cam:frente");
  EXPECT_TRUE(status("svc:import").running);
  auto login = mvtest::run_on(pool, run_agent(rt, cfg, "login", {{"email", "duena@example.com"}, {"password", "x"}}));
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), kDiskFull);
  for (const auto& [key, s] : copy_status(*sup.status))
    for (const auto& l : s.log)
      for (const char* english : {"No space left", "Errno 28", "disk is full"})
        EXPECT_EQ(l.find(english), std::string::npos) << key << ": " << l;

  // Room again: the agent writes what it counted meanwhile, the import loop and the
  // panel are back, all within the agent's write interval or the short pause.
  disk.make_room();
  const auto t0 = Clock::now();
  auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  ASSERT_TRUE(mvtest::eventually([&] { return has_line("cam:frente", kDiskBack); }, 30s)) << log_of("cam:frente");
  std::cout << "[ medida ] conteos guardados de nuevo: " << since() << " s (límite " << seconds(kCountsBack) << " s)\n";
  EXPECT_LE(since(), seconds(kCountsBack));
  auto counts = nlohmann::json::parse(mvtest::read_file(disk.dir / "hub-output" / "frente" / "conteos.json"), nullptr,
                                      false);
  ASSERT_TRUE(counts.is_object());
  EXPECT_FALSE(counts.empty());
  EXPECT_TRUE(mvtest::eventually([&] { return has_line("svc:import", kDiskBack); }, 30s));
  const bool panel_back = mvtest::eventually(
      [&] { return panel_healthy(mvtest::run_on(pool, panel_get(cfg.dashboard_port, "/api/health", std::nullopt))); },
      60s);
  std::cout << "[ medida ] panel de nuevo en línea: " << since() << " s (límite " << seconds(kPanelBack) << " s)\n";
  ASSERT_TRUE(panel_back) << log_of("svc:dashboard");
  EXPECT_LE(since(), seconds(kPanelBack));
  EXPECT_TRUE(status("cam:frente").counting);

  stop_all(sup);
  EXPECT_TRUE(mvtest::eventually([&] {
    for (auto& [k, s] : copy_status(*sup.status))
      if (s.running) return false;
    return true;
  }));
}
