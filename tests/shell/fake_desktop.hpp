#pragma once
// A desktop for the shell's decisions without any GUI: the test's own thread
// is the UI thread, work posted from elsewhere waits until the test pumps it,
// timers and delayed work fire when the test says so, and the tray is a list.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/common/desktop.hpp"

namespace mv::test {

struct FakeDesktop {
  struct Timer {
    FakeDesktop* owner = nullptr;
    bool repeat = false;
    bool running = false;
    std::chrono::milliseconds interval{0};
    std::function<void()> fire;
    ~Timer() { std::erase(owner->timers, this); }
    // As its time-out would.
    void elapse() {
      if (!running) return;
      if (!repeat) running = false;
      fire();
    }
  };

  std::thread::id ui = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> queue;
  std::vector<Timer*> timers;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed;

  bool tray_available = true;  // the desktop has a tray to put the icon in
  bool tray_shown = false;
  bool tray_hidden = false;
  bool tray_released = false;
  std::vector<shell::TrayItem> menu;
  shell::TrayHandlers handlers;
  std::vector<std::string> warnings;
  int quits = 0;
  std::vector<std::int64_t> raised;  // before_window_show

  bool tray_in_use() const { return tray_shown && tray_available && !tray_hidden; }

  // The seam the shell is given, on this desktop.
  shell::Desktop seam() {
    shell::Desktop d;
    d.post = [this](std::function<void()> f) {
      if (std::this_thread::get_id() == ui) return f();
      {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(f));
      }
      posted.notify_all();
    };
    d.timer = [this](bool repeat, std::function<void()> fire) {
      auto t = std::make_shared<Timer>();
      t->owner = this;
      t->repeat = repeat;
      t->fire = std::move(fire);
      timers.push_back(t.get());
      Timer* raw = t.get();
      return shell::UiTimer{[raw](std::chrono::milliseconds i) {
                              raw->interval = i;
                              raw->running = true;
                            },
                            [raw] { raw->running = false; }, t};
    };
    d.after = [this](std::chrono::milliseconds delay, std::function<void()> f) {
      delayed.emplace_back(delay, std::move(f));
    };
    d.show_tray = [this](std::span<const shell::TrayItem> items, shell::TrayHandlers h) -> Status {
      menu.assign(items.begin(), items.end());
      handlers = std::move(h);
      tray_shown = true;
      return {};
    };
    d.tray_in_use = [this] { return tray_in_use(); };
    d.tray_warning = [this](const std::string& text) { warnings.push_back(text); };
    d.hide_tray = [this] { tray_hidden = true; };
    d.release_tray = [this] { tray_released = true; };
    d.quit = [this] { ++quits; };
    d.before_window_show = [this](std::int64_t pid) { raised.push_back(pid); };
    return d;
  }

  // Runs what other threads posted until `done` holds; false when `limit` passed first.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::function<void()> f;
      {
        // In short slices: `done` may look at what other processes wrote.
        std::unique_lock lock(mutex);
        if (!posted.wait_for(lock, std::chrono::milliseconds(10), [this] { return !queue.empty(); })) continue;
        f = std::move(queue.front());
        queue.pop_front();
      }
      f();
    }
  }
  // Runs what is posted for a while, whatever it is.
  void pump_for(std::chrono::milliseconds span) {
    pump_until([] { return false; }, span);
  }
  // Fires every delayed piece of work that is due after `delay` or less.
  void run_delayed(std::chrono::milliseconds delay) {
    auto due = std::move(delayed);
    delayed.clear();
    for (auto& [d, f] : due) {
      if (d <= delay) f();
      else delayed.emplace_back(d, std::move(f));
    }
  }
};

}  // namespace mv::test
