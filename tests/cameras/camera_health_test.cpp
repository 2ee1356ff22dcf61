// The cameras' own check, with its period shortened: against GStreamer's RTSP
// server stopped and started again, a peer that refuses the login, and a peer
// that counts how many of our checks it has open at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>

#include <boost/asio/io_context.hpp>

#include "base/failure_text.hpp"
#include "core/cameras/camera_health.hpp"
#include "core/cameras/probe.hpp"
#include "core/cameras/rtsp_client.hpp"
#include "core/runtime/worker_pool.hpp"
#include "test_support.hpp"

using namespace mv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

CameraCheckTarget target(std::string id, std::uint16_t port, std::string path, std::string user, std::string pass,
                         std::string fingerprint = "1") {
  CameraCheckTarget t;
  t.id = std::move(id);
  t.fingerprint = std::move(fingerprint);
  t.host = "127.0.0.1";
  t.port = port;
  t.path = std::move(path);
  t.user = std::move(user);
  t.password = [pass] { return Result<std::string>(pass); };
  return t;
}

CameraHealth record(CameraHealthBoard& board, const std::string& id) {
  return camera_health_of(board, id).value_or(CameraHealth{});
}

// Lines the board gives for the cameras' logs, in order.
struct Notes {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(const std::string&, std::string)> sink() {
    return [this](const std::string& id, std::string line) {
      std::lock_guard lock(mutex);
      lines.push_back(id + ": " + line);
    };
  }
  std::vector<std::string> copy() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

constexpr const char* kSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=prueba\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";

std::string ok_answer() {
  return std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Type: application/sdp\r\nContent-Length: ") +
         std::to_string(std::strlen(kSdp)) + "\r\n\r\n" + kSdp;
}

// Answers every DESCRIBE with a stream after `delay`, one thread per
// connection, and remembers how many connections it ever had open at once.
class CountingPeer {
 public:
  explicit CountingPeer(std::chrono::milliseconds delay) : delay_(delay) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 16) != 0)
      throw std::runtime_error("listen");
    socklen_t len = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    acceptor_ = std::thread([this] { serve(); });
  }
  ~CountingPeer() {
    char x = 1;
    (void)!write(stop_[1], &x, 1);
    acceptor_.join();
    for (auto& t : handlers_) t.join();
    close(listen_fd_);
    close(stop_[0]);
    close(stop_[1]);
  }
  std::uint16_t port() const { return port_; }
  int connections() const { return total_.load(); }
  int open_now() const { return open_.load(); }
  int most_at_once() const { return most_.load(); }
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  void serve() {
    while (true) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++total_;
      int now = ++open_;
      for (int m = most_.load(); now > m && !most_.compare_exchange_weak(m, now);) {
      }
      handlers_.emplace_back([this, fd] { handle(fd); });
    }
  }
  void handle(int fd) {
    std::string request;
    char buf[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    if (!request.empty()) {
      std::lock_guard lock(mutex_);
      paths_.push_back(mvtest::path_of(request));
    }
    // Waits out the delay unless our side closes first, or the peer stops.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    const int ms = static_cast<int>(delay_.count());
    if (!request.empty() && poll(fds, 2, ms) == 0) mvtest::send_all(fd, ok_answer());
    --open_;
    close(fd);
  }

  std::chrono::milliseconds delay_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<int> total_{0}, open_{0}, most_{0};
  std::mutex mutex_;
  std::vector<std::string> paths_;
  std::thread acceptor_;
  std::vector<std::thread> handlers_;  // joined at the end; a test makes only a few dozen
};

}  // namespace

TEST(CameraCheckPause, GrowsGentlyAfterFailuresAndHardAfterARefusedLogin) {
  const CameraCheckTiming t{1000ms};
  struct Case {
    CameraCheckOutcome outcome;
    std::uint32_t failures;
    std::chrono::milliseconds pause;
  };
  const std::vector<Case> cases = {
      {CameraCheckOutcome::answered, 0, 1000ms}, {CameraCheckOutcome::none, 0, 1000ms},
      {CameraCheckOutcome::none, 4, 1000ms},     {CameraCheckOutcome::failed, 1, 1000ms},
      {CameraCheckOutcome::failed, 2, 2000ms},   {CameraCheckOutcome::failed, 50, 2000ms},
      {CameraCheckOutcome::refused, 1, 10s},     {CameraCheckOutcome::refused, 2, 20s},
      {CameraCheckOutcome::refused, 3, 40s},     {CameraCheckOutcome::refused, 4, 60s},
      {CameraCheckOutcome::refused, 1000, 60s},
  };
  for (const Case& c : cases)
    EXPECT_EQ(camera_check_pause(t, c.outcome, c.failures), c.pause)
        << static_cast<int>(c.outcome) << " after " << c.failures;
}

