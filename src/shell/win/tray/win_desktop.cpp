#include "win_desktop.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "core/state/app_identity.hpp"
#include "platform/windows/win_text.hpp"
#include "shell/win/app_icon.hpp"

namespace mv::shell::win {

namespace {

// Private messages of the hidden window.
constexpr UINT kPostedMessage = WM_APP + 1;  // the posted queue has something
constexpr UINT kIconMessage = WM_APP + 2;    // the notification area about our icon
constexpr UINT kIconId = 1;
// While the shell has no notification area yet (Explorer starts late at logon,
// or was restarted): look again every second, besides waiting for TaskbarCreated.
constexpr UINT_PTR kIconLookTimer = 1;
constexpr UINT kIconLookMs = 1000;
constexpr UINT kFirstCommand = 100;

std::wstring wide(std::string_view text) { return platform::win::widen(std::string(text)).value_or(std::wstring()); }

template <std::size_t N>
void copy_text(wchar_t (&to)[N], const std::wstring& from) {
  const std::size_t n = std::min(from.size(), N - 1);
  std::wmemcpy(to, from.data(), n);
  to[n] = L'\0';
}

}  // namespace

WinDesktop::WinDesktop(HINSTANCE instance) : instance_(instance) {}

WinDesktop::~WinDesktop() {
  release_tray();
  {
    std::lock_guard lock(posted_lock_);
    posted_open_ = false;
    posted_.clear();
  }
  if (hwnd_) DestroyWindow(hwnd_);
}

Status WinDesktop::create() {
  ui_thread_ = GetCurrentThreadId();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WinDesktop::window_proc;
  wc.hInstance = instance_;
  wc.lpszClassName = kTrayWindowClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("no se pudo registrar la ventana de la bandeja: " + platform::win::error_text(GetLastError()));
  // A top-level window, never shown (a tool window, so never in the taskbar or
  // Alt+Tab either): a message-only window would miss the broadcasts, and
  // TaskbarCreated is one.
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"MV Cuentra", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                          instance_, this);
  if (!hwnd_) return fail("no se pudo crear la ventana de la bandeja: " + platform::win::error_text(GetLastError()));
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // Run as administrator, the program would not hear Explorer (which runs
  // with the user's own rights) say it started again.
  if (taskbar_created_ != 0) ChangeWindowMessageFilterEx(hwnd_, taskbar_created_, MSGFLT_ALLOW, nullptr);
  return {};
}

int WinDesktop::run_loop() {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) return 1;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void WinDesktop::post(std::function<void()> f) {
  if (GetCurrentThreadId() == ui_thread_) return f();
  {
    std::lock_guard lock(posted_lock_);
    if (!posted_open_) return;
    posted_.push_back(std::move(f));
  }
  PostMessageW(hwnd_, kPostedMessage, 0, 0);
}

void WinDesktop::run_posted() {
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard lock(posted_lock_);
      if (posted_.empty()) return;
      f = std::move(posted_.front());
      posted_.pop_front();
    }
    f();
  }
}

UINT_PTR WinDesktop::new_timer_id() {
  // Ids below 1000 are the window's own.
  do {
    last_timer_id_ = last_timer_id_ < 1000 ? 1000 : last_timer_id_ + 1;
  } while (timers_.contains(last_timer_id_));
  return last_timer_id_;
}

