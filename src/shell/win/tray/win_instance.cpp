#include "win_instance.hpp"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <cwctype>
#include <vector>

#include "core/state/app_identity.hpp"
#include "base/log_line.hpp"
#include "platform/windows/win_text.hpp"
#include "shell/common/instance_claim.hpp"

namespace mv::shell::win {

namespace {

// The holder answers from its UI thread, which may still be busy with its own
// start for a moment; one that is past it answers at once.
constexpr DWORD kAnswerWaitMs = 3000;
constexpr DWORD kWriteWaitMs = 1000;
// A launch that connected but says nothing is not waited for long.
constexpr DWORD kRequestWaitMs = 2000;
// How long the listener waits for the UI thread to have opened the view.
constexpr DWORD kOpenWaitMs = 10000;
constexpr std::size_t kLongestLine = 64;

struct Handle {
  HANDLE h = nullptr;
  explicit Handle(HANDLE v = nullptr) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  ~Handle() {
    if (h) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

std::string last_error() { return platform::win::error_text(GetLastError()); }

// This process's user, as a SID in its own buffer.
std::vector<BYTE> token_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  Handle guard(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

PSID sid_of(std::vector<BYTE>& token_user_buffer) {
  return token_user_buffer.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(token_user_buffer.data())->User.Sid;
}

// Same folder, same instance; NTFS names compare without case.
std::wstring folder_hash(const std::filesystem::path& folder) {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a, 64 bits
  for (wchar_t c : folder.wstring()) {
    const auto v = static_cast<std::uint16_t>(std::towlower(c == L'/' ? L'\\' : c));
    for (int shift : {0, 8}) {
      h ^= (v >> shift) & 0xff;
      h *= 1099511628211ULL;
    }
  }
  wchar_t text[17];
  std::swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Owned by this user, and nobody but this user may open it or, for a pipe,
// create another instance of it.
struct Security {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};
  explicit Security(const std::wstring& sddl) {
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
      attributes.nLength = sizeof attributes;
      attributes.lpSecurityDescriptor = descriptor;
      attributes.bInheritHandle = FALSE;
    }
  }
  ~Security() {
    if (descriptor) LocalFree(descriptor);
  }
  bool ok() const { return descriptor != nullptr; }
};

HANDLE create_pipe(const Instance& instance, bool first) {
  Security security(instance.sddl);
  if (!security.ok()) return nullptr;
  const DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  HANDLE pipe = CreateNamedPipeW(instance.pipe_name.c_str(), open, mode, PIPE_UNLIMITED_INSTANCES, 256, 256, 0,
                                 &security.attributes);
  return pipe == INVALID_HANDLE_VALUE ? nullptr : pipe;
}

// Waits for an overlapped operation that `started` (its call's result) began;
// false when it failed or did not finish within `ms` (it is cancelled then).
bool finish_io(HANDLE h, OVERLAPPED& ov, BOOL started, DWORD ms, DWORD& done, HANDLE stop = nullptr) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  if (!started) {
    HANDLE waits[2] = {ov.hEvent, stop};
    const DWORD woke = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, ms);
    if (woke != WAIT_OBJECT_0) {
      CancelIoEx(h, &ov);
      GetOverlappedResult(h, &ov, &done, TRUE);
      return false;
    }
  }
  return GetOverlappedResult(h, &ov, &done, FALSE) != FALSE;
}

bool write_line(HANDLE h, const char* line, DWORD ms) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = event.h;
  const DWORD size = static_cast<DWORD>(std::strlen(line));
  DWORD done = 0;
  return finish_io(h, ov, WriteFile(h, line, size, nullptr, &ov), ms, done) && done == size;
}

// One line (without its newline) within `ms`; nothing when it did not come.
std::optional<std::string> read_line(HANDLE h, DWORD ms, HANDLE stop = nullptr) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const ULONGLONG until = GetTickCount64() + ms;
  std::string line;
  while (line.size() < kLongestLine) {
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return std::nullopt;
    char chunk[kLongestLine];
    OVERLAPPED ov{};
    ov.hEvent = event.h;
    ResetEvent(event.h);
    DWORD got = 0;
    if (!finish_io(h, ov, ReadFile(h, chunk, sizeof chunk, nullptr, &ov), static_cast<DWORD>(until - now), got, stop))
      return std::nullopt;
    line.append(chunk, got);
    if (const std::size_t nl = line.find('\n'); nl != std::string::npos) {
      line.resize(nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
  }
  return std::nullopt;
}

bool process_user_is(DWORD pid, PSID user) {
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.h) return false;
  auto owner = token_user(process.h);
  PSID sid = sid_of(owner);
  return sid && EqualSid(sid, user);
}

// Whether the pipe at the other end is this user's: its owner, and the user of
// the process that serves it. Someone else's pipe under our name gets nothing.
bool pipe_is_this_users(HANDLE pipe, PSID user) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  const bool owned = owner && EqualSid(owner, user);
  LocalFree(descriptor);
  if (!owned) return false;
  ULONG server = 0;
  return GetNamedPipeServerProcessId(pipe, &server) && process_user_is(server, user);
}

