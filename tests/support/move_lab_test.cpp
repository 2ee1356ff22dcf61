// A camera that moved is found again, inside the private network of
// move_lab.sh: two cameras (GStreamer's RTSP server with Digest and an ONVIF
// responder each) are saved and counted by the real supervisor, its own
// checks and the stand-in counting agent. Camera A then moves from .10 to .70
// inside its namespace; camera B goes away, and at .80 another device answers
// ONVIF and even opens B's path with B's user and password. A is found at
// .70, its ip changes through the normal save (config.json otherwise byte for
// byte the same) and it counts again; B is never taken for the device at .80.
// The check periods are shortened by their settings. Every socket of the code
// under test is made on threads inside the lab's PC namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "../cameras/netns_thread.hpp"
#include "../cameras/test_support.hpp"
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include "../unit/test_support.hpp"
#include "core/cameras/relocate.hpp"
#include "core/config/app_config.hpp"
#include "core/overview/overview.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/plan.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;

const std::string kPass = "Clave Cámara-1";
const std::string kPath = "/Streaming/Channels/102";

// A device's two programs inside its namespace, at one address.
struct LabDevice {
  std::optional<mvtest::Child> rtsp, onvif;
  std::string ready;
  void start(const std::string& ns, const std::string& ip, const std::string& endpoint) {
    rtsp.emplace(std::vector<std::string>{"/usr/sbin/ip",
                                          "netns",
                                          "exec",
                                          ns,
                                          "/usr/bin/python3",
                                          MV_SOURCE_DIR "/tests/cameras/peers/gst_rtsp_server.py",
                                          "--auth",
                                          "digest",
                                          "--user",
                                          "admin",
                                          "--password",
                                          kPass,
                                          "--path",
                                          kPath,
                                          "--port",
                                          "554",
                                          "--address",
                                          ip,
                                          "--keyframe-every",
                                          "25"});
    if (rtsp->read_line() != "554") throw std::runtime_error("the RTSP server at " + ip + " did not start");
    ready = "/tmp/mv-move-" + std::to_string(::getpid()) + "-" + ip + ".ready";
    std::remove(ready.c_str());
    onvif.emplace(std::vector<std::string>{
        "/usr/sbin/ip", "netns", "exec", ns, "/usr/bin/python3", MV_SOURCE_DIR "/tests/cameras/peers/lab_camera.py",
        "--ip", ip, "--onvif", "camera", "--endpoint", endpoint, "--ready", ready, "--log", ready + ".log"});
    for (int i = 0; i < 100 && !std::filesystem::exists(ready); ++i) std::this_thread::sleep_for(100ms);
    if (!std::filesystem::exists(ready)) throw std::runtime_error("the ONVIF responder at " + ip + " did not start");
  }
  void stop() {
    rtsp.reset();
    onvif.reset();
    std::remove(ready.c_str());
    std::remove((ready + ".log").c_str());
  }
};

void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

Camera camera(std::string id, std::string name, std::string ip) {
  Camera c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.ip = std::move(ip);
  c.port = 554;
  c.path = kPath;
  c.user = "admin";
  c.brand = "Hikvision";
  c.rubro = "tienda";
  return c;
}

