// Helps the window process's test from inside wine: does to the window what a
// user or the system would, and reports what the window looks like.
//   window_poke close      asks the window to close, as its close button does
//   window_poke geometry   prints {"visible", "minimized", "client": [w, h],
//                          "frame": [left, top], "rect": [l, t, r, b], "work": [l, t, r, b],
//                          "title"} of the window: "rect" its frame on the screen, "work"
//                          the work area of its monitor
// And to the tray program (mv-cuentra.exe):
//   window_poke menu       prints {"items": [...]}: the texts of the popup menu now open
//   window_poke app-close  asks the tray program to end, as taskkill without /F does
//   window_poke tray-forget    takes its icon out of the notification area, as a
//                              restarted Explorer has none of the icons it had
//   window_poke taskbar-created  tells every program the taskbar was created again
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/windows/win_text.hpp"

namespace {

std::string json_text(const std::wstring& w) {
  std::string out = "\"";
  for (char c : mv::platform::win::narrow_lossy(w)) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

int tray_program(const char* what) {
  HWND tray = FindWindowW(L"MvCuentraTray", nullptr);
  if (std::strcmp(what, "menu") == 0) {
    // The open popup menu's window and the menu it shows.
    HWND popup = FindWindowW(L"#32768", nullptr);
    HMENU menu = popup ? reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
    if (!menu) {
      std::printf("{\"error\": \"no menu\"}\n");
      return 1;
    }
    std::string items;
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
      wchar_t text[256] = L"";
      GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
      if (!items.empty()) items += ", ";
      items += json_text(text);
    }
    std::printf("{\"items\": [%s]}\n", items.c_str());
    return 0;
  }
  if (!tray) {
    std::printf("{\"error\": \"no tray program\"}\n");
    return 1;
  }
  if (std::strcmp(what, "app-close") == 0) {
    PostMessageW(tray, WM_CLOSE, 0, 0);
  } else if (std::strcmp(what, "tray-forget") == 0) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = tray;
    nid.uID = 1;
    const BOOL deleted = Shell_NotifyIconW(NIM_DELETE, &nid);
    std::printf("{\"deleted\": %s}\n", deleted ? "true" : "false");
    return 0;
  } else {
    SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 2000,
                        nullptr);
  }
  std::printf("{}\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "menu") == 0 || std::strcmp(argv[1], "app-close") == 0 ||
                    std::strcmp(argv[1], "tray-forget") == 0 || std::strcmp(argv[1], "taskbar-created") == 0))
    return tray_program(argv[1]);
  HWND window = FindWindowW(L"MvCuentraWindow", nullptr);
  if (!window || argc < 2) {
    std::printf("{\"error\": \"no window\"}\n");
    return 1;
  }
  if (std::strcmp(argv[1], "close") == 0) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    std::printf("{}\n");
    return 0;
  }
  RECT client{};
  GetClientRect(window, &client);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(window, &placement);
  wchar_t title[256] = L"";
  GetWindowTextW(window, title, 256);
  std::string text = mv::platform::win::narrow_lossy(title);
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  RECT rect{};
  GetWindowRect(window, &rect);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  std::printf("{\"visible\": %s, \"minimized\": %s, \"client\": [%ld, %ld], \"frame\": [%ld, %ld], "
              "\"rect\": [%ld, %ld, %ld, %ld], \"work\": [%ld, %ld, %ld, %ld], \"title\": \"%s\"}\n",
              IsWindowVisible(window) ? "true" : "false", IsIconic(window) ? "true" : "false", client.right,
              client.bottom, placement.rcNormalPosition.left, placement.rcNormalPosition.top, rect.left, rect.top,
              rect.right, rect.bottom, work.left, work.top, work.right, work.bottom, escaped.c_str());
  return 0;
}
