// The cameras' own check against a loopback peer, the same on Linux and in the
// Windows build: a camera that answers, then refuses the login, then is gone;
// the checks end at once when stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/cameras/camera_failures.hpp"
#include "core/cameras/camera_health.hpp"
#include "core/cameras/probe.hpp"
#include "core/runtime/worker_pool.hpp"
#include "loopback_peer.hpp"

using namespace mv;
using namespace std::chrono_literals;
using mvtest::LoopbackPeer;

namespace {

bool eventually_true(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

const std::string kCheckSdp = "v=0\r\ns=x\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n";
const std::string kCheckStream = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Type: application/sdp\r\nContent-Length: " +
                                 std::to_string(kCheckSdp.size()) + "\r\n\r\n" + kCheckSdp;
const std::string kCheckRefusal =
    "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";

}  // namespace

TEST(CameraCheckLoopback, AnswersThenARefusedLoginThenStopsAtOnce) {
  std::atomic<bool> refuse{false};
  LoopbackPeer peer([&](auto& socket, int, const std::string&) {
    LoopbackPeer::send(socket, refuse ? kCheckRefusal : kCheckStream);
  });
  WorkerPool pool{2};
  auto board = make_camera_health(pool.executor(), CameraCheckTiming{100ms});
  CameraCheckTarget t;
  t.id = "caja";
  t.fingerprint = "1";
  t.host = "127.0.0.1";
  t.port = peer.port();
  t.path = "/caja";
  t.user = "admin";
  t.password = [] { return Result<std::string>(std::string("clave")); };
  sync_camera_checks(*board, {t});

  ASSERT_TRUE(eventually_true([&] { return camera_health_of(*board, "caja").value_or(CameraHealth{}).checks >= 2; }));
  CameraHealth r = *camera_health_of(*board, "caja");
  EXPECT_TRUE(r.answering());
  EXPECT_FALSE(r.failing());

  refuse = true;
  ASSERT_TRUE(eventually_true([&] { return camera_health_of(*board, "caja").value_or(CameraHealth{}).refused(); }));
  r = *camera_health_of(*board, "caja");
  EXPECT_EQ(r.failure, kProbeRefused);
  EXPECT_EQ(r.failures, 1u);
  EXPECT_GT(r.failing_since, 0);
  // Ten periods before the login is tried again.
  EXPECT_GE(r.next_due - std::chrono::steady_clock::now(), 800ms);

  stop_camera_checks(*board);
  EXPECT_FALSE(camera_health_of(*board, "caja"));
  const auto asked = peer.requests().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(peer.requests().size(), asked);
}

// A "200" that describes no video is not the camera's stream: the check fails
// with the probe's words, as the probe would refuse to save it.
TEST(CameraCheckLoopback, AnAnswerWithoutVideoIsNotAnAnswer) {
  LoopbackPeer peer([&](auto& socket, int, const std::string&) {
    LoopbackPeer::send(socket, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 0\r\n\r\n");
  });
  WorkerPool pool{2};
  auto board = make_camera_health(pool.executor(), CameraCheckTiming{100ms});
  CameraCheckTarget t;
  t.id = "web";
  t.fingerprint = "1";
  t.host = "127.0.0.1";
  t.port = peer.port();
  t.path = "/";
  t.password = [] { return Result<std::string>(std::string()); };
  sync_camera_checks(*board, {t});
  ASSERT_TRUE(eventually_true([&] { return camera_health_of(*board, "web").value_or(CameraHealth{}).failing(); }));
  CameraHealth r = *camera_health_of(*board, "web");
  EXPECT_EQ(r.last, CameraCheckOutcome::failed);
  EXPECT_EQ(r.failure, camera_no_video());
  stop_camera_checks(*board);
}
