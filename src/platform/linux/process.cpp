// Linux children: fork + execve with everything the child does prepared beforehand,
// so the child only makes async-signal-safe system calls. posix_spawn would be
// simpler but cannot set the parent-death signal, which is what keeps children
// from outliving an app that is killed.
#include "platform/process.hpp"

#include "platform/error_text.hpp"
#include "platform/await_tuple.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <boost/asio/use_awaitable.hpp>

extern char** environ;

namespace mv::platform {

namespace {

std::string errno_text(int err) { return std::system_category().message(err); }

// A descriptor closed when it goes out of scope, unless released.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
};

struct PipePair {
  Fd read, write;
};

Result<PipePair> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno_text(errno));
  return PipePair{Fd(fds[0]), Fd(fds[1])};
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The same search execvp makes, done here so the child needs no allocation and a
// missing program is reported before anything is created.
Result<std::string> resolve_program(const std::string& program, const std::string& search_path) {
  if (program.empty()) return fail(errno_text(ENOENT));
  if (program.find('/') != std::string::npos) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(program, ec);
    return ec ? program : abs.string();
  }
  int last_error = ENOENT;
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    std::string dir = search_path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (::access(candidate.c_str(), F_OK) == 0) last_error = EACCES;
    start = end + 1;
  }
  return fail(errno_text(last_error));
}

// The child's last word to the parent: why it could not become the program.
[[noreturn]] void child_fail(int report_fd, int err) {
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Child side, between fork and exec: async-signal-safe calls only.
[[noreturn]] void child_exec(pid_t parent, int in_fd, int out_fd, int err_fd, const char* dir, const char* path,
                             char* const* argv, char* const* envp, int report_fd) {
  auto die = [report_fd](int err) { child_fail(report_fd, err); };
  if (::setpgid(0, 0) != 0) die(errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die(errno);
  if (::getppid() != parent) ::_exit(127);  // the creating thread is already gone

  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) die(errno);
  if (dir != nullptr && ::chdir(dir) != 0) die(errno);
  // Only 0-2 survive the exec.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    struct rlimit lim {};
    long max = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY ? (long)lim.rlim_cur : 65536;
    for (int fd = 3; fd < max; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execve(path, argv, envp);
  child_fail(report_fd, errno);
}

}  // namespace

struct Process::Impl {
  pid_t pid = -1;
  bool reaped = false;
  std::optional<int> exit_code;
  std::optional<boost::asio::posix::stream_descriptor> pidfd;

  void kill_tree() {
    if (pid <= 0 || reaped) return;
    // While the leader is unreaped its id cannot be reused, so the group is ours.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  int reap_blocking() {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    return status;
  }
  ~Impl() {
    if (pid > 0 && !reaped) {
      kill_tree();
      reap_blocking();  // SIGKILL cannot be caught: this returns at once
    }
  }
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

std::int64_t Process::id() const { return impl_ ? impl_->pid : -1; }

void Process::terminate() {
  if (impl_) impl_->kill_tree();
}

boost::asio::awaitable<Result<int>> Process::wait() {
  namespace asio = boost::asio;
  Impl& im = *impl_;
  if (im.exit_code) co_return *im.exit_code;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(im.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      co_return fail(errno_text(errno));
    }
    if (info.si_pid == im.pid) {
      // The leader ended: take what is left of its tree with it before reaping.
      im.kill_tree();
      int status = im.reap_blocking();
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
      im.exit_code = code;
      im.pidfd.reset();
      co_return code;
    }
    auto [ec] = co_await im.pidfd->async_wait(asio::posix::stream_descriptor::wait_read, kAwait);
    if (ec) co_return fail(platform::error_text(ec));
  }
}

bool program_found(const std::string& program) {
  const char* p = std::getenv("PATH");
  auto path = resolve_program(program, p ? p : "/usr/local/bin:/usr/bin:/bin");
  return path && is_executable_file(*path);
}

Result<Process> spawn_process(const boost::asio::any_io_executor& executor, const SpawnOptions& o) {
  // A reader that went away must give us EPIPE, not kill the app. Children get
  // the default back before exec.
  ::signal(SIGPIPE, SIG_IGN);

  // Environment: ours, with the additions replacing same-named entries.
  std::vector<std::string> env_strings;
  std::string search_path = "/usr/local/bin:/usr/bin:/bin";
  if (const char* p = std::getenv("PATH")) search_path = p;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : o.env) replaced = replaced || n == name;
    if (!replaced) env_strings.push_back(std::move(entry));
  }
  for (const auto& [n, v] : o.env) {
    env_strings.push_back(n + "=" + v);
    if (n == "PATH") search_path = v;
  }

  auto path = resolve_program(o.program, search_path);
  if (!path) return Error{path.error()};

  std::vector<std::string> arg_strings;
  arg_strings.push_back(o.program);
  arg_strings.insert(arg_strings.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string dir = o.working_folder.string();

  Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_fd.fd < 0) return fail(errno_text(errno));
  PipePair in_p, out_p, err_p;
  if (o.stdin_mode == StdinMode::pipe) {
    auto p = make_pipe();
    if (!p) return Error{p.error()};
    in_p = std::move(*p);
  }
  if (o.pipe_stdout) {
    auto p = make_pipe();
    if (!p) return Error{p.error()};
    out_p = std::move(*p);
  }
  if (o.pipe_stderr) {
    auto p = make_pipe();
    if (!p) return Error{p.error()};
    err_p = std::move(*p);
  }
  auto report = make_pipe();
  if (!report) return Error{report.error()};

  int child_in = in_p.read.fd >= 0 ? in_p.read.fd : null_fd.fd;
  int child_out = out_p.write.fd >= 0 ? out_p.write.fd : null_fd.fd;
  int child_err = err_p.write.fd >= 0 ? err_p.write.fd : null_fd.fd;
  pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) return fail(errno_text(errno));
  if (pid == 0)
    child_exec(parent, child_in, child_out, child_err, dir.empty() ? nullptr : dir.c_str(), path->c_str(), argv.data(),
               envp.data(), report->write.fd);

  auto impl = std::make_unique<Process::Impl>();
  impl->pid = pid;
  report->write.reset();
  int child_errno = 0;
  ssize_t n;
  while ((n = ::read(report->read.fd, &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  if (n > 0) {
    impl->reap_blocking();
    return fail(errno_text(child_errno));
  }

  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    int err = errno;
    impl.reset();  // kills and reaps
    return fail(errno_text(err));
  }
  impl->pidfd.emplace(executor, pidfd);

  Process proc(std::move(impl));
  auto parent_end = [&](Fd& fd) { return boost::asio::posix::stream_descriptor(executor, fd.release()); };
  if (in_p.write.fd >= 0) proc.in.emplace(parent_end(in_p.write));
  if (out_p.read.fd >= 0) proc.out.emplace(parent_end(out_p.read));
  if (err_p.read.fd >= 0) proc.err.emplace(parent_end(err_p.read));
  return proc;
}

}  // namespace mv::platform
