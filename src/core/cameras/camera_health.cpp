// The cameras' own check: one task per camera, each on a strand of its own, and
// the records behind one mutex that readers take only to copy.
//
// A camera whose settings changed gets a new task at once, but the new task
// begins no check while the old one's is still on its way (the `busy` count per
// id), so a camera never sees two of our checks at the same time.
#include "core/cameras/camera_health.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/failure_text.hpp"
#include "core/cameras/camera_failures.hpp"
#include "core/cameras/probe.hpp"
#include "core/cameras/rtsp_client.hpp"
#include "core/cameras/rtsp_text.hpp"
#include "platform/await_tuple.hpp"

namespace mv {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::awaitable;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr const char* kCheckLinePrefix = "Revisión de MV Cuentra: ";

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool was_cancelled(const asio::cancellation_state& s) { return s.cancelled() != asio::cancellation_type::none; }

// The controls of one camera's task. `stopped` may be set from any thread; the
// timers are only touched on the task's strand.
class CheckTask : public std::enable_shared_from_this<CheckTask> {
 public:
  explicit CheckTask(asio::any_io_executor strand)
      : strand_(strand), wake_(strand), stop_timer_(strand, Clock::time_point::max()) {}

  void stop() {
    if (stopped_.exchange(true)) return;
    asio::post(strand_, [self = shared_from_this()] {
      self->wake_.cancel();
      self->stop_timer_.cancel();
    });
  }
  // The due time may have moved, or the camera's previous check ended.
  void nudge() {
    asio::post(strand_, [self = shared_from_this()] { self->wake_.cancel(); });
  }
  bool stopped() const { return stopped_.load(); }
  asio::any_io_executor strand() const { return strand_; }

  // Until `at`, a nudge or the stop.
  awaitable<void> sleep_until(Clock::time_point at) {
    wake_.expires_at(at);
    co_await wake_.async_wait(kAwait);
  }
  // Completes at the stop, or when the awaiting operation is cancelled.
  awaitable<void> until_stopped() {
    auto state = co_await asio::this_coro::cancellation_state;
    while (!stopped() && !was_cancelled(state)) co_await stop_timer_.async_wait(kAwait);
  }

 private:
  asio::any_io_executor strand_;
  asio::steady_timer wake_;
  asio::steady_timer stop_timer_;
  std::atomic<bool> stopped_{false};
};

struct Slot {
  CameraHealth record;
  std::string fingerprint;
  std::string account;  // host, port and user: one recorder's channels share it
  std::uint64_t instance = 0;
  std::shared_ptr<CheckTask> task;
  Clock::time_point last_began{};
};

}  // namespace

// What the tasks share with the board's handle.
struct CameraHealthShared {
  asio::any_io_executor executor;
  CameraCheckTiming timing;
  std::function<void(const std::string&, std::string)> note;
  std::mutex mutex;
  std::map<std::string, Slot> slots;
  std::map<std::string, int> busy;  // ids with a check on its way, whichever task began it
  std::uint64_t next_instance = 0;
};

// The handle: when the last copy goes, every task stops.
struct CameraHealthBoard {
  std::shared_ptr<CameraHealthShared> shared;
  ~CameraHealthBoard() { stop_camera_checks(*this); }
};