template <class F>
bool eventually(F check, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (check()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return check();
}

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(MoveLab, AMovedCameraIsFoundAndCountsAgainAndAnotherDeviceIsNeverTaken) {
  const std::string pc = mvtest::lab_namespace("MV_MOVE_PC");
  const std::string ns_a = mvtest::lab_namespace("MV_MOVE_A");
  const std::string ns_b = mvtest::lab_namespace("MV_MOVE_B");
  const std::string ns_c = mvtest::lab_namespace("MV_MOVE_C");
  LabDevice a, b, c;
  a.start(ns_a, "192.168.79.10", "urn:uuid:camara-a");
  b.start(ns_b, "192.168.79.20", "urn:uuid:camara-b");
  ASSERT_TRUE(store_secret("puerta", kPass));
  ASSERT_TRUE(store_secret("caja", kPass));
  test::TempDir tmp;

  const bool ok = mvtest::in_namespace(pc, [&]() -> bool {
    auto lan = preferred_lan_address();
    if (!lan || to_string(*lan) != "192.168.79.1") throw std::runtime_error("not inside the lab; nothing is scanned");
    WorkerPool pool{2};
    AppState state;
    SupervisorTiming timing;
    timing.checks = CameraCheckTiming{1000ms};
    state.services = make_supervisor(pool.executor(), timing);
    RuntimeLocations rt;
    rt.hub_python = rt.panel_python = "/usr/bin/python3";
    rt.hub_folder = std::filesystem::path(MV_SOURCE_DIR) / "hub";
    rt.dashboard_folder = std::filesystem::path(MV_SOURCE_DIR) / "dashboard";
    rt.data_folder = tmp.path;
    state.runtime.set(rt);
    state.config_path = tmp.path / "config.json";
    state.config.with([](AppConfig& cfg) {
      cfg.cameras = {camera("puerta", "Puerta", "192.168.79.10"), camera("caja", "Caja", "192.168.79.20")};
    });
    if (!save_and_apply(state)) throw std::runtime_error("first save");
    const std::string saved_text = test::slurp(state.config_path);
    RelocationTiming rtiming{2s, 900s, 1000ms};
    RelocationMemory memory;
    auto pass = [&](std::int64_t now) {
      boost::asio::co_spawn(pool.executor(), relocation_pass(state, memory, rtiming, now), boost::asio::use_future)
          .get();
    };
    auto health = [&](const std::string& id) { return camera_health_of(*state.services.health, id); };
    auto counts = [&](const std::string& id) {
      auto status = copy_status(*state.services.status);
      auto h = health(id);
      auto s = status.find("cam:" + id);
      return s != status.end() && camera_counts(s->second, h ? &*h : nullptr);
    };

    // Both answer and count; their identities are recorded at the first pass after.
    EXPECT_TRUE(eventually(
        [&] {
          return health("puerta") && health("puerta")->answering() && health("caja") && health("caja")->answering();
        },
        30s));
    EXPECT_TRUE(eventually([&] { return counts("puerta") && counts("caja"); }, 60s));
    pass(now_s());
    Identities ids = load_identities(tmp.path / kIdentitiesFileName);
    EXPECT_EQ(ids["puerta"].onvif, "urn:uuid:camara-a");
    EXPECT_EQ(ids["caja"].onvif, "urn:uuid:camara-b");
    EXPECT_EQ(ids["puerta"].hardware.size(), 17u) << "the neighbour table knows A";
    EXPECT_NE(ids["puerta"].hardware, ids["caja"].hardware);

    // A moves within its namespace; B goes; C answers at .80 with B's path and password.
    a.stop();
    sh("ip -n " + ns_a + " addr del 192.168.79.10/24 dev cam0 && ip -n " + ns_a +
       " addr add 192.168.79.70/24 dev cam0");
    b.stop();
    sh("ip -n " + ns_b + " addr del 192.168.79.20/24 dev cam0");
    sh("ip -n " + ns_c + " addr add 192.168.79.80/24 dev cam0");
    a.start(ns_a, "192.168.79.70", "urn:uuid:camara-a");
    c.start(ns_c, "192.168.79.80", "urn:uuid:otra-camara");
    const auto moved_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually(
        [&] { return health("puerta") && health("puerta")->failing() && health("caja") && health("caja")->failing(); },
        30s));
    // Not before the few minutes (here 2 s) have passed.
    pass(health("puerta")->failing_since + 1);
    EXPECT_EQ(state.config.get().cameras[0].ip, "192.168.79.10");
    pass(now_s() + 5);

    const AppConfig after = state.config.get();
    EXPECT_EQ(after.cameras[0].ip, "192.168.79.70");
    EXPECT_EQ(after.cameras[0].port, 554);
    EXPECT_EQ(after.cameras[1].ip, "192.168.79.20") << "the device at .80 is another camera";
    // The file is the same, byte for byte, but for the address.
    std::string expected = saved_text;
    expected.replace(expected.find("192.168.79.10"), 13, "192.168.79.70");
    EXPECT_EQ(test::slurp(state.config_path), expected);
    auto notices = strip_notices(state, now_s() + 5);
    EXPECT_EQ(notices.size(), 1u);
    if (!notices.empty()) {
      EXPECT_EQ(notices.back().text,
                "La cámara \"Puerta\" cambió de dirección (ahora 192.168.79.70) y sigue contando.");
    }
    EXPECT_EQ(load_identities(tmp.path / kIdentitiesFileName)["puerta"].ip, "192.168.79.70");
    auto log = copy_status(*state.services.status)["cam:caja"].log;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
      return l.find("no apareció") != std::string::npos;
    })) << "B's log says it was looked for";

    // A counts again at its new address (well within twenty minutes).
    EXPECT_TRUE(eventually([&] { return counts("puerta"); }, 90s));
    std::printf(
        "moved camera counting again %lld s after the move\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - moved_at).count()));
    // B is looked for at most once per period: a second pass right away does not search.
    pass(now_s() + 10);
    EXPECT_EQ(state.config.get().cameras[1].ip, "192.168.79.20");
    stop_all(state.services);
    std::this_thread::sleep_for(500ms);
    return true;
  });
  EXPECT_TRUE(ok);
  delete_secret("puerta");
  delete_secret("caja");
}