HandOver hand_over(const std::wstring& name, PSID user) {
  // The holder may identify this launch, never act as it.
  Handle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe.h) {
    const DWORD e = GetLastError();
    if (e == ERROR_PIPE_BUSY) {
      // Another launch is being answered: wait for the next instance.
      WaitNamedPipeW(name.c_str(), 500);
      return HandOver::no_answer;
    }
    return e == ERROR_FILE_NOT_FOUND ? HandOver::nobody : HandOver::no_answer;
  }
  if (!pipe_is_this_users(pipe.h, user)) {
    static bool told = false;
    if (!told) log_line(kLogApp, "se ignora un aviso entre copias que no es de este usuario");
    told = true;
    return HandOver::nobody;
  }
  // The holder opens its window: it may come to the front, as this launch may.
  ULONG server = 0;
  if (GetNamedPipeServerProcessId(pipe.h, &server)) AllowSetForegroundWindow(server);
  if (!write_line(pipe.h, "open\n", kWriteWaitMs)) return HandOver::no_answer;
  const auto answer = read_line(pipe.h, kAnswerWaitMs);
  return answer && *answer == "ok" ? HandOver::done : HandOver::no_answer;
}

// One connected launch: its request, the view opened on the UI thread, the answer.
void serve(Instance& instance, HANDLE pipe, const std::function<void(std::function<void()>)>& post,
           const std::function<void()>& open) {
  const auto request = read_line(pipe, kRequestWaitMs, instance.stop);
  if (!request || *request != "open") return;
  struct Done {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Done() {
      if (event) CloseHandle(event);
    }
  };
  auto done = std::make_shared<Done>();
  post([open, done] {
    open();
    SetEvent(done->event);
  });
  HANDLE waits[2] = {done->event, instance.stop};
  if (WaitForMultipleObjects(2, waits, FALSE, kOpenWaitMs) != WAIT_OBJECT_0) return;
  if (!write_line(pipe, "ok\n", kWriteWaitMs)) return;
  // Until the launch has read it and gone (its end of the pipe closes).
  read_line(pipe, kWriteWaitMs, instance.stop);
}

void listen_loop(Instance* instance, std::function<void(std::function<void()>)> post, std::function<void()> open) {
  HANDLE current = instance->first_pipe;
  instance->first_pipe = nullptr;
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  while (current) {
    OVERLAPPED ov{};
    ov.hEvent = event.h;
    ResetEvent(event.h);
    DWORD ignored = 0;
    const BOOL now = ConnectNamedPipe(current, &ov);
    bool connected = now != FALSE || GetLastError() == ERROR_PIPE_CONNECTED;
    if (!connected && GetLastError() == ERROR_IO_PENDING) {
      HANDLE waits[2] = {event.h, instance->stop};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(current, &ov);
        GetOverlappedResult(current, &ov, &ignored, TRUE);
        CloseHandle(current);
        return;
      }
      connected = GetOverlappedResult(current, &ov, &ignored, FALSE) != FALSE;
    }
    if (WaitForSingleObject(instance->stop, 0) == WAIT_OBJECT_0) {
      CloseHandle(current);
      return;
    }
    // The next instance first, so the name is never free for someone else to take.
    HANDLE next = create_pipe(*instance, false);
    if (connected) serve(*instance, current, post, open);
    DisconnectNamedPipe(current);
    CloseHandle(current);
    current = next;
    if (!current) {
      log_line(kLogApp, std::string("dejó de escuchar otros inicios: ") + last_error());
    }
  }
}

}  // namespace