namespace {

// One line: the owner's words (a sentence, maybe its advice on the next line),
// then the technical detail in parentheses.
std::string log_line(const std::string& failure) {
  std::string line = kCheckLinePrefix;
  for (char c : plain_part(failure)) line += c == '\n' ? ' ' : c;
  if (auto detail = detail_part(failure); !detail.empty()) line += " (" + std::string(detail) + ")";
  return line;
}

// Takes a check's outcome into the record; the line for the camera's log, if any.
std::optional<std::string> take_result(CameraHealth& r, const CameraCheckResult& res, const CameraCheckTiming& timing,
                                       Clock::time_point now) {
  std::optional<std::string> line;
  if (res.outcome == CameraCheckOutcome::none) {
    // Nothing was asked: what we knew stays, and we ask again a period later.
    r.next_due = now + camera_check_pause(timing, res.outcome, r.failures);
    return line;
  }
  const std::int64_t at = unix_seconds();
  r.checked_at = at;
  ++r.checks;
  if (res.outcome == CameraCheckOutcome::answered) {
    if (r.failing()) line = std::string(kCheckLinePrefix) + "la cámara responde de nuevo.";
    r.last = res.outcome;
    r.failures = 0;
    r.failing_since = 0;
    r.failure.clear();
    r.answered_at = at;
  } else {
    if (r.failures == 0) r.failing_since = at;
    if (r.failures == 0 || r.failure != res.failure) line = log_line(res.failure);
    ++r.failures;
    r.last = res.outcome;
    r.failure = res.failure;
  }
  r.next_due = now + camera_check_pause(timing, r.last, r.failures);
  return line;
}

awaitable<void> check_task(std::shared_ptr<CameraHealthShared> b, std::string id, std::uint64_t instance,
                           std::shared_ptr<CheckTask> task, CameraCheckTarget target) {
  while (!task->stopped()) {
    // Wait until the check is due and no earlier check of this camera is on its way.
    bool begin = false;
    while (!task->stopped()) {
      Clock::time_point wake_at;
      {
        std::lock_guard lock(b->mutex);
        auto it = b->slots.find(id);
        if (it == b->slots.end() || it->second.instance != instance) co_return;
        const auto now = Clock::now();
        const bool busy = b->busy.contains(id);
        Slot& slot = it->second;
        if (!busy && now >= slot.record.next_due) {
          ++b->busy[id];
          slot.record.in_flight = true;
          slot.last_began = now;
          begin = true;
        } else {
          // A busy camera's previous task nudges this one when its check ends.
          wake_at = busy ? Clock::time_point::max() : slot.record.next_due;
        }
      }
      if (begin) break;
      co_await task->sleep_until(wake_at);
    }
    if (!begin) co_return;

    auto done = co_await (check_camera(target) || task->until_stopped());

    std::optional<std::string> line;
    std::vector<std::shared_ptr<CheckTask>> to_nudge;
    {
      std::lock_guard lock(b->mutex);
      if (--b->busy[id] <= 0) b->busy.erase(id);
      auto it = b->slots.find(id);
      if (it == b->slots.end()) co_return;
      if (it->second.instance != instance) {
        // Replaced while this check was on its way: the new task may begin now.
        to_nudge.push_back(it->second.task);
      } else if (done.index() == 0) {
        Slot& slot = it->second;
        slot.record.in_flight = false;
        line = take_result(slot.record, std::get<0>(done), b->timing, Clock::now());
        if (slot.record.refused()) {
          // Every camera on the same account waits as long: one more wrong login
          // through another channel would count against the same account.
          for (auto& [other_id, other] : b->slots)
            if (other_id != id && other.account == slot.account && other.record.next_due < slot.record.next_due)
              other.record.next_due = slot.record.next_due;
        }
      }
    }
    for (auto& t : to_nudge) t->nudge();
    if (!to_nudge.empty()) co_return;
    if (line && b->note) b->note(id, std::move(*line));
  }
}

}  // namespace

CameraCheckTiming camera_check_timing_from_env() {
  CameraCheckTiming t;
  const char* v = std::getenv("MV_CAMERA_CHECK_MS");
  if (v == nullptr || *v == '\0') return t;
  char* end = nullptr;
  long long ms = std::strtoll(v, &end, 10);
  if (end != nullptr && *end == '\0' && ms >= 50 && ms <= 24LL * 3600 * 1000) t.period = milliseconds(ms);
  return t;
}

std::chrono::milliseconds camera_check_pause(const CameraCheckTiming& timing, CameraCheckOutcome outcome,
                                             std::uint32_t failures) {
  const milliseconds p = timing.period;
  switch (outcome) {
    case CameraCheckOutcome::failed: return failures <= 1 ? p : 2 * p;
    case CameraCheckOutcome::refused: {
      const std::uint32_t doublings = std::min<std::uint32_t>(failures > 0 ? failures - 1 : 0, 3);
      return std::min(10 * p * (1 << doublings), 60 * p);
    }
    case CameraCheckOutcome::none:
    case CameraCheckOutcome::answered: break;
  }
  return p;
}

std::shared_ptr<CameraHealthBoard> make_camera_health(asio::any_io_executor executor, CameraCheckTiming timing,
                                                      std::function<void(const std::string&, std::string)> note) {
  auto shared = std::make_shared<CameraHealthShared>();
  shared->executor = std::move(executor);
  shared->timing = timing;
  shared->note = std::move(note);
  auto board = std::make_shared<CameraHealthBoard>();
  board->shared = std::move(shared);
  return board;
}

