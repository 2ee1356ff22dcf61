// Windows children: CreateProcessW without a console window, placed (while still
// suspended) in a job object that kills the whole tree when we close it or die,
// overlapped named pipes for asio, and only the three standard handles inherited.
#include "platform/process.hpp"

#include "platform/error_text.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/await_tuple.hpp"

#include <windows.h>

#include <algorithm>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/windows/object_handle.hpp>

namespace mv::platform {

namespace asio = boost::asio;

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  Handle(Handle&& o) noexcept : h(std::exchange(o.h, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h = std::exchange(o.h, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  void reset() {
    if (h) CloseHandle(h);
    h = nullptr;
  }
  HANDLE release() { return std::exchange(h, nullptr); }
};

// The quoting CommandLineToArgvW and the C runtime undo.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  line += quote_windows_argument(arg);
}

bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Our environment with the additions replacing same-named entries.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::pair<std::wstring, std::wstring>> add;
  for (const auto& [n, v] : extra) add.emplace_back(widen(n), widen(v));
  std::wstring block;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      // Entries like "=C:=C:\dir" keep their leading '='.
      std::size_t eq = entry.find(L'=', 1);
      std::wstring name = entry.substr(0, eq);
      bool replaced = std::any_of(add.begin(), add.end(), [&](const auto& a) { return same_name(a.first, name); });
      if (!replaced) block.append(entry).push_back(L'\0');
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [n, v] : add) block.append(n).append(L"=").append(v).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

struct PipeHandles {
  Handle parent;  // overlapped, for asio
  Handle child;   // inheritable, synchronous
};

// An anonymous pipe cannot be overlapped; a uniquely named one can.
Result<PipeHandles> make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  LARGE_INTEGER tick;
  for (int attempt = 0; attempt < 8; ++attempt) {
    QueryPerformanceCounter(&tick);
    std::wstring name = L"\\\\.\\pipe\\mv-cuentra-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetCurrentThreadId()) + L"-" + std::to_wstring(tick.QuadPart) + L"-" +
                        std::to_wstring(attempt);
    DWORD dir = child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
    Handle parent(CreateNamedPipeW(name.c_str(), dir | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0,
                                   nullptr));
    if (!parent.h) {
      DWORD err = GetLastError();
      if (err == ERROR_ACCESS_DENIED || err == ERROR_PIPE_BUSY) continue;  // name taken: try another
      return fail(win::error_text(err));
    }
    Handle child(CreateFileW(name.c_str(), child_reads ? GENERIC_READ : GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!child.h) return fail(win::error_text(GetLastError()));
    return PipeHandles{std::move(parent), std::move(child)};
  }
  return fail(win::error_text(ERROR_PIPE_BUSY));
}

}  // namespace

struct Process::Impl {
  Handle job;
  std::optional<asio::windows::object_handle> process;
  DWORD pid = 0;
  std::optional<int> exit_code;

  void kill_tree() {
    if (job.h) TerminateJobObject(job.h, 1);
  }
  // Closing the job kills whatever is still in it (kill-on-close).
  ~Impl() { kill_tree(); }
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

std::int64_t Process::id() const { return impl_ ? static_cast<std::int64_t>(impl_->pid) : -1; }

void Process::terminate() {
  if (impl_) impl_->kill_tree();
}

asio::awaitable<Result<int>> Process::wait() {
  Impl& im = *impl_;
  if (im.exit_code) co_return *im.exit_code;
  // asio's object_handle ignores per-operation cancellation: a wait raced against a
  // stop or a time limit (`||`) would hold the race until the child ended by itself.
  // Cancelling the handle's waits from our slot ends the wait at once instead.
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) co_return fail(win::error_text(ERROR_OPERATION_ABORTED));
  auto slot = state.slot();
  if (slot.is_connected()) {
    slot.assign([handle = &*im.process](asio::cancellation_type) {
      boost::system::error_code ignored;
      handle->cancel(ignored);
    });
  }
  auto [ec] = co_await im.process->async_wait(kAwait);
  if (slot.is_connected()) slot.clear();
  if (ec) co_return fail(platform::error_text(ec));
  DWORD code = 0;
  if (!GetExitCodeProcess(im.process->native_handle(), &code)) co_return fail(win::error_text(GetLastError()));
  // The leader ended: whatever it left behind goes too, so the pipes reach their end.
  im.kill_tree();
  im.exit_code = static_cast<int>(code);
  co_return *im.exit_code;
}

