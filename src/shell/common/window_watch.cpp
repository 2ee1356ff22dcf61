#include "window_watch.hpp"

#include <algorithm>
#include <string_view>

namespace mv::shell {

namespace {

using namespace std::chrono_literals;

// A running window answers at once; this leaves room for a machine that is
// swapping or a page that keeps the engine busy for a moment.
constexpr auto kAnswerLimit = 8s;
// The window builds its web engine before it reads anything: a cold start on a
// loaded machine can take well over ten seconds.
constexpr auto kFirstAnswerLimit = 45s;
// Dead before this, a window cannot start at all: starting it again by itself
// would only repeat that.
constexpr auto kLifeForRestart = 5s;
// Alive this long, a window was fine: what went wrong before it no longer counts.
constexpr auto kHealthyLife = 120s;
constexpr std::chrono::milliseconds kFirstPause = 5s;
constexpr std::chrono::milliseconds kLongestPause = 300s;

}  // namespace

void watch_started(WindowWatch& w, WatchClock::time_point now) {
  w.started = now;
  w.answered = false;
  w.waiting_for = 0;
  w.asked = now;
}

WatchStep watch_tick(WindowWatch& w, WatchClock::time_point now) {
  if (w.waiting_for != 0) {
    const bool late = w.answered ? now - w.asked >= kAnswerLimit : now - w.started >= kFirstAnswerLimit;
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
  ++w.failures;
  if (lived < kLifeForRestart) return std::nullopt;
  if (w.failures == 1) return std::chrono::milliseconds(0);  // the user was looking at it
  std::chrono::milliseconds pause = kFirstPause;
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
  if (by_itself && now - w.started < kStartLife) ++w.start_deaths;
  else w.start_deaths = 0;
  return display.wayland && display.x11 && w.start_deaths >= 2;
}

}  // namespace mv::shell