Instance::~Instance() {
  if (stop) SetEvent(stop);
  if (listener.joinable()) listener.join();
  if (first_pipe) CloseHandle(first_pipe);
  if (mutex) CloseHandle(mutex);  // an owned mutex is released with the process anyway
  if (stop) CloseHandle(stop);
}

Result<InstanceNames> instance_names(const std::filesystem::path& data_folder) {
  auto me = token_user(GetCurrentProcess());
  PSID sid = sid_of(me);
  LPWSTR text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return fail("no se pudo saber qué usuario abrió MV Cuentra");
  InstanceNames names;
  names.user_sid = text;
  LocalFree(text);
  std::wstring app_id = platform::win::widen(kAppId).value_or(L"com.mvdevs.morvask");
  const std::wstring tail = app_id + L"-" + names.user_sid + L"-" + folder_hash(data_folder);
  names.mutex = L"Global\\" + tail;
  names.pipe = L"\\\\.\\pipe\\" + tail;
  return names;
}

Result<std::unique_ptr<Instance>> claim_instance(const std::filesystem::path& data_folder) {
  auto names = instance_names(data_folder);
  if (!names) return Error{names.error()};
  auto instance = std::make_unique<Instance>();
  instance->pipe_name = names->pipe;
  instance->sddl = L"O:" + names->user_sid + L"D:P(A;;GA;;;" + names->user_sid + L")";
  instance->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    Security security(instance->sddl);
    if (!security.ok()) return fail("no se pudo preparar el bloqueo de instancia única: " + last_error());
    instance->mutex = CreateMutexW(&security.attributes, FALSE, names->mutex.c_str());
  }
  if (!instance->mutex) return fail("no se pudo tomar el bloqueo de instancia única: " + last_error());

  auto me = token_user(GetCurrentProcess());
  Instance* raw = instance.get();
  ClaimSteps steps;
  steps.try_lock = [raw]() -> Result<bool> {
    switch (WaitForSingleObject(raw->mutex, 0)) {
      case WAIT_OBJECT_0:
      case WAIT_ABANDONED:  // its last holder ended without letting go
        return true;
      case WAIT_TIMEOUT: return false;
      default: return fail("no se pudo tomar el bloqueo de instancia única: " + last_error());
    }
  };
  steps.listen = [raw]() -> Status {
    raw->first_pipe = create_pipe(*raw, true);
    if (raw->first_pipe) return {};
    const DWORD e = GetLastError();
    if (e == ERROR_ACCESS_DENIED || e == ERROR_PIPE_BUSY) {
      // We hold the lock, so no copy of ours has the name: someone else took it
      // first. Counting goes on; only later launches cannot hand over.
      log_line(kLogApp, "el nombre del aviso entre copias está tomado por otro programa; "
                        "los próximos inicios no podrán abrir esta ventana");
      return {};
    }
    return fail("no se pudo escuchar otros inicios: " + platform::win::error_text(e));
  };
  steps.holder = [] { return std::int64_t{0}; };  // known only once connected
  steps.hand_over.push_back([raw, me](std::int64_t) mutable { return hand_over(raw->pipe_name, sid_of(me)); });
  auto claimed = claim_instance_with(steps);
  if (!claimed) return Error{claimed.error()};
  if (claimed.value() == Claimed::handed_over) {
    CloseHandle(instance->mutex);
    instance->mutex = nullptr;
    instance->handed_over = true;
  }
  return instance;
}

void listen_for_launches(Instance& instance, std::function<void(std::function<void()>)> post,
                         std::function<void()> open) {
  if (!instance.first_pipe || instance.listener.joinable()) return;
  instance.listener = std::thread(listen_loop, &instance, std::move(post), std::move(open));
}

void stop_listening(Instance& instance) {
  if (instance.stop) SetEvent(instance.stop);
  if (instance.listener.joinable()) instance.listener.join();
  if (instance.first_pipe) CloseHandle(instance.first_pipe);
  instance.first_pipe = nullptr;
}

void release_instance(Instance& instance) {
  stop_listening(instance);
  if (instance.mutex) {
    ReleaseMutex(instance.mutex);
    CloseHandle(instance.mutex);
    instance.mutex = nullptr;
  }
}

}  // namespace mv::shell::win
