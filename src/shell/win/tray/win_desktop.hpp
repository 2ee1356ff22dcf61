#pragma once
// The Windows app's half of the shell's seam (shell/common/desktop.hpp), on
// plain Win32: one hidden top-level window owns the UI thread's message loop,
// the timers (SetTimer), the work posted from other threads (a queue and a
// private message) and the notification-area icon (Shell_NotifyIconW, version
// 4: a left click arrives as NIN_SELECT, the menu key or a right click as
// WM_CONTEXTMENU). It is never shown: it is what Explorer, the session's end
// and a polite "close" (WM_CLOSE, as taskkill without /F or an installer sends)
// talk to. Its class name is kTrayWindowClass.
#include <windows.h>

#include <shellapi.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/common/desktop.hpp"

namespace mv::shell::win {

inline constexpr wchar_t kTrayWindowClass[] = L"MvCuentraTray";

class WinDesktop {
 public:
  explicit WinDesktop(HINSTANCE instance);
  ~WinDesktop();
  WinDesktop(const WinDesktop&) = delete;
  WinDesktop& operator=(const WinDesktop&) = delete;

  // Creates the hidden window; call on the thread that will run the loop.
  Status create();
  // Runs the message loop until quit(); returns its code.
  int run_loop();

  // A polite request to end (WM_CLOSE): the tray's quit item, in effect.
  std::function<void()> on_close;
  // The session is ending (WM_ENDSESSION): the process is ended as soon as this
  // returns, so it must finish everything itself.
  std::function<void()> on_session_end;

  // The seam the shell is given, on this desktop (which must outlive its use).
  Desktop seam();

  void post(std::function<void()> f);
  UiTimer timer(bool repeat, std::function<void()> fire);
  void after(std::chrono::milliseconds delay, std::function<void()> f);
  Status show_tray(std::span<const TrayItem> menu, TrayHandlers handlers);
  bool tray_in_use() const;
  void tray_warning(const std::string& text);
  bool notify(const std::string& text);
  void hide_tray();
  void release_tray();
  void quit();
  void before_window_show(std::int64_t pid);

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam);
  void run_posted();
  void on_timer(UINT_PTR id);
  UINT_PTR new_timer_id();
  bool add_icon();
  void refresh_icon();
  void icon_event(UINT event, POINT at);
  void show_menu(POINT at);
  NOTIFYICONDATAW icon_data() const;

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  DWORD ui_thread_ = 0;
  UINT taskbar_created_ = 0;

  std::mutex posted_lock_;
  std::deque<std::function<void()>> posted_;  // under posted_lock_
  bool posted_open_ = true;                   // under posted_lock_: false once the window is gone

  struct TimerSlot {
    bool repeat = false;
    std::function<void()> fire;
  };
  std::map<UINT_PTR, TimerSlot> timers_;
  std::set<UINT_PTR> after_ids_;  // the one-offs of after(), dropped once fired
  UINT_PTR last_timer_id_ = 0;

  std::vector<std::wstring> item_texts_;
  std::vector<std::string> item_ids_;
  TrayHandlers handlers_;
  HICON icon_ = nullptr;
  bool tray_wanted_ = false;  // show_tray was called and the icon was not taken away
  bool icon_added_ = false;   // the shell holds our icon now
  bool version4_ = false;
  bool in_menu_ = false;
};

}  // namespace mv::shell::win