TEST(CameraCheckPause, ThePeriodComesFromTheEnvironment) {
  struct Case {
    const char* value;
    std::chrono::milliseconds period;
  };
  for (const Case& c : std::vector<Case>{{nullptr, 60s},
                                         {"250", 250ms},
                                         {"", 60s},
                                         {"10", 60s},
                                         {"2s", 60s},
                                         {"-300", 60s},
                                         {"86400000", 86400s},
                                         {"86400001", 60s}}) {
    if (c.value) setenv("MV_CAMERA_CHECK_MS", c.value, 1);
    else unsetenv("MV_CAMERA_CHECK_MS");
    EXPECT_EQ(camera_check_timing_from_env().period, c.period) << (c.value ? c.value : "(unset)");
  }
  unsetenv("MV_CAMERA_CHECK_MS");
}

// The camera's server goes away and comes back on the same port: the record
// says so within the period (plus the client's own limits), with the probe's
// words, and counts the failures from their first one.
TEST(CameraHealth, NoticesAStoppedServerAndItsReturn) {
  const CameraCheckTiming timing{300ms};
  auto server = std::make_unique<mvtest::GstServer>("digest", "admin", "Clave-2024",
                                                    std::vector<std::string>{"/frente"});
  ASSERT_NE(server->port, 0) << "the GStreamer RTSP server did not start";
  const std::uint16_t port = server->port;

  WorkerPool pool{2};
  Notes notes;
  auto board = make_camera_health(pool.executor(), timing, notes.sink());
  sync_camera_checks(*board, {target("frente", port, "/frente", "admin", "Clave-2024")});
  // Nothing known before the first check.
  EXPECT_FALSE(record(*board, "frente").checked());
  ASSERT_TRUE(eventually([&] { return record(*board, "frente").answering(); }, 10s));
  CameraHealth r = record(*board, "frente");
  EXPECT_FALSE(r.failing());
  EXPECT_EQ(r.failing_since, 0);
  EXPECT_GT(r.answered_at, 0);
  EXPECT_TRUE(r.failure.empty());

  const std::int64_t stopped_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  server.reset();  // killed: the port refuses connections
  const auto down = Clock::now();
  ASSERT_TRUE(eventually([&] { return record(*board, "frente").failing(); }, 5s));
  // Within a period and a margin for a loaded machine.
  EXPECT_LT(Clock::now() - down, timing.period + 1500ms);
  r = record(*board, "frente");
  EXPECT_EQ(r.last, CameraCheckOutcome::failed);
  EXPECT_FALSE(r.answering());
  EXPECT_GE(r.failing_since, stopped_at);
  // Word for word what the probe tells the owner for the same port.
  auto probe_says = mvtest::run_sync(describe_path("127.0.0.1", port, "/frente", "admin", "Clave-2024"));
  ASSERT_FALSE(probe_says);
  EXPECT_EQ(r.failure, probe_says.error());
  EXPECT_FALSE(plain_part(r.failure).empty());
  // Failing on: the first failure's time stays, the count grows.
  ASSERT_TRUE(eventually([&] { return record(*board, "frente").failures >= 2; }, 5s));
  EXPECT_EQ(record(*board, "frente").failing_since, r.failing_since);

  mvtest::GstServer back("digest", "admin", "Clave-2024", {"/frente"}, {"--port", std::to_string(port)});
  ASSERT_EQ(back.port, port) << "the server did not come back on its port";
  // After two failures the pause is two periods.
  ASSERT_TRUE(eventually([&] { return record(*board, "frente").answering(); }, 2 * timing.period + 5s));
  r = record(*board, "frente");
  EXPECT_EQ(r.failures, 0u);
  EXPECT_EQ(r.failing_since, 0);
  EXPECT_TRUE(r.failure.empty());

  // One line when the failures began (the same reason again adds none), one when it answered again.
  auto lines = notes.copy();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  std::string owner(plain_part(probe_says.error()));
  std::replace(owner.begin(), owner.end(), '\n', ' ');
  std::string want = "frente: Revisión de MV Cuentra: " + owner;
  if (auto detail = detail_part(probe_says.error()); !detail.empty()) want += " (" + std::string(detail) + ")";
  EXPECT_EQ(lines[0], want);
  EXPECT_EQ(lines[1], "frente: Revisión de MV Cuentra: la cámara responde de nuevo.");
  stop_camera_checks(*board);
}

