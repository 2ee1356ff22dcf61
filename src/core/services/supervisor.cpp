// Plan application and the runners that keep each planned process alive.
//
// Every runner and its two pipe readers run on one strand of their own, so a
// runner's state needs no lock; the only shared memory is the status map (its
// mutex, held briefly) and the stop signal (an atomic flag plus a timer that is
// only touched on the runner's strand).
#include "platform/await_tuple.hpp"
#include "core/services/supervisor.hpp"

#include <array>
#include <atomic>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/log_line.hpp"
#include "core/services/text_lines.hpp"
#include "platform/pipe_pause.hpp"
#include "platform/process.hpp"

namespace mv {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::awaitable;
using std::chrono::steady_clock;

namespace {

// How often a held launch is built again (in the runner's seconds): a keyring
// unlocked by the user lets the service start within this.
constexpr int kHoldRetry = 5;
// How long a reader waits after emptying a pipe before it reads again: lines show
// in the status this much later at most, and the pipe's own buffer holds them.
constexpr std::chrono::milliseconds kChatterPause{100};
// How long a reader keeps from pausing once a pipe filled up during a pause.
constexpr std::chrono::seconds kFloodSpell{1};

// The pauses of all readers end on the same ticks of the clock, so one wake-up of
// the pool serves every chatty agent instead of one wake-up each.
steady_clock::time_point next_chatter_tick(steady_clock::time_point now) {
  const auto since = now.time_since_epoch();
  return steady_clock::time_point((since / kChatterPause + 1) * kChatterPause);
}

bool cancelled(const asio::cancellation_state& s) { return s.cancelled() != asio::cancellation_type::none; }

// The single-value broadcast that tells one runner to stop. Set from any thread;
// its timer lives on the runner's strand.
class StopSignal : public std::enable_shared_from_this<StopSignal> {
 public:
  explicit StopSignal(asio::any_io_executor strand)
      : strand_(strand), timer_(strand, steady_clock::time_point::max()) {}
  void raise() {
    if (raised_.exchange(true)) return;
    asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
  }
  bool raised() const { return raised_.load(); }
  // Completes once the signal is raised, or when the awaiting operation is cancelled.
  awaitable<void> wait() {
    auto state = co_await asio::this_coro::cancellation_state;
    while (!raised() && !cancelled(state)) co_await timer_.async_wait(kAwait);
  }

 private:
  asio::any_io_executor strand_;
  asio::steady_timer timer_;
  std::atomic<bool> raised_{false};
};

// Asks a runner to end its current process and start it again. Raised from any
// thread, any number of times; each process run waits for requests made after
// it started. Its timer lives on the runner's strand.
class RestartSignal : public std::enable_shared_from_this<RestartSignal> {
 public:
  explicit RestartSignal(asio::any_io_executor strand)
      : strand_(strand), timer_(strand, steady_clock::time_point::max()) {}
  void raise() {
    asked_.fetch_add(1);
    asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
  }
  std::uint64_t asked() const { return asked_.load(); }
  // Completes once a request newer than `seen` arrived, or when cancelled.
  awaitable<void> wait(std::uint64_t seen) {
    auto state = co_await asio::this_coro::cancellation_state;
    while (asked() <= seen && !cancelled(state)) co_await timer_.async_wait(kAwait);
  }

 private:
  asio::any_io_executor strand_;
  asio::steady_timer timer_;
  std::atomic<std::uint64_t> asked_{0};
};

// Applies f to the key's entry only while this runner instance owns the key.
template <class F>
void if_owner(StatusMap& status, const std::string& key, std::uint64_t instance, F&& f) {
  std::lock_guard lock(status.mutex);
  auto owner = status.owners.find(key);
  if (owner == status.owners.end() || owner->second != instance) return;
  f(status.entries[key]);
}

void append_line(ServiceStatus& entry, std::string line) {
  entry.log.push_back(mask_credentials(std::move(line)));
  while (entry.log.size() > kServiceLogLines) entry.log.pop_front();
}

// The two readers of one process run, tracked so the runner can wait for them.
struct Readers {
  explicit Readers(asio::any_io_executor ex) : done(ex, steady_clock::time_point::max()) {}
  int open = 0;
  asio::steady_timer done;
  std::array<asio::cancellation_signal, 2> cancel;
  bool disk_full = false;  // a line of this run said a write failed for lack of room

