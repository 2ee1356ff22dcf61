// The native window: created hidden, sized per monitor DPI, remembered between
// runs, and closing it only asks the app what to do.
#include <windows.h>

#include <shellscalingapi.h>

#include <algorithm>
#include <optional>

#include "core/util/file_io.hpp"
#include "platform/windows/win_text.hpp"
#include "saved_geometry.hpp"
#include "shell/win/app_icon.hpp"
#include "window_process.hpp"

namespace mv::shell::win {

namespace {

constexpr wchar_t kClassName[] = L"MvCuentraWindow";
constexpr wchar_t kDefaultTitle[] = L"MV Cuentra · Configuración";
// Logical pixels (96 per inch).
constexpr int kWidth = 1040, kHeight = 720, kMinWidth = 720, kMinHeight = 520;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
// Behind the client pages until they paint: their own night blue, not a white flash.
constexpr COLORREF kPageColor = RGB(0x0c, 0x1a, 0x33);

UINT dpi_of(HWND hwnd) {
  const UINT dpi = GetDpiForWindow(hwnd);
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

int to_physical(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }
int to_logical(int physical, UINT dpi) { return MulDiv(physical, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi)); }

// The frame (window rectangle) size around a client area, in physical pixels.
SIZE frame_for_client(int width, int height, UINT dpi) {
  RECT r{0, 0, width, height};
  AdjustWindowRectExForDpi(&r, kStyle, FALSE, kExStyle, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

// Window placements are in workspace coordinates: the screen's, shifted by
// where the primary monitor's work area starts (a taskbar at the top or left).
POINT workspace_offset() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!GetMonitorInfoW(primary, &info)) return {0, 0};
  return {info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

// The monitor showing most of the rectangle (in workspace coordinates), or
// nothing when none does (monitors come and go).
HMONITOR monitor_showing(const RECT& workspace_rect, DWORD fallback) {
  const POINT offset = workspace_offset();
  RECT screen = workspace_rect;
  OffsetRect(&screen, offset.x, offset.y);
  return MonitorFromRect(&screen, fallback);
}

UINT dpi_of_monitor(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return USER_DEFAULT_SCREEN_DPI;
  return x;
}

// The monitor's work area (without the taskbar and docked bars), in workspace coordinates.
RECT work_area_of(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return {0, 0, 0, 0};
  const POINT offset = workspace_offset();
  RECT work = info.rcWork;
  OffsetRect(&work, -offset.x, -offset.y);
  return work;
}

// A frame of `client` logical pixels at `origin`, made to fit the work area:
// smaller where it does not fit, then moved in until it all shows. A store
// PC's 1366x768 screen with its taskbar is shorter than the first window's 720
// pixels and frame; at 150 % it is even shorter than the least size, which
// then gives way too: a window cut off by the taskbar is worse than a small one.
RECT fit_into(const RECT& work, POINT origin, int width, int height, UINT dpi) {
  SIZE frame = frame_for_client(to_physical(width, dpi), to_physical(height, dpi), dpi);
  const LONG room_x = work.right - work.left, room_y = work.bottom - work.top;
  if (room_x > 0 && frame.cx > room_x) frame.cx = room_x;
  if (room_y > 0 && frame.cy > room_y) frame.cy = room_y;
  if (room_x > 0) origin.x = std::clamp<LONG>(origin.x, work.left, std::max(work.left, work.right - frame.cx));
  if (room_y > 0) origin.y = std::clamp<LONG>(origin.y, work.top, std::max(work.top, work.bottom - frame.cy));
  return {origin.x, origin.y, origin.x + frame.cx, origin.y + frame.cy};
}

void restore_geometry(WindowProcess& w) {
  const SavedGeometry g = parse_saved_geometry(read_file(w.state_file).value_or(std::string()));
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(w.hwnd, &placement)) return;
  const int width = std::max(g.width.value_or(kWidth), kMinWidth);
  const int height = std::max(g.height.value_or(kHeight), kMinHeight);
  HMONITOR monitor = nullptr;
  POINT origin{};
  if (g.x && g.y) {
    // Where the user left it, if a monitor still shows that place.
    const UINT guess_dpi = dpi_of(w.hwnd);
    const SIZE guess = frame_for_client(to_physical(width, guess_dpi), to_physical(height, guess_dpi), guess_dpi);
    monitor = monitor_showing({*g.x, *g.y, *g.x + guess.cx, *g.y + guess.cy}, MONITOR_DEFAULTTONULL);
    origin = {*g.x, *g.y};
  }
  if (!monitor) {
    // A first window, or its monitor is gone: in the middle of the main monitor's work area.
    monitor = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    const UINT dpi = dpi_of_monitor(monitor);
    const RECT work = work_area_of(monitor);
    const SIZE frame = frame_for_client(to_physical(width, dpi), to_physical(height, dpi), dpi);
    origin = {work.left + std::max<LONG>(0, (work.right - work.left - frame.cx) / 2),
              work.top + std::max<LONG>(0, (work.bottom - work.top - frame.cy) / 2)};
  }
  placement.rcNormalPosition = fit_into(work_area_of(monitor), origin, width, height, dpi_of_monitor(monitor));
  placement.showCmd = SW_HIDE;
  placement.flags = 0;
  SetWindowPlacement(w.hwnd, &placement);
  w.maximize_on_first_show = g.maximized;
}

// Tells the app when the window comes, goes, or is minimised or restored.
void report_state(WindowProcess& w) {
  const bool visible = IsWindowVisible(w.hwnd) != FALSE;
  const bool minimized = IsIconic(w.hwnd) != FALSE;
  web_visibility(w, visible && !minimized);
  if (visible == w.reported_visible && minimized == w.reported_minimized) return;
  w.reported_visible = visible;
  w.reported_minimized = minimized;
  send(w, wire::State{visible, minimized});
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  auto* w = reinterpret_cast<WindowProcess*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!w) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case kInboxMessage: drain_inbox(*w); return 0;
    case kLaterMessage: {
      std::vector<std::function<void()>> work;
      work.swap(w->later);
      for (auto& f : work) f();
      return 0;
    }
    case WM_CLOSE:
      // Only the app decides: it answers with hide or minimize.
      save_geometry(*w);
      send(*w, wire::Close{});
      return 0;
    case WM_WINDOWPOSCHANGED: report_state(*w); break;  // on to DefWindowProc, which sends WM_SIZE and WM_MOVE
    case WM_SIZE:
      web_fit(*w);
      layout_notice(*w);
      return 0;
    case WM_MOVE: web_moved(*w); return 0;
    case WM_GETMINMAXINFO: {
      const UINT dpi = dpi_of(hwnd);
      const SIZE least = frame_for_client(to_physical(kMinWidth, dpi), to_physical(kMinHeight, dpi), dpi);
      // Never more than the monitor's work area: the least size of a screen too small for it.
      const RECT work = work_area_of(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
      const LONG room_x = work.right - work.left, room_y = work.bottom - work.top;
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {room_x > 0 ? std::min(least.cx, room_x) : least.cx,
                                                               room_y > 0 ? std::min(least.cy, room_y) : least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // Onto a monitor of another scale: the size the system suggests keeps the logical size.
      const RECT* r = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      if (w->notice.shown) show_notice(*w, w->notice.says);  // fonts for the new scale
      return 0;
    }
    case WM_SETFOCUS:
      if (w->notice.shown) SetFocus(w->notice.button);
      else web_focus(*w);
      return 0;
    case WM_COMMAND:
      if (notice_command(*w, wparam)) return 0;
      break;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, w->notice.shown ? GetSysColorBrush(COLOR_WINDOW) : w->page_brush);
      return 1;
    }
    case WM_ENDSESSION:
      if (wparam) save_geometry(*w);
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

bool create_frame(WindowProcess& w, HINSTANCE instance) {
  w.icon_big = make_app_icon(GetSystemMetrics(SM_CXICON));
  w.icon_small = make_app_icon(GetSystemMetrics(SM_CXSMICON));
  w.page_brush = CreateSolidBrush(kPageColor);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = window_proc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hIcon = w.icon_big;
  cls.hIconSm = w.icon_small;
  cls.lpszClassName = kClassName;
  if (!RegisterClassExW(&cls)) return false;
  // Hidden until the app says show.
  w.hwnd = CreateWindowExW(kExStyle, kClassName, kDefaultTitle, kStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, instance, &w);
  if (!w.hwnd) return false;
  restore_geometry(w);
  return true;
}

void show_frame(WindowProcess& w) {
  if (!w.shown_before) {
    w.shown_before = true;
    ShowWindow(w.hwnd, w.maximize_on_first_show ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  } else if (IsIconic(w.hwnd)) {
    ShowWindow(w.hwnd, SW_RESTORE);
  } else {
    ShowWindow(w.hwnd, SW_SHOW);
  }
  // To the front with the keyboard focus; Windows may only flash the taskbar
  // button instead when another program has the foreground.
  SetForegroundWindow(w.hwnd);
}

void hide_frame(WindowProcess& w) { ShowWindow(w.hwnd, SW_HIDE); }

void minimize_frame(WindowProcess& w) {
  if (!w.shown_before && w.maximize_on_first_show) {
    // Restoring it later brings back the maximized window the user left.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(w.hwnd, &placement);
    placement.flags |= WPF_RESTORETOMAXIMIZED;
    placement.showCmd = SW_SHOWMINIMIZED;
    SetWindowPlacement(w.hwnd, &placement);
  } else {
    ShowWindow(w.hwnd, SW_MINIMIZE);
  }
  w.shown_before = true;
}

void set_frame_title(WindowProcess& w, const std::string& utf8) {
  const auto text = platform::win::widen(utf8);
  if (text) SetWindowTextW(w.hwnd, text->c_str());
}

void save_geometry(WindowProcess& w) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(w.hwnd, &placement)) return;
  // The normal rectangle is what leaving the maximized or minimized state returns to.
  const RECT& r = placement.rcNormalPosition;
  const UINT dpi = dpi_of(w.hwnd);
  RECT insets{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&insets, kStyle, FALSE, kExStyle, dpi);
  const int client_width = (r.right - r.left) - (insets.right - insets.left);
  const int client_height = (r.bottom - r.top) - (insets.bottom - insets.top);
  const bool maximized = IsZoomed(w.hwnd) || (IsIconic(w.hwnd) && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0);
  (void)write_file_atomically(w.state_file,
                              format_saved_geometry(to_logical(client_width, dpi), to_logical(client_height, dpi),
                                                    r.left, r.top, maximized));
}

void later(WindowProcess& w, std::function<void()> f) {
  w.later.push_back(std::move(f));
  if (w.later.size() == 1) PostMessageW(w.hwnd, kLaterMessage, 0, 0);
}

void destroy_frame(WindowProcess& w) {
  if (w.hwnd) {
    // Nothing more to report: the app has let go.
    SetWindowLongPtrW(w.hwnd, GWLP_USERDATA, 0);
    DestroyWindow(w.hwnd);
    PostQuitMessage(0);
  }
  w.hwnd = nullptr;
  if (w.icon_big) DestroyIcon(w.icon_big);
  if (w.icon_small) DestroyIcon(w.icon_small);
  if (w.page_brush) DeleteObject(w.page_brush);
  w.icon_big = w.icon_small = nullptr;
  w.page_brush = nullptr;
}

}  // namespace mv::shell::win
