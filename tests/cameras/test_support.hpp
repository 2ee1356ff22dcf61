#pragma once
// Helpers for the camera tests: run a coroutine to completion, run a helper
// program and read its output, and small scripted TCP peers on loopback that
// play what real cameras send.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

extern char** environ;

namespace mvtest {

namespace asio = boost::asio;

// Runs one coroutine on a private io_context until it finishes.
template <class T>
T run_sync(asio::awaitable<T> work) {
  asio::io_context ctx;
  std::optional<T> out;
  std::exception_ptr error;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        try {
          out.emplace(co_await std::move(work));
        } catch (...) {
          error = std::current_exception();
        }
      },
      asio::detached);
  ctx.run();
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

// A child process with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;

  Child() = default;
  explicit Child(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out = fds[0];
    if (rc != 0) throw std::runtime_error("spawn " + argv[0]);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& o) noexcept : pid(std::exchange(o.pid, -1)), out(std::exchange(o.out, -1)) {}
  Child& operator=(Child&& o) noexcept {
    if (this != &o) {
      stop();
      pid = std::exchange(o.pid, -1);
      out = std::exchange(o.out, -1);
    }
    return *this;
  }
  ~Child() { stop(); }

  std::string read_line() {
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  std::string read_all() {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    return all;
  }
  // Never with a pid of 0 or -1, which would signal our own group or every process.
  void signal(int sig) {
    if (pid > 0) ::kill(pid, sig);
  }
  int wait() {
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (out >= 0) close(out);
    out = -1;
  }
};

inline std::string run_capture(const std::vector<std::string>& argv) {
  Child c(argv);
  std::string all = c.read_all();
  c.wait();
  return all;
}

inline void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Waits until the other side closes (or 10 s pass), sending nothing.
inline void stay_silent(int fd) {
  char b[256];
  while (recv(fd, b, sizeof b, 0) > 0) {
  }
}

// A TCP listener on 127.0.0.1 that reads each request up to its blank line and
// hands it to a script, one connection at a time, counting connections from 0.
class ScriptedPeer {
 public:
  using Script = std::function<void(int fd, int index, const std::string& request)>;

  explicit ScriptedPeer(Script script, int backlog = 16) : script_(std::move(script)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, backlog) != 0)
      throw std::runtime_error("listen");
    socklen_t len = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedPeer() {
    char x = 1;
    (void)!write(stop_[1], &x, 1);
    thread_.join();
    close(listen_fd_);
    close(stop_[0]);
    close(stop_[1]);
  }

  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    int index = 0;
    while (true) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) return;
      if (fds[1].revents) return;
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      timeval tv{10, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string request;
      char buf[2048];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      script_(fd, index++, request);
      close(fd);
    }
  }

  Script script_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nobody listens on (bound, then released).
inline std::uint16_t closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// The first line of an RTSP request ("DESCRIBE rtsp://… RTSP/1.0").
inline std::string request_line(const std::string& request) { return request.substr(0, request.find("\r\n")); }

inline std::string path_of(const std::string& request) {
  std::string line = request_line(request);
  std::size_t start = line.find(' ') + 1;
  std::string address = line.substr(start, line.rfind(' ') - start);
  std::size_t host_end = address.find('/', 7);  // after "rtsp://"
  return host_end == std::string::npos ? "" : address.substr(host_end);
}

inline std::optional<std::string> authorization_of(const std::string& request) {
  std::size_t at = request.find("\r\nAuthorization: ");
  if (at == std::string::npos) return std::nullopt;
  at += 17;
  return request.substr(at, request.find("\r\n", at) - at);
}

// GStreamer's RTSP server (tests/cameras/peers/gst_rtsp_server.py) on loopback,
// one test stream at each path; port 0 when it did not start.
struct GstServer {
  Child child;
  std::uint16_t port = 0;
  GstServer(const std::string& auth, const std::string& user, const std::string& pass,
            std::vector<std::string> paths = {"/h264Preview_01_sub", "/h264Preview_01_main"},
            std::vector<std::string> extra = {})
      : child(command(auth, user, pass, paths, extra)) {
    std::string line = child.read_line();
    port = static_cast<std::uint16_t>(std::stoi(line.empty() ? "0" : line));
  }
  static std::vector<std::string> command(const std::string& auth, const std::string& user, const std::string& pass,
                                          const std::vector<std::string>& paths,
                                          const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"/usr/bin/python3", MV_SOURCE_DIR "/tests/cameras/peers/gst_rtsp_server.py",
                                     "--auth",           auth,
                                     "--user",           user,
                                     "--password",       pass};
    for (const std::string& p : paths) argv.insert(argv.end(), {"--path", p});
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }
};