UiTimer WinDesktop::timer(bool repeat, std::function<void()> fire) {
  const UINT_PTR id = new_timer_id();
  timers_[id] = TimerSlot{repeat, std::move(fire)};
  // The slot goes, and the timer stops, with the last copy of the record.
  std::shared_ptr<void> owner(nullptr, [this, id](void*) {
    KillTimer(hwnd_, id);
    timers_.erase(id);
  });
  return UiTimer{[this, id](std::chrono::milliseconds interval) {
                   const auto ms = std::clamp<long long>(interval.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
                   SetTimer(hwnd_, id, static_cast<UINT>(ms), nullptr);
                 },
                 [this, id] { KillTimer(hwnd_, id); }, std::move(owner)};
}

Desktop WinDesktop::seam() {
  Desktop d;
  d.post = [this](std::function<void()> f) { post(std::move(f)); };
  d.timer = [this](bool repeat, std::function<void()> fire) { return timer(repeat, std::move(fire)); };
  d.after = [this](std::chrono::milliseconds delay, std::function<void()> f) { after(delay, std::move(f)); };
  d.show_tray = [this](std::span<const TrayItem> menu, TrayHandlers handlers) {
    return show_tray(menu, std::move(handlers));
  };
  d.tray_in_use = [this] { return tray_in_use(); };
  d.tray_warning = [this](const std::string& text) { tray_warning(text); };
  d.notify = [this](const std::string& text) { return notify(text); };
  d.hide_tray = [this] { hide_tray(); };
  d.release_tray = [this] { release_tray(); };
  d.quit = [this] { quit(); };
  d.before_window_show = [this](std::int64_t pid) { before_window_show(pid); };
  return d;
}

void WinDesktop::after(std::chrono::milliseconds delay, std::function<void()> f) {
  // A one-off: its slot goes once it has fired (on_timer).
  const UINT_PTR id = new_timer_id();
  timers_[id] = TimerSlot{false, std::move(f)};
  after_ids_.insert(id);
  const auto ms = std::clamp<long long>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  SetTimer(hwnd_, id, static_cast<UINT>(ms), nullptr);
}

void WinDesktop::on_timer(UINT_PTR id) {
  if (id == kIconLookTimer) {
    if (add_icon()) KillTimer(hwnd_, kIconLookTimer);
    return;
  }
  auto it = timers_.find(id);
  if (it == timers_.end()) {
    KillTimer(hwnd_, id);
    return;
  }
  if (!it->second.repeat) KillTimer(hwnd_, id);
  // A copy: what it runs may start, stop or drop timers, this one among them.
  std::function<void()> fire = it->second.fire;
  if (after_ids_.erase(id) > 0) timers_.erase(it);
  if (fire) fire();
}

NOTIFYICONDATAW WinDesktop::icon_data() const {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd_;
  nid.uID = kIconId;
  return nid;
}

bool WinDesktop::add_icon() {
  if (!tray_wanted_) return true;
  if (icon_added_) return true;
  NOTIFYICONDATAW nid = icon_data();
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  nid.uCallbackMessage = kIconMessage;
  nid.hIcon = icon_;
  copy_text(nid.szTip, wide(kProductName));
  if (!Shell_NotifyIconW(NIM_ADD, &nid)) {
    // Left over from before Explorer restarted, or there is no notification area yet.
    if (!Shell_NotifyIconW(NIM_MODIFY, &nid)) return false;
  }
  nid.uVersion = NOTIFYICON_VERSION_4;
  version4_ = Shell_NotifyIconW(NIM_SETVERSION, &nid) != FALSE;
  icon_added_ = true;
  return true;
}

// The icon at the size the notification area draws it now (the system's DPI
// may have changed since).
void WinDesktop::refresh_icon() {
  const UINT dpi = GetDpiForWindow(hwnd_) ? GetDpiForWindow(hwnd_) : USER_DEFAULT_SCREEN_DPI;
  int size = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
  if (size <= 0) size = GetSystemMetrics(SM_CXSMICON);
  if (size <= 0) size = 16;
  HICON fresh = make_app_icon(size);
  if (!fresh) return;
  HICON old = icon_;
  icon_ = fresh;
  if (icon_added_) {
    NOTIFYICONDATAW nid = icon_data();
    nid.uFlags = NIF_ICON;
    nid.hIcon = icon_;
    Shell_NotifyIconW(NIM_MODIFY, &nid);
  }
  if (old) DestroyIcon(old);
}

Status WinDesktop::show_tray(std::span<const TrayItem> menu, TrayHandlers handlers) {
  item_ids_.clear();
  item_texts_.clear();
  for (const TrayItem& item : menu) {
    item_ids_.emplace_back(item.id);
    item_texts_.push_back(wide(item.text));
  }
  handlers_ = std::move(handlers);
  refresh_icon();
  if (!icon_) return fail("no se pudo crear el ícono de la aplicación");
  tray_wanted_ = true;
  if (!add_icon()) SetTimer(hwnd_, kIconLookTimer, kIconLookMs, nullptr);
  return {};
}

bool WinDesktop::tray_in_use() const { return tray_wanted_ && icon_added_; }

void WinDesktop::tray_warning(const std::string& text) {
  if (!tray_in_use()) return;
  NOTIFYICONDATAW nid = icon_data();
  nid.uFlags = NIF_INFO;
  copy_text(nid.szInfoTitle, wide(kProductName));
  copy_text(nid.szInfo, wide(text));
  nid.dwInfoFlags = NIIF_WARNING;
  Shell_NotifyIconW(NIM_MODIFY, &nid);
}

bool WinDesktop::notify(const std::string& text) {
  if (!tray_in_use()) return false;
  NOTIFYICONDATAW nid = icon_data();
  nid.uFlags = NIF_INFO;
  copy_text(nid.szInfoTitle, wide(kProductName));
  copy_text(nid.szInfo, wide(text));
  nid.dwInfoFlags = NIIF_INFO;
  return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

void WinDesktop::hide_tray() {
  tray_wanted_ = false;
  if (hwnd_) KillTimer(hwnd_, kIconLookTimer);
  if (!icon_added_) return;
  NOTIFYICONDATAW nid = icon_data();
  Shell_NotifyIconW(NIM_DELETE, &nid);
  icon_added_ = false;
}

void WinDesktop::release_tray() {
  hide_tray();
  if (icon_) DestroyIcon(icon_);
  icon_ = nullptr;
  handlers_ = {};
}

void WinDesktop::quit() { PostQuitMessage(0); }

void WinDesktop::before_window_show(std::int64_t pid) {
  // Windows lets only the program the user is working with raise a window. Right
  // after a click on our icon or a hand-over that program is this one: the right
  // is passed on to the window process, which raises its own window. Refused
  // when this process has no such right itself, which only costs a flashing
  // taskbar button.
  if (pid > 0) AllowSetForegroundWindow(static_cast<DWORD>(pid));
}

void WinDesktop::show_menu(POINT at) {
  if (in_menu_ || item_ids_.empty()) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (std::size_t i = 0; i < item_texts_.size(); ++i)
    AppendMenuW(menu, MF_STRING, kFirstCommand + static_cast<UINT>(i), item_texts_[i].c_str());
  // Open away from the edge the notification area sits on: up from a taskbar
  // at the bottom, down from one at the top, and the same sideways.
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &info)) {
    const RECT& m = info.rcMonitor;
    flags |= at.y > (m.top + m.bottom) / 2 ? TPM_BOTTOMALIGN : TPM_TOPALIGN;
    flags |= at.x > (m.left + m.right) / 2 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  }
  // The menu closes when the user clicks elsewhere only if our window is the
  // foreground one; the empty message after it is the documented companion.
  SetForegroundWindow(hwnd_);
  in_menu_ = true;
  const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(menu, flags, at.x, at.y, hwnd_, nullptr));
  in_menu_ = false;
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen >= kFirstCommand && chosen < kFirstCommand + item_ids_.size()) {
    if (handlers_.item) handlers_.item(item_ids_[chosen - kFirstCommand]);
  } else if (version4_ && icon_added_) {
    // Dismissed (Esc): the keyboard goes back to the notification area.
    NOTIFYICONDATAW nid = icon_data();
    Shell_NotifyIconW(NIM_SETFOCUS, &nid);
  }
}