// A wrong password is tried once, then not again for ten periods, then twenty;
// another camera on the same account waits as long instead of trying too.
TEST(CameraHealth, ARefusedLoginWaitsLongAndSoDoesItsAccount) {
  const CameraCheckTiming timing{60ms};
  std::mutex m;
  std::vector<std::pair<std::string, Clock::time_point>> logins;  // path, when
  mvtest::ScriptedPeer peer([&](int fd, int, const std::string& req) {
    if (mvtest::authorization_of(req)) {
      std::lock_guard lock(m);
      logins.emplace_back(mvtest::path_of(req), Clock::now());
    }
    mvtest::send_all(fd, "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n");
  });
  auto logins_at = [&](const std::string& path) {
    std::lock_guard lock(m);
    std::vector<Clock::time_point> at;
    for (auto& [p, t] : logins)
      if (p == path) at.push_back(t);
    return at;
  };

  WorkerPool pool{2};
  auto board = make_camera_health(pool.executor(), timing);
  sync_camera_checks(*board, {target("uno", peer.port(), "/uno", "admin", "mala")});
  ASSERT_TRUE(eventually([&] { return record(*board, "uno").refused(); }, 5s));
  CameraHealth r = record(*board, "uno");
  EXPECT_TRUE(r.failing());
  EXPECT_EQ(r.failure, kProbeRefused);
  EXPECT_EQ(r.failures, 1u);

  // The agent's word does not hurry a refused login either.
  camera_agent_says(*board, "uno", true);
  camera_check_soon(*board, "uno");
  // Another user on the same recorder is not held back by it.
  sync_camera_checks(*board, {target("uno", peer.port(), "/uno", "admin", "mala"),
                              target("otra-clave", peer.port(), "/tres", "operador", "x")});
  ASSERT_TRUE(eventually([&] { return logins_at("/tres").size() == 1; }, 5s));
  ASSERT_TRUE(eventually([&] { return logins_at("/uno").size() == 2; }, 10 * timing.period + 5s));
  auto uno = logins_at("/uno");
  EXPECT_GE(uno[1] - uno[0], 10 * timing.period - 20ms);
  ASSERT_TRUE(eventually([&] { return logins_at("/uno").size() == 3; }, 20 * timing.period + 5s));
  uno = logins_at("/uno");
  EXPECT_GE(uno[2] - uno[1], 20 * timing.period - 20ms);
  // The peer counts the login before it answers; the record follows the answer.
  EXPECT_TRUE(eventually([&] { return record(*board, "uno").failures == 3u; }, 2s)) << record(*board, "uno").failures;
  stop_camera_checks(*board);
}

TEST(CameraHealth, ChannelsOfARefusedAccountWaitWithIt) {
  // Long enough that the first camera's refusal comes well before the second's first check.
  const CameraCheckTiming timing{6000ms};
  std::atomic<int> second_asked{0};
  mvtest::ScriptedPeer peer([&](int fd, int, const std::string& req) {
    if (mvtest::path_of(req) == "/canal2") ++second_asked;
    mvtest::send_all(fd, "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm=\"nvr\"\r\n\r\n");
  });
  WorkerPool pool{2};
  auto board = make_camera_health(pool.executor(), timing);
  // Due 500 ms and 700 ms after this.
  sync_camera_checks(*board, {target("canal1", peer.port(), "/canal1", "admin", "mala"),
                              target("canal2", peer.port(), "/canal2", "admin", "mala")});
  ASSERT_TRUE(eventually([&] { return record(*board, "canal1").refused(); }, 3s));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(second_asked.load(), 0);
  EXPECT_FALSE(record(*board, "canal2").checked());
  EXPECT_GE(record(*board, "canal2").next_due, record(*board, "canal1").next_due);
  stop_camera_checks(*board);
}