  awaitable<void> all_done() {
    auto state = co_await asio::this_coro::cancellation_state;
    while (open > 0 && !cancelled(state)) co_await done.async_wait(kAwait);
  }
};

// Slot 0 reads standard output, slot 1 standard error.
//
// A chatty agent writes a few lines every few milliseconds; waking for each write
// costs far more than the lines themselves. After a read that did not fill the
// buffer the reader pauses until the next tick, so the writes of that time
// arrive in one read; a read that filled it is followed at once, and a pipe that
// fills during a pause is read without pauses while it keeps doing so, so a
// flood waits on us at most once.
// `says` hears what a batch of lines said about the camera's images, if anything.
awaitable<void> read_lines(platform::PipeEnd pipe, std::shared_ptr<StatusMap> status, std::string key,
                           std::uint64_t instance, int slot, std::shared_ptr<Readers> readers,
                           std::function<void(bool)> says) {
  // Lines are hints beyond what the panel suite promises: only a counting
  // agent's own standard output can say it counts again, a line on either
  // stream can say its frames stopped.
  const std::string camera_id = key.starts_with("cam:") ? key.substr(4) : std::string();
  std::vector<std::string> batch;
  LineSplitter splitter([&](std::string line) { batch.push_back(std::move(line)); });
  auto flush = [&] {
    if (batch.empty()) return;
    std::optional<bool> news;
    for (const auto& line : batch) {
      readers->disk_full = readers->disk_full || reports_disk_full(line);
      if (!camera_id.empty())
        if (auto said = counting_news(camera_id, line); said && (slot == 0 || !*said)) news = said;
    }
    // Only the lines the log keeps are masked and stored; the lock covers the moves.
    const std::size_t first = batch.size() > kServiceLogLines ? batch.size() - kServiceLogLines : 0;
    for (std::size_t i = first; i < batch.size(); ++i) batch[i] = mask_credentials(std::move(batch[i]));
    if_owner(*status, key, instance, [&](ServiceStatus& e) {
      if (news) e.counting = *news;
      for (std::size_t i = first; i < batch.size(); ++i) e.log.push_back(std::move(batch[i]));
      while (e.log.size() > kServiceLogLines) e.log.pop_front();
    });
    if (news && says) says(*news);
    batch.clear();
  };
  std::array<char, 8192> buffer;
  bool paused = false;
  steady_clock::time_point flooding_until{};  // reads before this never pause
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), kAwait);
    if (n > 0) splitter.feed(std::string_view(buffer.data(), n));
    flush();
    if (ec) break;  // the end of the stream, a failure, or a cancel after the grace
    const bool full = n == buffer.size();
    const auto now = steady_clock::now();
    // A pipe that filled while we paused (or keeps filling our buffer since)
    // has a writer that would wait on us: read it as it comes for a while.
    if (full && (paused || now < flooding_until)) flooding_until = now + kFloodSpell;
    paused = !full && now >= flooding_until;
    if (paused && co_await platform::pause_pipe(pipe, next_chatter_tick(now))) break;  // cancelled after the grace
  }
  splitter.finish();
  flush();
}

void start_reader(const asio::any_io_executor& ex, const std::shared_ptr<Readers>& readers, int slot,
                  std::optional<platform::PipeEnd>& pipe, const std::shared_ptr<StatusMap>& status,
                  const std::string& key, std::uint64_t instance, const std::function<void(bool)>& says) {
  if (!pipe) return;
  ++readers->open;
  asio::co_spawn(ex, read_lines(std::move(*pipe), status, key, instance, slot, readers, says),
                 asio::bind_cancellation_slot(readers->cancel[slot].slot(), [readers](std::exception_ptr) {
                   if (--readers->open == 0) readers->done.cancel();
                 }));
  pipe.reset();
}

// Lets the readers take what is left once the process tree is gone, for at most `limit`.
awaitable<void> drain(std::shared_ptr<Readers> readers, std::chrono::milliseconds limit) {
  if (readers->open == 0) co_return;
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer grace(ex, limit);
  co_await (readers->all_done() || grace.async_wait(asio::use_awaitable));
  if (readers->open == 0) co_return;
  // Something outside the process tree still holds a pipe open: stop reading.
  for (auto& c : readers->cancel) c.emit(asio::cancellation_type::terminal);
  co_await readers->all_done();
}

