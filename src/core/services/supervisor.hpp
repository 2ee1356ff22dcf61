#pragma once
// The supervisor keeps the store's long-running processes alive from a plan:
// one counting agent per enabled camera, the panel, the import loop and the tunnel.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/cameras/camera_health.hpp"
#include "core/config/app_config.hpp"
#include "core/services/runtime_locations.hpp"

namespace mv {

inline constexpr std::size_t kServiceLogLines = 40;

// What a service waits for instead of starting: a secret it needs that the
// keyring cannot give now, because it is locked or because it does not answer.
inline constexpr const char* kWaitingKeyringLocked = "keyring_locked";
inline constexpr const char* kWaitingKeyringUnavailable = "keyring_unavailable";

struct ServiceStatus {
  bool running = false;
  std::uint32_t restarts = 0;
  std::deque<std::string> log;  // oldest first, at most kServiceLogLines
  bool needs_zones = false;
  std::string waiting;  // empty, or one of kWaiting*: not started, asked again shortly
  // A counting agent ("cam:" keys only) counts, as far as its own process tells:
  // an agent that runs counts (the panel suite promises no more than that it keeps
  // running), so this is true from every start of the process to its end, except
  // after a line of the agent saying its frames stopped, until a later line says
  // it counts again. The camera's own check (CameraHealth) can still say it does
  // not: the overview's `counting` is both together.
  bool counting = false;
  // The process runs but does not answer its health check (the panel only):
  // false at every start and end of the process.
  bool not_answering = false;
  bool operator==(const ServiceStatus&) const = default;
};

struct StatusMap {
  std::mutex mutex;
  std::map<std::string, ServiceStatus> entries;
  // Which runner instance owns each key's entry. A replaced or removed service's
  // runner may still be ending its process; its late updates are ignored.
  std::map<std::string, std::uint64_t> owners;
  std::uint64_t next_instance = 0;
};

// A launch that cannot happen yet for a reason that passes by itself (a
// password the keyring cannot give now). Nothing is started and no restart is
// counted: the runner shows why and asks the builder again a few seconds later.
struct LaunchHold {
  std::string waiting;  // the status fact, one of kWaiting*
  std::string line;     // logged once, when the wait begins or its reason changes
};

struct LaunchSpec {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // added to the app's own environment
  std::filesystem::path working_folder;
  bool needs_zones = false;
  std::optional<LaunchHold> hold;  // set: start nothing now
};

struct PlannedService {
  std::string key;
  std::string fingerprint;
  std::function<LaunchSpec()> build;  // called at every start; owns copies of what it needs
  // For a counting agent: the camera the app checks itself while the service is planned.
  std::optional<CameraCheckTarget> check = std::nullopt;
};

struct ServiceRegistry;  // key -> (fingerprint, stop signal); defined by the supervisor

// The runners' clock. The restart pauses (5, 10, 20, 40, 60 s; at most 10 s after
// a run that reported a full disk), the two-minute "ran long enough" mark and the
// wait before asking a held launch again (5 s) are counted in units of `second`;
// tests shrink it. `drain_grace` is how long the pipe readers may still run once
// the process tree is gone (a grandchild outside it can hold a pipe open for
// ever), a time of its own so a test can shorten it without the pauses.
struct SupervisorTiming {
  std::chrono::milliseconds second{1000};
  std::chrono::milliseconds drain_grace{2000};
  // The cameras' own check (camera_health.hpp). None: cameras are not checked,
  // as in tests whose cameras have made-up addresses that must never be asked.
  std::optional<CameraCheckTiming> checks = std::nullopt;
};

// The handle kept in AppState. Lock order: registry before status map.
struct Supervisor {
  boost::asio::any_io_executor executor;  // where runners and pipe readers run
  SupervisorTiming timing;
  std::shared_ptr<StatusMap> status = std::make_shared<StatusMap>();
  std::shared_ptr<ServiceRegistry> registry;
  // The cameras' own check, one per planned camera that has a check target;
  // apply_plan starts and stops the checks with the agents, stop_all stops them.
  std::shared_ptr<CameraHealthBoard> health;
};

Supervisor make_supervisor(boost::asio::any_io_executor executor, SupervisorTiming timing = {});
std::vector<PlannedService> build_plan(const RuntimeLocations& rt, const AppConfig& config);
// Stops what left the plan or changed, starts what is new (the cameras' checks
// alike); never waits for a process.
void apply_plan(Supervisor& sup, const std::vector<PlannedService>& plan);
// Tells every running service to stop and ends every camera check; does not wait.
void stop_all(Supervisor& sup);
// Ends the key's current process as if it had ended by itself: `line` goes to
// its log, a restart is counted and the runner starts it again after its usual
// pause. False when the key has no runner. Does not wait.
bool restart_service(Supervisor& sup, const std::string& key, std::string line);
// Appends to the key's log (created if missing), keeping the last 40 lines.
// Passwords inside stream addresses are masked before the line is stored.
void push_log_line(StatusMap& status, const std::string& key, std::string line);
// The same for a line about a service from outside it (a one-shot call of the
// panel suite that failed): only into an entry its runner created, so a service
// that has not reported yet does not look stopped.
bool push_log_line_if_present(StatusMap& status, const std::string& key, std::string line);
std::map<std::string, ServiceStatus> copy_status(StatusMap& status);
// Lets `read` look at the entries under the map's lock, for a reader that
// would otherwise copy every log line only to copy it again (the overview).
// Runners wait for the lock meanwhile: keep `read` short and free of waits.
void read_status(StatusMap& status, const std::function<void(const std::map<std::string, ServiceStatus>&)>& read);

// Whether a camera counts: its agent's entry says so and the app's own check of
// the camera does not say it stopped answering (nothing known yet counts as fine).
bool camera_counts(const ServiceStatus& agent, const CameraHealth* check);

}  // namespace mv
