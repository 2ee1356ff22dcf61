#pragma once
// The seam between the shell's decisions (app_shell.hpp, toolkit-free, shared
// by both desktops) and a desktop's own half: the Linux app's Qt, the Windows
// app's Win32. A desktop offers a UI thread with its event loop, timers on it,
// a tray icon with a menu and an end of the loop; the shared part decides when
// each is used. No toolkit type crosses this seam: a desktop fills this record
// with its own functions.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mv::shell {

// A timer whose callback runs on the UI thread, used from the UI thread only.
// The desktop's own timer lives as long as `owner`: dropping the record stops it.
struct UiTimer {
  // (Re)starts it: the first time-out comes `interval` from now.
  std::function<void(std::chrono::milliseconds interval)> start;
  std::function<void()> stop;
  std::shared_ptr<void> owner;
};

// One entry of the tray's menu: its id (what the item does) and its text.
struct TrayItem {
  std::string_view id;
  std::string_view text;
};

struct TrayHandlers {
  std::function<void(std::string_view id)> item;  // a menu item was chosen
  std::function<void()> activated;                // the icon itself: a left click, on release
  std::function<void()> message_clicked;          // the owner clicked a message shown beside the icon
};

struct Desktop {
  // Runs f on the UI thread: at once when called there, queued otherwise.
  // Callable from any thread.
  std::function<void(std::function<void()> f)> post;
  // A timer that fires once per start (`repeat` false) or every interval until stopped.
  std::function<UiTimer(bool repeat, std::function<void()> fire)> timer;
  // Runs f on the UI thread once, `delay` from now.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> f)> after;

  // Shows the tray icon (the application's icon, the product's name as its
  // tooltip) with exactly these items in this order. On a desktop that has no
  // tray yet, succeeds and adds the icon once one appears. Fails only when the
  // icon itself cannot be made.
  std::function<Status(std::span<const TrayItem> menu, TrayHandlers handlers)> show_tray;
  // True while the icon sits in a live tray: only then can a hidden window be found again.
  std::function<bool()> tray_in_use;
  // A short warning beside the icon (nothing when there is no icon).
  std::function<void(const std::string& text)> tray_warning;
  // A message for the owner beside the icon (Linux: the tray's message; Windows:
  // the notification area's balloon); a click on it reaches `message_clicked`.
  // False when there is no icon in a live tray to show it from.
  std::function<bool(const std::string& text)> notify;
  // Takes the icon away at once (on quit) and, in release_tray, for good.
  std::function<void()> hide_tray;
  std::function<void()> release_tray;

  // Ends the event loop with code 0; the caller then tears down.
  std::function<void()> quit;
  // Optional: the window process `pid` is about to be told to come to the
  // front, and a desktop that lets only the foreground program raise windows
  // passes its right on.
  std::function<void(std::int64_t pid)> before_window_show;
};

}  // namespace mv::shell