awaitable<void> run_service(std::shared_ptr<StatusMap> status, std::string key, std::uint64_t instance,
                            std::function<LaunchSpec()> build, std::shared_ptr<StopSignal> stop,
                            std::shared_ptr<RestartSignal> restart, SupervisorTiming timing,
                            std::function<void(bool)> says) {
  auto ex = co_await asio::this_coro::executor;
  const auto unit = timing.second;
  int pause = 5;
  while (!stop->raised()) {
    LaunchSpec spec = build();
    if (spec.hold) {
      if_owner(*status, key, instance, [&](ServiceStatus& e) {
        if (e.waiting != spec.hold->waiting) append_line(e, spec.hold->line);
        e.waiting = spec.hold->waiting;
        e.running = false;
      });
      asio::steady_timer timer(ex, kHoldRetry * unit);
      co_await (timer.async_wait(asio::use_awaitable) || stop->wait());
      continue;
    }
    if_owner(*status, key, instance, [](ServiceStatus& e) { e.waiting.clear(); });
    auto started = steady_clock::now();
    platform::SpawnOptions options;
    options.program = spec.program;
    options.args = spec.args;
    options.env = spec.env;
    options.working_folder = spec.working_folder;
    const std::uint64_t restarts_seen = restart->asked();
    auto proc = platform::spawn_process(ex, options);

    std::optional<std::string> end_line;
    bool disk_full = false;
    if (!proc) {
      end_line = "No se pudo iniciar " + spec.program + ": " + proc.error();
      disk_full = reports_disk_full(*end_line);
    } else {
      if_owner(*status, key, instance, [&](ServiceStatus& e) {
        e.running = true;
        e.needs_zones = spec.needs_zones;
        // A counting agent that runs counts; a new process has said nothing otherwise yet.
        e.counting = key.starts_with("cam:");
        e.not_answering = false;
      });
      auto readers = std::make_shared<Readers>(ex);
      start_reader(ex, readers, 0, proc->out, status, key, instance, says);
      start_reader(ex, readers, 1, proc->err, status, key, instance, says);

      auto ended = co_await (proc->wait() || stop->wait() || restart->wait(restarts_seen));
      if (ended.index() == 0) {
        const Result<int>& code = std::get<0>(ended);
        end_line = "Terminó (" + (code ? std::to_string(*code) : code.error()) + ").";
      } else {
        // A stop, or a restart asked from outside (whoever asked logged why).
        proc->terminate();
        (void)co_await proc->wait();
      }
      co_await drain(readers, timing.drain_grace);
      disk_full = readers->disk_full;
    }

    bool stopping = stop->raised();
    if_owner(*status, key, instance, [&](ServiceStatus& e) {
      // A stop that arrived while the process was ending still wins: nothing logged.
      if (end_line && !(stopping && proc)) append_line(e, *end_line);
      e.running = false;
      e.counting = false;
      e.not_answering = false;
      if (!stopping) ++e.restarts;
    });
    if (stopping) break;

    // A full disk is no fault of the process and waiting longer each time does
    // not free any room: keep the pause short, so the service is back soon after
    // the user frees space.
    bool ran_long = steady_clock::now() - started > 120 * unit;
    pause = ran_long ? 5 : disk_full ? 10 : std::min(pause * 2, 60);
    asio::steady_timer timer(ex, pause * unit);
    co_await (timer.async_wait(asio::use_awaitable) || stop->wait());
  }
  if_owner(*status, key, instance, [](ServiceStatus& e) {
    e.running = false;
    e.counting = false;
    e.not_answering = false;
  });
}

}  // namespace

struct ServiceRegistry {
  struct Entry {
    std::string fingerprint;
    std::shared_ptr<StopSignal> stop;
    std::shared_ptr<RestartSignal> restart;
  };
  std::mutex mutex;
  std::map<std::string, Entry> entries;
  // The sending side going away stops its runners too.
  ~ServiceRegistry() {
    for (auto& [key, entry] : entries) entry.stop->raise();
  }
};

Supervisor make_supervisor(asio::any_io_executor executor, SupervisorTiming timing) {
  Supervisor sup;
  sup.executor = std::move(executor);
  sup.timing = timing;
  sup.registry = std::make_shared<ServiceRegistry>();
  // What the check finds goes into the camera's log too, where the owner's
  // technical detail is; only into an entry its runner made.
  if (!timing.checks) return sup;
  std::weak_ptr<StatusMap> status = sup.status;
  sup.health = make_camera_health(sup.executor, *timing.checks, [status](const std::string& id, std::string line) {
    if (auto map = status.lock()) push_log_line_if_present(*map, "cam:" + id, std::move(line));
  });
  return sup;
}