// However the checks are hurried and the camera's settings replaced, the
// camera never has two of our checks open at once. The keyring is slow here
// (80 ms to give the password), so a replaced check is often still reading it,
// where it cannot be called off, when its successor is due.
TEST(CameraHealth, NeverTwoChecksOfOneCameraAtOnce) {
  const CameraCheckTiming timing{50ms};
  CountingPeer peer(150ms);
  WorkerPool pool{2};
  auto board = make_camera_health(pool.executor(), timing);
  int generation = 0;
  // A check begins by reading the password: how many are at that step at once.
  std::atomic<int> reading{0}, most_reading{0};
  auto plan = [&] {
    CameraCheckTarget t = target("caja", peer.port(), "/caja", "admin", "x", std::to_string(generation));
    t.password = [&] {
      const int now = ++reading;
      for (int m = most_reading.load(); now > m && !most_reading.compare_exchange_weak(m, now);) {
      }
      std::this_thread::sleep_for(80ms);
      --reading;
      return Result<std::string>(std::string("x"));
    };
    sync_camera_checks(*board, {t});
  };
  plan();
  const auto until = Clock::now() + 2500ms;
  auto changed = Clock::now() - 1s;
  while (Clock::now() < until) {
    camera_check_soon(*board, "caja");
    camera_agent_says(*board, "caja", false);
    // A changed setting while a check is on its way starts a new task at once.
    if (record(*board, "caja").in_flight && Clock::now() - changed > 200ms) {
      ++generation;
      plan();
      changed = Clock::now();
    }
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_GE(generation, 4) << "the settings never changed while a check was on its way";
  EXPECT_GE(peer.connections(), 4);
  EXPECT_EQ(most_reading.load(), 1);
  EXPECT_EQ(peer.most_at_once(), 1);
  stop_camera_checks(*board);
}

// A camera switched off or removed is asked no more; a stop ends a check on
// its way at once and leaves no timer behind.
TEST(CameraHealth, ChecksEndWithTheirCameraAndAtOnceOnStop) {
  {
    const CameraCheckTiming timing{40ms};
    CountingPeer peer(0ms);
    WorkerPool pool{2};
    auto board = make_camera_health(pool.executor(), timing);
    sync_camera_checks(*board, {target("a", peer.port(), "/a", "u", "p"), target("b", peer.port(), "/b", "u", "p")});
    auto asked = [&](const std::string& path) {
      auto p = peer.paths();
      return std::count(p.begin(), p.end(), path);
    };
    ASSERT_TRUE(eventually([&] { return asked("/a") >= 2 && asked("/b") >= 2; }, 5s));
    sync_camera_checks(*board, {target("a", peer.port(), "/a", "u", "p")});
    EXPECT_FALSE(camera_health_of(*board, "b"));
    std::this_thread::sleep_for(100ms);  // a check of b on its way when it was removed ends
    const auto b_then = asked("/b");
    const auto a_then = asked("/a");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(asked("/b"), b_then);
    EXPECT_GT(asked("/a"), a_then);
    stop_camera_checks(*board);
    EXPECT_TRUE(camera_health_copy(*board).empty());
    std::this_thread::sleep_for(100ms);
    const auto a_stopped = asked("/a");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(asked("/a"), a_stopped);
  }
  {
    // A check that would wait 3.5 s for its answer, and a camera whose first
    // check is 50 s away: the stop ends both, and the context runs dry.
    CountingPeer slow(3500ms);
    boost::asio::io_context io;
    auto board = make_camera_health(io.get_executor(), CameraCheckTiming{120ms});
    sync_camera_checks(*board, {target("lenta", slow.port(), "/lenta", "u", "p")});
    auto later = make_camera_health(io.get_executor(), CameraCheckTiming{600s});
    sync_camera_checks(*later, {target("lejos", slow.port(), "/lejos", "u", "p")});
    auto ran = std::async(std::launch::async, [&] { io.run(); });
    ASSERT_TRUE(eventually([&] { return slow.open_now() == 1; }, 3s));
    EXPECT_TRUE(record(*board, "lenta").in_flight);
    const auto stop_at = Clock::now();
    stop_camera_checks(*board);
    stop_camera_checks(*later);
    ASSERT_EQ(ran.wait_for(2s), std::future_status::ready) << "a check task outlived the stop";
    EXPECT_LT(Clock::now() - stop_at, 1s);
    EXPECT_TRUE(eventually([&] { return slow.open_now() == 0; }, 1s));
  }
}
