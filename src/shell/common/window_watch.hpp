#pragma once
// Whether the window process still answers, and how soon one that failed while
// the user was looking at it comes back. Plain clock arithmetic over what the
// tray app reports, no toolkit: the app asks, this decides.
#include <chrono>
#include <cstdint>
#include <optional>

namespace mv::shell {

using WatchClock = std::chrono::steady_clock;

// How often a live window is asked for a sign of life.
inline constexpr std::chrono::milliseconds kPingInterval{2000};

// How patient the watch is. The defaults are the app's; a test that stops a
// window on purpose shortens them (window_watch_limits()).
struct WatchLimits {
  std::chrono::milliseconds ping_interval = kPingInterval;
  // A running window answers at once; this leaves room for a machine that is
  // swapping or a page that keeps the engine busy for a moment.
  std::chrono::milliseconds answer_limit{8000};
  // The window builds its web engine before it reads anything: a cold start on
  // a loaded machine can take well over ten seconds.
  std::chrono::milliseconds first_answer_limit{45000};
};

// The defaults, or the three periods in milliseconds given as
// MV_WINDOW_WATCH_MS="ping,answer,first answer" (each 100 ms to one hour; read
// once, at start; anything else keeps the defaults).
WatchLimits window_watch_limits(const char* setting);

struct WindowWatch {
  WatchLimits limits;
  // The window process now running.
  WatchClock::time_point started{};
  bool answered = false;          // it has answered once: its event loop runs
  std::uint64_t waiting_for = 0;  // the ping it has not answered yet; 0: none is out
  WatchClock::time_point asked{};
  std::uint64_t last_id = 0;
  // Across windows: how many in a row ended badly (crashed, or stopped answering)
  // before they had lived long enough to count as healthy.
  int failures = 0;
};

// A new window process has started.
void watch_started(WindowWatch& w, WatchClock::time_point now);

struct WatchStep {
  std::uint64_t ping = 0;  // nonzero: send a ping with this id
  bool hung = false;       // it has not answered in time: replace it
};
// Called every limits.ping_interval while a window process runs.
WatchStep watch_tick(WindowWatch& w, WatchClock::time_point now);
// The window answered ping `id`.
void watch_answered(WindowWatch& w, std::uint64_t id);

// The window the user was looking at ended badly at `now`: how long to wait
// before starting it again, or nothing when it died too young to be started
// again by itself (the user's next request starts one at once). The pause grows
// with every failure in a row, so a window that keeps dying is not started over
// and over.
std::optional<std::chrono::milliseconds> restart_pause(WindowWatch& w, WatchClock::time_point now);

}  // namespace mv::shell