void apply_plan(Supervisor& sup, const std::vector<PlannedService>& plan) {
  if (!sup.registry) return;
  std::lock_guard reg_lock(sup.registry->mutex);
  auto& entries = sup.registry->entries;
  auto planned = [&](const std::string& key) -> const PlannedService* {
    for (const auto& s : plan)
      if (s.key == key) return &s;
    return nullptr;
  };

  for (auto it = entries.begin(); it != entries.end();) {
    const PlannedService* p = planned(it->first);
    if (p == nullptr || p->fingerprint != it->second.fingerprint) {
      it->second.stop->raise();
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  {
    std::lock_guard st_lock(sup.status->mutex);
    std::erase_if(sup.status->entries, [&](const auto& e) { return planned(e.first) == nullptr; });
    std::erase_if(sup.status->owners, [&](const auto& e) { return planned(e.first) == nullptr; });
  }
  for (const PlannedService& s : plan) {
    if (entries.contains(s.key)) continue;
    auto strand = asio::make_strand(sup.executor);
    auto stop = std::make_shared<StopSignal>(strand);
    auto restart = std::make_shared<RestartSignal>(strand);
    entries[s.key] = ServiceRegistry::Entry{s.fingerprint, stop, restart};
    std::uint64_t instance;
    {
      std::lock_guard st_lock(sup.status->mutex);
      instance = ++sup.status->next_instance;
      sup.status->owners[s.key] = instance;
    }
    std::function<void(bool)> says;
    if (s.check && sup.health)
      says = [health = sup.health, id = s.check->id](bool counting) { camera_agent_says(*health, id, counting); };
    // A runner reports every failure in its log; an exception out of one is a bug,
    // and the service stays stopped until the next plan: say which and why.
    asio::co_spawn(strand,
                   run_service(sup.status, s.key, instance, s.build, stop, restart, sup.timing, std::move(says)),
                   [key = s.key](std::exception_ptr e) {
                     if (e)
                       log_line(kLogApp,
                                "el servicio " + key + " se detuvo por un error interno: " + exception_text(e));
                   });
  }
  if (sup.health) {
    std::vector<CameraCheckTarget> targets;
    for (const PlannedService& s : plan)
      if (s.check) targets.push_back(*s.check);
    sync_camera_checks(*sup.health, targets);
  }
}

void stop_all(Supervisor& sup) {
  if (!sup.registry) return;
  std::map<std::string, ServiceRegistry::Entry> taken;
  {
    std::lock_guard reg_lock(sup.registry->mutex);
    taken.swap(sup.registry->entries);
    for (auto& [key, entry] : taken) entry.stop->raise();
  }
  if (sup.health) stop_camera_checks(*sup.health);
}

bool restart_service(Supervisor& sup, const std::string& key, std::string line) {
  if (!sup.registry) return false;
  std::lock_guard reg_lock(sup.registry->mutex);
  auto it = sup.registry->entries.find(key);
  if (it == sup.registry->entries.end()) return false;
  push_log_line(*sup.status, key, std::move(line));
  it->second.restart->raise();
  return true;
}

void push_log_line(StatusMap& status, const std::string& key, std::string line) {
  std::lock_guard lock(status.mutex);
  append_line(status.entries[key], std::move(line));
}

bool push_log_line_if_present(StatusMap& status, const std::string& key, std::string line) {
  std::lock_guard lock(status.mutex);
  auto it = status.entries.find(key);
  if (it == status.entries.end()) return false;
  append_line(it->second, std::move(line));
  return true;
}

std::map<std::string, ServiceStatus> copy_status(StatusMap& status) {
  std::lock_guard lock(status.mutex);
  return status.entries;
}

void read_status(StatusMap& status, const std::function<void(const std::map<std::string, ServiceStatus>&)>& read) {
  std::lock_guard lock(status.mutex);
  read(status.entries);
}

bool camera_counts(const ServiceStatus& agent, const CameraHealth* check) {
  return agent.running && agent.counting && agent.waiting.empty() && !(check && check->failing());
}

}  // namespace mv
