// When the app gives its window process up as hung, and how often it starts
// again one that keeps failing while the user looks at it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <vector>

#include "shell/common/window_watch.hpp"

using namespace mv::shell;
using namespace std::chrono_literals;

namespace {

const WatchClock::time_point t0 = WatchClock::time_point() + 1000h;

TEST(WindowWatch, AWindowThatAnswersIsKeptAndOneThatStopsIsGivenUpAfterTheLimit) {
  WindowWatch w;
  watch_started(w, t0);
  WatchStep first = watch_tick(w, t0 + 2s);
  ASSERT_NE(first.ping, 0u);
  EXPECT_FALSE(first.hung);
  watch_answered(w, first.ping);
  // Answered every time: never hung, a new ping each tick.
  auto now = t0 + 2s;
  for (int i = 0; i < 50; ++i) {
    now += kPingInterval;
    WatchStep step = watch_tick(w, now);
    ASSERT_NE(step.ping, 0u);
    ASSERT_FALSE(step.hung);
    watch_answered(w, step.ping);
  }
  // Then it stops answering: one ping goes out and is waited for, no more.
  const auto asked = now + kPingInterval;
  ASSERT_NE(watch_tick(w, asked).ping, 0u);
  WatchStep waiting = watch_tick(w, asked + 7900ms);
  EXPECT_EQ(waiting.ping, 0u);
  EXPECT_FALSE(waiting.hung);
  EXPECT_TRUE(watch_tick(w, asked + 8s).hung);
}

TEST(WindowWatch, AStartingWindowGetsLongerForItsFirstAnswerAndOnlyTheAwaitedPingCounts) {
  WindowWatch w;
  watch_started(w, t0);
  const auto ping = watch_tick(w, t0).ping;
  EXPECT_FALSE(watch_tick(w, t0 + 30s).hung) << "the web engine may still be starting";
  watch_answered(w, ping + 7);  // no such ping
  watch_answered(w, 0);
  EXPECT_TRUE(watch_tick(w, t0 + 45s).hung);

  // The next window starts afresh; an answer from the old one's last ping does not count.
  watch_started(w, t0 + 50s);
  const auto fresh = watch_tick(w, t0 + 50s).ping;
  EXPECT_NE(fresh, ping);
  watch_answered(w, ping);
  EXPECT_FALSE(watch_tick(w, t0 + 60s).hung);
  watch_answered(w, fresh);
  EXPECT_NE(watch_tick(w, t0 + 62s).ping, 0u);
}

// A window that dies (or hangs) 7 s after every start, with the user looking:
// started again at once the first time, then after longer and longer pauses.
TEST(WindowWatch, AWindowThatKeepsFailingComesBackLessAndLessOften) {
  WindowWatch w;
  auto now = t0;
  std::vector<long long> pauses;
  int restarts_in_first_minute = 0;
  for (int i = 0; i < 10; ++i) {
    watch_started(w, now);
    now += 7s;
    auto pause = restart_pause(w, now);
    ASSERT_TRUE(pause);
    pauses.push_back(pause->count());
    now += *pause;
    if (now - t0 < 60s) ++restarts_in_first_minute;
  }
  EXPECT_EQ(pauses, (std::vector<long long>{0, 5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000, 300000}));
  EXPECT_LE(restarts_in_first_minute, 4);

  // One that then runs fine for a good while is started again at once when it fails.
  watch_started(w, now);
  now += 10min;
  EXPECT_EQ(restart_pause(w, now), 0ms);
}

TEST(WindowWatch, AWindowThatDiesAsItStartsIsLeftForTheUsersNextRequest) {
  WindowWatch w;
  watch_started(w, t0);
  EXPECT_EQ(restart_pause(w, t0 + 2s), std::nullopt);
}

TEST(WindowWatch, TheSessionsDisplaysAreReadAsQtWouldChooseThem) {
  struct Case {
    std::map<std::string, std::string> env;
    bool wayland, x11;
  };
  const Case cases[] = {
      {{}, false, false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true, false},
      {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, true, true},
      {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false, true},
      // A platform asked for wins over the session's.
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb"}}, false, true},
      {{{"QT_QPA_PLATFORM", "wayland-egl"}}, true, false},
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}}, false, false},
  };
  for (const Case& c : cases) {
    DisplayFacts d = display_facts([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(d.wayland, c.wayland) << c.env.size();
    EXPECT_EQ(d.x11, c.x11) << c.env.size();
  }
}

TEST(WindowWatch, TwoDeathsAtStartInARowOnWaylandWithX11ThereMoveTheWindowToX11) {
  const DisplayFacts both{true, true}, wayland_only{true, false}, x11_only{false, true};
  struct End {
    std::chrono::seconds lived;
    bool by_itself;
  };
  struct Case {
    const char* name;
    DisplayFacts display;
    std::vector<End> ends;
    bool x11;  // after the last end
  };
  const Case cases[] = {
      {"one death at start", both, {{3s, true}}, false},
      {"two deaths at start", both, {{3s, true}, {20s, true}}, true},
      {"just inside the start", both, {{59s, true}, {59s, true}}, true},
      {"a long life in between starts the count again", both, {{3s, true}, {61s, true}, {3s, true}}, false},
      {"a window ended by the app (hung, released) is no death", both, {{3s, true}, {3s, false}, {3s, true}}, false},
      {"no X11 to go to", wayland_only, {{3s, true}, {3s, true}}, false},
      {"not on Wayland", x11_only, {{3s, true}, {3s, true}}, false},
  };
  for (const Case& c : cases) {
    WindowWatch w;
    bool x11 = false;
    WatchClock::time_point now = t0;
    for (const End& e : c.ends) {
      watch_started(w, now);
      now += e.lived;
      x11 = window_needs_x11(w, now, e.by_itself, c.display);
    }
    EXPECT_EQ(x11, c.x11) << c.name;
  }
}

// The periods a test may shorten: the defaults stay the app's unless all three
// are given, and the watch keeps to the ones it was given.
TEST(WindowWatch, ShortenedLimitsAreTakenOnlyWhenWellFormedAndThenKept) {
  struct Case {
    const char* setting;
    long long ping, answer, first;
  };
  const Case cases[] = {
      {nullptr, 2000, 8000, 45000},
      {"", 2000, 8000, 45000},
      {"500,2000,9000", 500, 2000, 9000},
      {"500,2000", 2000, 8000, 45000},
      {"500,2000,9000,1", 2000, 8000, 45000},
      {"500,2000,9000x", 2000, 8000, 45000},
      {"50,2000,9000", 2000, 8000, 45000},
      {"500,-2000,9000", 2000, 8000, 45000},
      {"500,2000,99999999", 2000, 8000, 45000},
      {"a,b,c", 2000, 8000, 45000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(none)");
    const WatchLimits l = window_watch_limits(c.setting);
    EXPECT_EQ(l.ping_interval.count(), c.ping);
    EXPECT_EQ(l.answer_limit.count(), c.answer);
    EXPECT_EQ(l.first_answer_limit.count(), c.first);
  }

  WindowWatch w;
  w.limits = window_watch_limits("500,2000,9000");
  watch_started(w, t0);
  const auto first = watch_tick(w, t0 + 500ms).ping;
  EXPECT_FALSE(watch_tick(w, t0 + 8900ms).hung);
  watch_answered(w, first);
  const auto asked = t0 + 9s;
  ASSERT_NE(watch_tick(w, asked).ping, 0u);
  EXPECT_FALSE(watch_tick(w, asked + 1900ms).hung);
  EXPECT_TRUE(watch_tick(w, asked + 2s).hung);

  WindowWatch starting;
  starting.limits = window_watch_limits("500,2000,9000");
  watch_started(starting, t0);
  ASSERT_NE(watch_tick(starting, t0).ping, 0u);
  EXPECT_TRUE(watch_tick(starting, t0 + 9s).hung);
}

}  // namespace