void sync_camera_checks(CameraHealthBoard& board, const std::vector<CameraCheckTarget>& targets) {
  auto& b = *board.shared;
  struct Start {
    std::shared_ptr<CheckTask> task;
    std::uint64_t instance;
    const CameraCheckTarget* target;
  };
  std::vector<Start> starts;
  std::unique_lock lock(b.mutex);
  for (auto it = b.slots.begin(); it != b.slots.end();) {
    const bool kept = std::any_of(targets.begin(), targets.end(), [&](const CameraCheckTarget& t) {
      return t.id == it->first && t.fingerprint == it->second.fingerprint;
    });
    if (kept) {
      ++it;
    } else {
      it->second.task->stop();
      it = b.slots.erase(it);
    }
  }
  const auto now = Clock::now();
  int started = 0;
  for (const CameraCheckTarget& t : targets) {
    if (b.slots.contains(t.id)) continue;
    Slot slot;
    slot.fingerprint = t.fingerprint;
    slot.account = t.host + ":" + std::to_string(t.port) + "|" + t.user;
    slot.instance = ++b.next_instance;
    // Spread over a few seconds, so the channels of one recorder are not all asked at once.
    slot.record.next_due = now + b.timing.period / 12 + started * (b.timing.period / 30);
    ++started;
    slot.task = std::make_shared<CheckTask>(asio::make_strand(b.executor));
    auto task = slot.task;
    const std::uint64_t instance = slot.instance;
    b.slots.emplace(t.id, std::move(slot));
    starts.push_back({task, instance, &t});
  }
  lock.unlock();
  // Spawned without the lock: called from a worker thread, a task may begin
  // right here, and its first step takes the lock.
  for (const Start& s : starts)
    asio::co_spawn(s.task->strand(), check_task(board.shared, s.target->id, s.instance, s.task, *s.target),
                   [](std::exception_ptr) {});
}

void stop_camera_checks(CameraHealthBoard& board) {
  if (!board.shared) return;
  auto& b = *board.shared;
  std::lock_guard lock(b.mutex);
  for (auto& [id, slot] : b.slots) slot.task->stop();
  b.slots.clear();
}

namespace {

void hurry(CameraHealthBoard& board, const std::string& id, std::optional<bool> only_if_failing) {
  auto& b = *board.shared;
  std::shared_ptr<CheckTask> task;
  {
    std::lock_guard lock(b.mutex);
    auto it = b.slots.find(id);
    if (it == b.slots.end() || it->second.record.refused()) return;
    Slot& slot = it->second;
    if (only_if_failing && slot.record.failing() != *only_if_failing) return;
    const auto now = Clock::now();
    auto earliest = slot.last_began == Clock::time_point{} ? now : slot.last_began + b.timing.period / 6;
    earliest = std::max(earliest, now);
    if (earliest >= slot.record.next_due) return;
    slot.record.next_due = earliest;
    task = slot.task;
  }
  task->nudge();
}

}  // namespace

void camera_check_soon(CameraHealthBoard& board, const std::string& id) { hurry(board, id, std::nullopt); }

void camera_agent_says(CameraHealthBoard& board, const std::string& id, bool counting) {
  // "Counts" matters while the checks fail; "stopped" while they pass.
  hurry(board, id, counting);
}

std::map<std::string, CameraHealth> camera_health_copy(CameraHealthBoard& board) {
  auto& b = *board.shared;
  std::map<std::string, CameraHealth> out;
  std::lock_guard lock(b.mutex);
  for (const auto& [id, slot] : b.slots) out.emplace(id, slot.record);
  return out;
}

std::optional<CameraHealth> camera_health_of(CameraHealthBoard& board, const std::string& id) {
  auto& b = *board.shared;
  std::lock_guard lock(b.mutex);
  auto it = b.slots.find(id);
  if (it == b.slots.end()) return std::nullopt;
  return it->second.record;
}

awaitable<CameraCheckResult> check_camera(const CameraCheckTarget& target) {
  Result<std::string> pass = target.password ? target.password() : Result<std::string>(std::string());
  if (!pass) co_return CameraCheckResult{};
  try {
    // The probe's own rules: redirects to the same camera followed, and a 200
    // is the stream only with a description that has video.
    auto described = co_await describe_following(target.host, target.port, target.path, target.user, *pass);
    if (!described) co_return CameraCheckResult{CameraCheckOutcome::failed, described.error()};
    const RtspResponse* r = &described->response;
    if (r->status == 200 && r->body && describes_video(r->text.substr(0, r->text.find("\r\n\r\n") + 2), *r->body))
      co_return CameraCheckResult{CameraCheckOutcome::answered, {}};
    switch (r->status) {
      case 200: co_return CameraCheckResult{CameraCheckOutcome::failed, camera_no_video()};
      case 401:
      case 403: co_return CameraCheckResult{CameraCheckOutcome::refused, kProbeRefused};
      case 404: co_return CameraCheckResult{CameraCheckOutcome::failed, kProbeNoSuchPath};
      default: co_return CameraCheckResult{CameraCheckOutcome::failed, camera_other_status(r->status)};
    }
  } catch (const std::exception& e) {
    co_return CameraCheckResult{CameraCheckOutcome::failed, with_detail(kCameraNoConnection, e.what())};
  }
}

}  // namespace mv