// The matching rule alone: every recorded part must match; none recorded, or
// two devices that match, move nothing.
TEST(MoveRule, OnlyTheSameIdentityAtAnotherAddress) {
  CameraIdentity id{"urn:uuid:a", "3c:ef:8c:01:02:03", "192.168.1.10", 1};
  MoveCandidate same{"192.168.1.70", {554}, "urn:uuid:a", "3c:ef:8c:01:02:03"};
  MoveCandidate other_mac{"192.168.1.71", {554}, "urn:uuid:a", "3c:ef:8c:09:09:09"};
  MoveCandidate other_onvif{"192.168.1.72", {554}, "urn:uuid:b", "3c:ef:8c:01:02:03"};
  MoveCandidate no_onvif{"192.168.1.73", {554}, std::nullopt, "3c:ef:8c:01:02:03"};
  MoveCandidate itself{"192.168.1.10", {554}, "urn:uuid:a", "3c:ef:8c:01:02:03"};
  EXPECT_TRUE(same_identity(id, same));
  EXPECT_FALSE(same_identity(id, other_mac));
  EXPECT_FALSE(same_identity(id, other_onvif));
  EXPECT_FALSE(same_identity(id, no_onvif));
  EXPECT_EQ(identity_matches(id, "192.168.1.10", {itself, other_mac, same, other_onvif}).size(), 1u);
  // A camera without ONVIF is known by its hardware address alone.
  CameraIdentity mac_only{"", "3c:ef:8c:01:02:03", "192.168.1.10", 1};
  EXPECT_TRUE(same_identity(mac_only, no_onvif));
  // Two devices that both fit (a copied address): both returned, so nothing moves.
  EXPECT_EQ(identity_matches(mac_only, "192.168.1.10", {same, no_onvif, other_onvif}).size(), 3u);
  EXPECT_FALSE(same_identity(CameraIdentity{}, same));
  EXPECT_EQ(moved_text("Puerta", "192.168.1.70"),
            "La cámara \"Puerta\" cambió de dirección (ahora 192.168.1.70) y sigue contando.");
}

TEST(MoveRule, IdentitiesRoundTripInTheirOwnFile) {
  test::TempDir tmp;
  Identities ids{{"puerta", {"urn:uuid:a", "3c:ef:8c:01:02:03", "192.168.1.10", 1700000000}}};
  ASSERT_TRUE(save_identities(tmp.path / kIdentitiesFileName, ids));
  EXPECT_EQ(load_identities(tmp.path / kIdentitiesFileName), ids);
  EXPECT_TRUE(load_identities(tmp.path / "missing.json").empty());
}

}  // namespace
}  // namespace mv
