#pragma once
// Whether the window process still answers, and how soon one that failed while
// the user was looking at it comes back. Plain clock arithmetic over what the
// tray app reports, no toolkit: the app asks, this decides.
#include <chrono>
#include <cstdint>
#include <functional>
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
  // How many in a row ended by themselves within kStartLife of their start.
  int start_deaths = 0;
};

// A window that ends by itself this soon after its start died starting: a
// display it cannot work with (a Wayland compositor without a keyboard seat
// crashes Qt's Wayland plugin as soon as a field takes focus) rather than bad luck.
inline constexpr std::chrono::seconds kStartLife{60};

// What the session offers the window process.
struct DisplayFacts {
  bool wayland = false;  // the window would run on Wayland
  bool x11 = false;      // an X11 display (XWayland) is there to fall back to
};
// From an environment getter (std::getenv): QT_QPA_PLATFORM as chosen, else the
// session's XDG_SESSION_TYPE or WAYLAND_DISPLAY; DISPLAY for X11.
DisplayFacts display_facts(const std::function<const char*(const char*)>& env);

// A window process ended at `now`: `by_itself` when nobody asked it to end (it
// crashed), false when it was ended (released, replaced for hanging). Answers
// whether to start the next ones on X11 instead: true once it died starting
// twice in a row while on Wayland and X11 is there.
bool window_needs_x11(WindowWatch& w, WatchClock::time_point now, bool by_itself, const DisplayFacts& display);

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