// A server with the rules of much camera firmware (peers/live555_rules.py): a
// Digest nonce good only on its own connection, in front of GStreamer's server
// without authentication; port 0 when either did not start.
struct Live555Server {
  GstServer upstream;
  Child child;
  std::uint16_t port = 0;
  Live555Server(const std::string& user, const std::string& pass, std::vector<std::string> paths,
                const std::string& requests_file = "")
      : upstream("none", "", "", std::move(paths), {"--keyframe-every", "25"}) {
    if (upstream.port == 0) return;
    std::vector<std::string> argv = {"/usr/bin/python3", MV_SOURCE_DIR "/tests/cameras/peers/live555_rules.py",
                                     "--user",           user,
                                     "--password",       pass,
                                     "--upstream",       std::to_string(upstream.port)};
    if (!requests_file.empty()) argv.insert(argv.end(), {"--requests", requests_file});
    child = Child(argv);
    std::string line = child.read_line();
    port = static_cast<std::uint16_t>(std::stoi(line.empty() ? "0" : line));
  }
};

// Whether something on 127.0.0.1:port answers an RTSP OPTIONS.
inline bool answers_rtsp(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    send_all(fd, "OPTIONS rtsp://127.0.0.1:" + std::to_string(port) + "/ RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    char b[16] = {};
    ok = recv(fd, b, 5, MSG_WAITALL) == 5 && std::string(b, 5) == "RTSP/";
  }
  close(fd);
  return ok;
}

// VLC's RTSP output from Debian's package, streaming a short generated clip
// in a loop at /live.sdp, without authentication. It refuses RTP over TCP
// (461 to an interleaved SETUP). VLC will not run as root: then it runs as
// nobody. `port` is 0 when it did not come up.
struct VlcServer {
  std::string folder;
  Child child;
  std::uint16_t port = 0;
  VlcServer() {
    char tmpl[] = "/tmp/mv-vlc-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    folder = tmpl;
    chmod(folder.c_str(), 0755);
    const std::string clip = folder + "/clip.mp4";
    Child make({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "testsrc=size=320x240:rate=10", "-t", "4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", clip});
    if (make.wait() != 0) return;
    chmod(clip.c_str(), 0644);
    std::uint16_t wanted = closed_port();
    std::vector<std::string> argv;
    if (geteuid() == 0) argv = {"/usr/sbin/runuser", "-u", "nobody", "--"};
    argv.insert(argv.end(), {"/usr/bin/cvlc", "-q", "--no-dbus", "-I", "dummy", "--sout-keep", "--loop", clip, "--sout",
                             "#rtp{sdp=rtsp://127.0.0.1:" + std::to_string(wanted) + "/live.sdp}"});
    child = Child(argv);
    for (int i = 0; i < 150 && port == 0; ++i) {
      if (answers_rtsp(wanted)) port = wanted;
      else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~VlcServer() {
    // runuser hands the signal on to VLC and waits for it.
    child.stop();
    if (!folder.empty()) {
      unlink((folder + "/clip.mp4").c_str());
      rmdir(folder.c_str());
    }
  }
};

// Debian's rtsp-server-perl: a camera-like server that plays what a publisher
// sends it, here ffmpeg looping a short generated clip to `path`. It carries
// RTP over UDP only (400 to an interleaved SETUP) and asks for no credentials.
// `port` (where players connect) is 0 when it did not come up.
struct PerlServer {
  std::string folder;
  Child server;
  Child publisher;
  std::uint16_t port = 0;
  explicit PerlServer(const std::string& path = "/live") {
    char tmpl[] = "/tmp/mv-perl-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    folder = tmpl;
    const std::string clip = folder + "/clip.mp4";
    Child make({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "testsrc=size=320x240:rate=10", "-t", "4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", clip});
    if (make.wait() != 0) return;
    std::uint16_t players = closed_port(), sources = closed_port();
    server = Child({"/usr/bin/rtsp-server-perl", "--clientport", std::to_string(players), "--serverport",
                    std::to_string(sources), "--client_listen_address", "127.0.0.1", "--source_listen_address",
                    "127.0.0.1", "--loglevel", "1"});
    for (int i = 0; i < 50 && !answers_rtsp(players); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    publisher = Child({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", clip,
                       "-c", "copy", "-f", "rtsp", "rtsp://127.0.0.1:" + std::to_string(sources) + path});
    // Up once the server describes the published stream.
    for (int i = 0; i < 100 && port == 0; ++i) {
      if (describes(players, path)) port = players;
      else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~PerlServer() {
    publisher.stop();
    server.stop();
    if (!folder.empty()) {
      unlink((folder + "/clip.mp4").c_str());
      rmdir(folder.c_str());
    }
  }
  static bool describes(std::uint16_t port, const std::string& path) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      timeval tv{2, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      send_all(fd, "DESCRIBE rtsp://127.0.0.1:" + std::to_string(port) + path + " RTSP/1.0\r\nCSeq: 1\r\n\r\n");
      char b[13] = {};
      ok = recv(fd, b, 12, MSG_WAITALL) == 12 && std::string(b, 12) == "RTSP/1.0 200";
    }
    close(fd);
    return ok;
  }
};

}  // namespace mvtest
