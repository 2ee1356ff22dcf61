// A save on a worker (a camera saved from the wizard, the channels of a
// recorder) applies the plan there, which starts the camera's own check: that
// must not wait for itself. (It did: the check's first step ran at once on the
// same thread and took the lock its starter still held, freezing the workers
// and then the window's overview.)
#include <gtest/gtest.h>

#include <future>

#include <boost/asio/post.hpp>

#include "core/cameras/camera_health.hpp"
#include "core/runtime/worker_pool.hpp"

namespace mv {
namespace {

TEST(CameraHealthFromAWorker, StartingChecksOnAWorkerReturns) {
  WorkerPool pool{2};
  auto board = make_camera_health(pool.executor(), CameraCheckTiming{std::chrono::milliseconds(60000)});
  CameraCheckTarget t;
  t.id = "puerta";
  t.fingerprint = "f";
  t.host = "127.0.0.1";
  t.port = 9;
  t.path = "/x";
  t.password = [] { return Result<std::string>(std::string("x")); };
  std::promise<void> done;
  boost::asio::post(pool.executor(), [&] {
    sync_camera_checks(*board, {t});
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "starting a camera check from a worker never returned";
  EXPECT_TRUE(camera_health_of(*board, "puerta").has_value());
  stop_camera_checks(*board);
}

}  // namespace
}  // namespace mv
