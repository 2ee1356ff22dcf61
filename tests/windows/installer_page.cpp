// What an installer's window shows now, for installer_interactive_test.py:
//   installer_page TITLE
// prints {"texts": [...], "ticked": [...]}: the texts of every visible control of
// the top-level window whose title starts with TITLE, and those of its ticked check boxes; or
// {"error": ...} while there is no such window.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/win_text.hpp"

namespace {

std::string json_text(const std::wstring& w) {
  std::string out = "\"";
  for (char c : mv::platform::win::narrow_lossy(w)) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\r' || c == '\n') c = ' ';
    out.push_back(c);
  }
  return out + "\"";
}

struct Seen {
  std::vector<std::wstring> texts, ticked;
};

BOOL CALLBACK visit(HWND child, LPARAM param) {
  auto* seen = reinterpret_cast<Seen*>(param);
  if (!IsWindowVisible(child)) return TRUE;
  // Asked with a time limit: a window busy installing answers later, not never.
  wchar_t text[512] = {};
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutW(child, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &n) ||
      n == 0)
    return TRUE;
  std::wstring t(text, static_cast<std::size_t>(n));
  seen->texts.push_back(t);
  wchar_t cls[64];
  GetClassNameW(child, cls, 64);
  const LONG style = GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
  DWORD_PTR state = 0;
  if (lstrcmpiW(cls, L"Button") == 0 && (style == BS_AUTOCHECKBOX || style == BS_CHECKBOX) &&
      SendMessageTimeoutW(child, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state) && state == BST_CHECKED)
    seen->ticked.push_back(t);
  return TRUE;
}

std::string list(const std::vector<std::wstring>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + json_text(items[i]);
  return out + "]";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  // The first top-level window whose title starts with TITLE.
  struct Search {
    std::wstring prefix;
    HWND found = nullptr;
    std::vector<std::wstring> titles{};
  } search{argv[1]};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t t[256];
        int n = InternalGetWindowText(w, t, 256);
        if (n <= 0) return TRUE;
        std::wstring title(t, static_cast<std::size_t>(n));
        s->titles.push_back(title);
        if (title.compare(0, s->prefix.size(), s->prefix) == 0 && IsWindowVisible(w)) {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  HWND window = search.found;
  if (window == nullptr) {
    std::printf("{\"error\": \"no window\", \"windows\": %s}\n", list(search.titles).c_str());
    return 1;
  }
  Seen seen;
  EnumChildWindows(window, visit, reinterpret_cast<LPARAM>(&seen));
  std::printf("{\"texts\": %s, \"ticked\": %s}\n", list(seen.texts).c_str(), list(seen.ticked).c_str());
  std::fflush(stdout);
  return 0;
}