void WinDesktop::icon_event(UINT event, POINT at) {
  if (version4_) {
    switch (event) {
      case NIN_SELECT:     // a left click, on release
      case NIN_KEYSELECT:  // Enter or Space on the focused icon
        if (handlers_.activated && !in_menu_) handlers_.activated();
        return;
      case WM_CONTEXTMENU:  // a right click, Shift+F10 or the menu key
        show_menu(at);
        return;
      case NIN_BALLOONUSERCLICK:  // the owner clicked our balloon
        if (handlers_.message_clicked) handlers_.message_clicked();
        return;
      default: return;
    }
  }
  // An older notification area: plain mouse messages, the cursor as the place.
  if (event == NIN_BALLOONUSERCLICK) {
    if (handlers_.message_clicked) handlers_.message_clicked();
  } else if (event == WM_LBUTTONUP) {
    if (handlers_.activated && !in_menu_) handlers_.activated();
  } else if (event == WM_RBUTTONUP || event == WM_CONTEXTMENU) {
    POINT cursor{};
    GetCursorPos(&cursor);
    show_menu(cursor);
  }
}

LRESULT CALLBACK WinDesktop::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<WinDesktop*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<WinDesktop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wparam, lparam);
  return self->handle(msg, wparam, lparam);
}

LRESULT WinDesktop::handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (taskbar_created_ != 0 && msg == taskbar_created_) {
    // Explorer started (again): its notification area knows nothing of us.
    icon_added_ = false;
    refresh_icon();
    if (!add_icon()) SetTimer(hwnd_, kIconLookTimer, kIconLookMs, nullptr);
    return 0;
  }
  switch (msg) {
    case kPostedMessage: run_posted(); return 0;
    case WM_TIMER: on_timer(static_cast<UINT_PTR>(wparam)); return 0;
    case kIconMessage: {
      // Version 4: the event in the low word of lParam, the place in wParam.
      const UINT event = version4_ ? LOWORD(lparam) : static_cast<UINT>(lparam);
      POINT at{static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))};
      icon_event(event, at);
      return 0;
    }
    case WM_DPICHANGED:
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
      if (tray_wanted_) refresh_icon();
      break;
    case WM_CLOSE:
      // Never destroyed by a close: it asks the app to end, as the tray's quit item.
      if (on_close) on_close();
      return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wparam && on_session_end) on_session_end();
      return 0;
    case WM_DESTROY: {
      std::lock_guard lock(posted_lock_);
      posted_open_ = false;
      posted_.clear();
      break;
    }
    default: break;
  }
  return DefWindowProcW(hwnd_, msg, wparam, lparam);
}

}  // namespace mv::shell::win
