#pragma once
// The seam between the shell's decisions (app_shell.hpp, toolkit-free, shared
// by both desktops) and a desktop's own half: the Linux app's Qt, the Windows
// app's Win32. A desktop offers a UI thread with its event loop, timers on it,
// a tray icon with a menu and an end of the loop; the shared part decides when
// each is used. No toolkit type crosses this seam.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mv::shell {

// A timer whose callback runs on the UI thread. Created, started and stopped on it.
class UiTimer {
 public:
  virtual ~UiTimer() = default;
  // (Re)starts it: the first time-out comes `interval` from now.
  virtual void start(std::chrono::milliseconds interval) = 0;
  virtual void stop() = 0;
};

// One entry of the tray's menu: its id (what the item does) and its text.
struct TrayItem {
  std::string_view id;
  std::string_view text;
};

struct TrayHandlers {
  std::function<void(std::string_view id)> item;  // a menu item was chosen
  std::function<void()> activated;                // the icon itself: a left click, on release
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Runs f on the UI thread: at once when called there, queued otherwise.
  // Callable from any thread.
  virtual void post(std::function<void()> f) = 0;
  // A timer that fires once per start (`repeat` false) or every interval until stopped.
  virtual std::unique_ptr<UiTimer> timer(bool repeat, std::function<void()> fire) = 0;
  // Runs f on the UI thread once, `delay` from now.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> f) = 0;

  // Shows the tray icon (the application's icon, the product's name as its
  // tooltip) with exactly these items in this order. On a desktop that has no
  // tray yet, succeeds and adds the icon once one appears. Fails only when the
  // icon itself cannot be made.
  virtual Status show_tray(std::span<const TrayItem> menu, TrayHandlers handlers) = 0;
  // True while the icon sits in a live tray: only then can a hidden window be found again.
  virtual bool tray_in_use() const = 0;
  // A short warning beside the icon (nothing when there is no icon).
  virtual void tray_warning(const std::string& text) = 0;
  // Takes the icon away at once (on quit) and, in release_tray, for good.
  virtual void hide_tray() = 0;
  virtual void release_tray() = 0;

  // Ends the event loop with code 0; the caller then tears down.
  virtual void quit() = 0;
  // The window process `pid` is about to be told to come to the front: a desktop
  // that lets only the foreground program raise windows passes its right on.
  virtual void before_window_show(std::int64_t /*pid*/) {}
};

}  // namespace mv::shell
