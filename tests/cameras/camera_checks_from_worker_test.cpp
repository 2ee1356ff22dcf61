// The checks are brought in line with the plan from wherever the plan is
// applied: the UI thread at start-up, and a worker thread after every command
// that saves the configuration (saving, switching or removing a camera). A new
// check task started from a worker may take its first step at once, on the
// same thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include "core/cameras/camera_health.hpp"
#include "core/runtime/worker_pool.hpp"

using namespace mv;
using namespace std::chrono_literals;

namespace {

CameraCheckTarget target(std::string id, std::string fingerprint) {
  CameraCheckTarget t;
  t.id = std::move(id);
  t.fingerprint = std::move(fingerprint);
  t.host = "127.0.0.1";
  t.port = 9;  // never asked: the first check is due seconds after the test ends
  t.path = "/stream1";
  t.user = "admin";
  t.password = [] { return Result<std::string>(std::string("x")); };
  return t;
}

// Runs `f` on one of the pool's threads and says whether it came back.
bool returns_on_worker(WorkerPool& pool, const std::function<void()>& f) {
  auto done = std::make_shared<std::promise<void>>();
  auto returned = done->get_future();
  boost::asio::post(pool.executor(), [f, done] {
    f();
    done->set_value();
  });
  return returned.wait_for(10s) == std::future_status::ready;
}

TEST(CameraChecksFromAWorker, StartingAndReplacingChecksNeverWaitsForThemselves) {
  WorkerPool pool{2};
  auto board = make_camera_health(pool.executor(), CameraCheckTiming{60000ms});
  const bool came_back = returns_on_worker(pool, [&] {
    sync_camera_checks(*board, {target("puerta", "1"), target("caja", "1")});
    sync_camera_checks(*board, {target("puerta", "2")});
  });
  if (!came_back) {
    // The pool's threads are stuck for good: nothing could end it cleanly.
    std::fprintf(stderr, "sync_camera_checks did not return on a worker thread\n");
    std::fflush(nullptr);
    _exit(1);
  }
  EXPECT_TRUE(camera_health_of(*board, "puerta").has_value());
  EXPECT_FALSE(camera_health_of(*board, "caja").has_value());
  stop_camera_checks(*board);
}

}  // namespace
