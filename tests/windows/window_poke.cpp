// Helps the window process's test from inside wine: does to the window what a
// user or the system would, and reports what the window looks like.
//   window_poke close      asks the window to close, as its close button does
//   window_poke geometry   prints {"visible", "minimized", "client": [w, h],
//                          "frame": [left, top], "title"} of the window
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/windows/win_text.hpp"

int main(int argc, char** argv) {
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
  std::printf("{\"visible\": %s, \"minimized\": %s, \"client\": [%ld, %ld], \"frame\": [%ld, %ld], \"title\": \"%s\"}\n",
              IsWindowVisible(window) ? "true" : "false", IsIconic(window) ? "true" : "false", client.right,
              client.bottom, placement.rcNormalPosition.left, placement.rcNormalPosition.top, escaped.c_str());
  return 0;
}