namespace {

// cmd.exe runs a .bat or .cmd whatever program is asked for, and reads its
// command line by its own rules: & | < > ^ and " inside an argument (a camera
// password in a stream address) become commands. No quoting is safe for every
// cmd version and delayed-expansion setting, so such interpreters are refused.
bool runs_through_cmd(std::string program) {
  // Windows drops trailing dots and spaces from a file name: "x.bat. " is x.bat.
  while (!program.empty() && (program.back() == '.' || program.back() == ' ')) program.pop_back();
  std::string tail = program.size() >= 4 ? program.substr(program.size() - 4) : program;
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".bat" || tail == ".cmd";
}

}  // namespace

bool program_found(const std::string& program) {
  if (program.empty()) return false;
  // What CreateProcessW would run: the name as given, or with ".exe" through the search.
  wchar_t found[MAX_PATH];
  DWORD n = SearchPathW(nullptr, widen(program).c_str(), L".exe", MAX_PATH, found, nullptr);
  if (n == 0 || n >= MAX_PATH) return false;
  DWORD attributes = GetFileAttributesW(found);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Result<Process> spawn_process(const asio::any_io_executor& executor, const SpawnOptions& o) {
  if (runs_through_cmd(o.program))
    return fail("MV Cuentra no ejecuta archivos .bat ni .cmd (" + o.program +
                "): Windows los pasa por cmd.exe, que podría tomar una clave como una orden. Configurá el "
                "programa mismo (por ejemplo python.exe).");
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_dev(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr));
  if (!null_dev.h) return fail(win::error_text(GetLastError()));

  std::optional<PipeHandles> in_p, out_p, err_p;
  if (o.stdin_mode == StdinMode::pipe) {
    auto p = make_pipe(true);
    if (!p) return Error{p.error()};
    in_p = std::move(*p);
  }
  if (o.pipe_stdout) {
    auto p = make_pipe(false);
    if (!p) return Error{p.error()};
    out_p = std::move(*p);
  }
  if (o.pipe_stderr) {
    auto p = make_pipe(false);
    if (!p) return Error{p.error()};
    err_p = std::move(*p);
  }
  HANDLE child_in = in_p ? in_p->child.h : null_dev.h;
  HANDLE child_out = out_p ? out_p->child.h : null_dev.h;
  HANDLE child_err = err_p ? err_p->child.h : null_dev.h;

  // Exactly these handles are inherited, nothing else the app has open.
  std::vector<HANDLE> inherited;
  for (HANDLE h : {child_in, child_out, child_err})
    if (std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_buf(attr_size);
  auto attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return fail(win::error_text(GetLastError()));
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~AttrGuard() { DeleteProcThreadAttributeList(a); }
  } attr_guard{attrs};
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr))
    return fail(win::error_text(GetLastError()));

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = child_in;
  si.StartupInfo.hStdOutput = child_out;
  si.StartupInfo.hStdError = child_err;
  si.lpAttributeList = attrs;

  std::wstring command_line;
  append_quoted(command_line, widen(o.program));
  for (const auto& a : o.args) append_quoted(command_line, widen(a));
  std::wstring env = environment_block(o.env);
  std::wstring dir = o.working_folder.wstring();

  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.h) return fail(win::error_text(GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return fail(win::error_text(GetLastError()));

  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, env.data(),
                      dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi))
    return fail(win::error_text(GetLastError()));
  Handle process_handle(pi.hProcess), thread_handle(pi.hThread);
  // In the job before it runs a single instruction, so nothing it starts escapes.
  if (!AssignProcessToJobObject(job.h, pi.hProcess)) {
    DWORD err = GetLastError();
    TerminateProcess(pi.hProcess, 1);
    return fail(win::error_text(err));
  }
  ResumeThread(pi.hThread);

  auto impl = std::make_unique<Process::Impl>();
  impl->job = std::move(job);
  impl->pid = pi.dwProcessId;
  impl->process.emplace(executor, process_handle.release());
  Process proc(std::move(impl));
  if (in_p) proc.in.emplace(executor, in_p->parent.release());
  if (out_p) proc.out.emplace(executor, out_p->parent.release());
  if (err_p) proc.err.emplace(executor, err_p->parent.release());
  return proc;
}

}  // namespace mv::platform
