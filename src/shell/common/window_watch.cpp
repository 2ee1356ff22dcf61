/*
 * Judges a window process purely from the times the caller passes in: whether it hangs, how long
 * to wait before a restart, and whether to move to X11. One WindowWatch carries the state:
 * watch_started resets the ping part for each process, then watch_tick and watch_answered take
 * turns on it. restart_pause and window_needs_x11 measure from the start time, so they must run
 * before the next watch_started.
 */
#include "window_watch.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace mv::shell {

namespace {

using namespace std::chrono_literals;

// Dead before this, a window cannot start at all: starting it again by itself
// would only repeat that.
constexpr auto kLifeForRestart = 5s;
// Alive this long, a window was fine: what went wrong before it no longer counts.
constexpr auto kHealthyLife = 120s;
constexpr std::chrono::milliseconds kFirstPause = 5s;
constexpr std::chrono::milliseconds kLongestPause = 300s;

}  // namespace

WatchLimits window_watch_limits(const char* setting) {
  const WatchLimits defaults;
  if (setting == nullptr || *setting == '\0') return defaults;
  long ms[3] = {};
  const char* at = setting;
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    ms[i] = std::strtol(at, &end, 10);
    // A number too big for long comes back from strtol as LONG_MAX, so it fails the range check
    // too.
    if (end == at || ms[i] < 100 || ms[i] > 3600L * 1000) return defaults;
    if (*end != (i < 2 ? ',' : '\0')) return defaults;
    at = end + 1;
  }
  return {std::chrono::milliseconds(ms[0]), std::chrono::milliseconds(ms[1]), std::chrono::milliseconds(ms[2])};
}

void watch_started(WindowWatch& w, WatchClock::time_point now) {
  w.started = now;
  w.answered = false;
  // last_id runs on across windows, so a late answer to the previous process's ping cannot match a
  // new one.
  w.waiting_for = 0;
  w.asked = now;
}

WatchStep watch_tick(WindowWatch& w, WatchClock::time_point now) {
  if (w.waiting_for != 0) {
    // Until its first answer a window is timed from its start, afterwards from the ping still out.
    const bool late = w.answered ? now - w.asked >= w.limits.answer_limit
                                 : now - w.started >= w.limits.first_answer_limit;
    return {0, late};
  }
  w.waiting_for = ++w.last_id;
  w.asked = now;
  return {w.waiting_for, false};
}

void watch_answered(WindowWatch& w, std::uint64_t id) {
  if (id == 0 || id != w.waiting_for) return;
  w.waiting_for = 0;
  w.answered = true;
}

std::optional<std::chrono::milliseconds> restart_pause(WindowWatch& w, WatchClock::time_point now) {
  const auto lived = now - w.started;
  if (lived >= kHealthyLife) w.failures = 0;
  // Counted before the early return, so a death within 5 s still lengthens a later pause.
  ++w.failures;
  if (lived < kLifeForRestart) return std::nullopt;
  if (w.failures == 1) return std::chrono::milliseconds(0);  // the user was looking at it
  std::chrono::milliseconds pause = kFirstPause;
  // Failures 2, 3 and 4 give 5, 10 and 20 s; at 8 the doubling reaches 320 s and is cut to 300 s.
  for (int i = 2; i < w.failures && pause < kLongestPause; ++i) pause *= 2;
  return std::min(pause, kLongestPause);
}

DisplayFacts display_facts(const std::function<const char*(const char*)>& env) {
  auto text = [&](const char* name) {
    const char* v = env(name);
    return std::string_view(v ? v : "");
  };
  DisplayFacts d;
  const std::string_view chosen = text("QT_QPA_PLATFORM");
  d.wayland = !chosen.empty() ? chosen.starts_with("wayland")
                              : text("XDG_SESSION_TYPE") == "wayland" || !text("WAYLAND_DISPLAY").empty();
  d.x11 = !text("DISPLAY").empty();
  return d;
}

bool window_needs_x11(WindowWatch& w, WatchClock::time_point now, bool by_itself, const DisplayFacts& display) {
  // A requested end, or a life of 60 s or more, breaks the row.
  if (by_itself && now - w.started < kStartLife) ++w.start_deaths;
  else w.start_deaths = 0;
  return display.wayland && display.x11 && w.start_deaths >= 2;
}

}  // namespace mv::shell
