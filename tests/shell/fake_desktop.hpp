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

class FakeDesktop final : public shell::Desktop {
 public:
  struct Timer final : shell::UiTimer {
    FakeDesktop* owner = nullptr;
    bool repeat = false;
    bool running = false;
    std::chrono::milliseconds interval{0};
    std::function<void()> fire;
    ~Timer() override { std::erase(owner->timers, this); }
    void start(std::chrono::milliseconds i) override {
      interval = i;
      running = true;
    }
    void stop() override { running = false; }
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

  void post(std::function<void()> f) override {
    if (std::this_thread::get_id() == ui) return f();
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(f));
    }
    posted.notify_all();
  }
  std::unique_ptr<shell::UiTimer> timer(bool repeat, std::function<void()> fire) override {
    auto t = std::make_unique<Timer>();
    t->owner = this;
    t->repeat = repeat;
    t->fire = std::move(fire);
    timers.push_back(t.get());
    return t;
  }
  void after(std::chrono::milliseconds delay, std::function<void()> f) override {
    delayed.emplace_back(delay, std::move(f));
  }
  Status show_tray(std::span<const shell::TrayItem> items, shell::TrayHandlers h) override {
    menu.assign(items.begin(), items.end());
    handlers = std::move(h);
    tray_shown = true;
    return {};
  }
  bool tray_in_use() const override { return tray_shown && tray_available && !tray_hidden; }
  void tray_warning(const std::string& text) override { warnings.push_back(text); }
  void hide_tray() override { tray_hidden = true; }
  void release_tray() override { tray_released = true; }
  void quit() override { ++quits; }
  void before_window_show(std::int64_t pid) override { raised.push_back(pid); }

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
