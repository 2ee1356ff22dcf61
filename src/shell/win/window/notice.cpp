// The message shown in the window when the web view cannot run: what is
// missing, where Microsoft offers it, and a button that opens that page in the
// user's browser. The window stays a normal window meanwhile, and the app and
// its services go on.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/platform.hpp"
#include "base/log_line.hpp"
#include "platform/windows/win_text.hpp"
#include "window_process.hpp"

namespace mv::shell::win {

namespace {

// The same address as kDownloadPageW in narrow form: this one goes to open_in_browser, the wide
// one into the address field. Change both together, or the button opens a page other than the one
// shown.
constexpr char kDownloadPage[] = "https://developer.microsoft.com/microsoft-edge/webview2/";
constexpr wchar_t kDownloadPageW[] = L"https://developer.microsoft.com/microsoft-edge/webview2/";
// Given to the button at creation and compared with the low word of the command in notice_command;
// the other controls keep id 0.
constexpr int kButtonId = 101;

constexpr wchar_t kButtonText[] = L"Abrir la página de descarga";

// GetDpiForWindow gives 0 for an invalid window; falling back to 96 keeps the sizes from
// collapsing to zero.
UINT dpi_of(HWND hwnd) {
  const UINT dpi = GetDpiForWindow(hwnd);
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// Logical pixels are at 96 per inch, so 32 becomes 48 at 144 DPI.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

// The system's message font at this DPI, `grow` times as tall.
HFONT message_font(UINT dpi, double grow, LONG weight) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    // These metrics are not for the requested DPI, so the height is set by hand. A negative
    // lfHeight asks for a character height: 12 logical pixels at 144 DPI give -18.
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    metrics.lfMessageFont.lfHeight = -scaled(12, dpi);
  }
  LOGFONTW font = metrics.lfMessageFont;
  // The sign survives the scaling and the fraction is cut off: -12 grown by 1.6 becomes -19.
  font.lfHeight = static_cast<LONG>(font.lfHeight * grow);
  // A weight of 0 keeps the system font's own.
  if (weight) font.lfWeight = weight;
  return CreateFontIndirectW(&font);
}

// Measures the control's current text wrapped to the given width. Empty text is measured as one
// space, so the result is still a line's height.
int text_height(HWND control, HFONT font, int width) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, width, 0};
  // DT_CALCRECT draws nothing and only extends the rectangle. DT_NOPREFIX matches the labels'
  // SS_NOPREFIX, so an ampersand counts as a character.
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return r.bottom - r.top;
}

// Created hidden and with no size: layout_notice places the control and show_notice makes it
// visible.
HWND child(WindowProcess& w, const wchar_t* cls, const wchar_t* text, DWORD style, int id = 0) {
  return CreateWindowExW(0, cls, text, WS_CHILD | style, 0, 0, 0, 0, w.hwnd,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// Controls do not own the font they are sent, so the previous pair is freed here and the new one
// kept in the notice. Layout measures with these handles, so this has to run before it.
void set_fonts(WindowProcess& w) {
  const UINT dpi = dpi_of(w.hwnd);
  Notice& n = w.notice;
  if (n.title_font) DeleteObject(n.title_font);
  if (n.text_font) DeleteObject(n.text_font);
  n.title_font = message_font(dpi, 1.6, FW_SEMIBOLD);
  n.text_font = message_font(dpi, 1.1, 0);
  SendMessageW(n.title, WM_SETFONT, reinterpret_cast<WPARAM>(n.title_font), TRUE);
  for (HWND c : {n.text, n.address, n.button, n.status})
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(n.text_font), TRUE);
}

}  // namespace

void show_notice(WindowProcess& w, const NoticeText& text) {
  Notice& n = w.notice;
  // The title stands for all five controls: they are created together once and reused afterwards.
  if (!n.title) {
    n.title = child(w, L"STATIC", L"", SS_LEFT | SS_NOPREFIX);
    n.text = child(w, L"STATIC", L"", SS_LEFT | SS_NOPREFIX);
    // Read-only but selectable, so the address can be copied by hand too.
    n.address = child(w, L"EDIT", kDownloadPageW, ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP);
    n.button = child(w, L"BUTTON", kButtonText, BS_DEFPUSHBUTTON | WS_TABSTOP, kButtonId);
    n.status = child(w, L"STATIC", L"", SS_LEFT | SS_NOPREFIX);
  }
  n.says = text;
  SetWindowTextW(n.title, text.title.c_str());
  SetWindowTextW(n.text, text.text.c_str());
  set_fonts(w);
  // Has to come before layout_notice, which does nothing while the notice is not shown.
  n.shown = true;
  layout_notice(w);
  for (HWND c : {n.title, n.text, n.address, n.button, n.status}) ShowWindow(c, SW_SHOW);
  InvalidateRect(w.hwnd, nullptr, TRUE);
  // Takes the keyboard only when the window is already in front.
  if (GetForegroundWindow() == w.hwnd) SetFocus(n.button);
}

void hide_notice(WindowProcess& w) {
  Notice& n = w.notice;
  // on_ready calls this even if no notice was ever shown, when the controls do not exist yet.
  if (!n.shown) return;
  n.shown = false;
  for (HWND c : {n.title, n.text, n.address, n.button, n.status}) ShowWindow(c, SW_HIDE);
  InvalidateRect(w.hwnd, nullptr, TRUE);
}

void layout_notice(WindowProcess& w) {
  Notice& n = w.notice;
  if (!n.shown) return;
  const UINT dpi = dpi_of(w.hwnd);
  RECT client;
  GetClientRect(w.hwnd, &client);
  const int margin = scaled(32, dpi), gap = scaled(16, dpi);
  // At 96 DPI a client 800 wide gives 560, one of 400 gives 336, and one of 220 stops at the
  // minimum of 200, cutting into the margins.
  const int width = std::max(std::min(static_cast<int>(client.right) - 2 * margin, scaled(560, dpi)), scaled(200, dpi));
  const int title_h = text_height(n.title, n.title_font, width);
  const int text_h = text_height(n.text, n.text_font, width);
  const int line_h = text_height(n.address, n.text_font, width);
  const int address_h = line_h + scaled(8, dpi);
  const int button_h = line_h + scaled(16, dpi);
  const int button_w = std::min(width, scaled(260, dpi));
  // An empty status takes neither height nor gap; text_height alone would reserve a line for it.
  const int status_h = GetWindowTextLengthW(n.status) ? text_height(n.status, n.text_font, width) : 0;
  const int total = title_h + gap + text_h + gap + address_h + gap + button_h + (status_h ? gap + status_h : 0);
  const int left = (client.right - width) / 2;
  // Centred vertically, but in a short window the top margin wins and the excess runs off the
  // bottom.
  int top = std::max(margin, (static_cast<int>(client.bottom) - total) / 2);
  // Each call moves top down past the control it placed, so the order of the calls is the order on
  // screen.
  auto place = [&](HWND c, int x, int w_, int h) {
    SetWindowPos(c, nullptr, x, top, w_, h, SWP_NOZORDER | SWP_NOACTIVATE);
    top += h + gap;
  };
  place(n.title, left, width, title_h);
  place(n.text, left, width, text_h);
  place(n.address, left, width, address_h);
  place(n.button, left, button_w, button_h);
  place(n.status, left, width, status_h);
}

// True means the command was the button's click and has been dealt with, even if the browser
// failed to open.
bool notice_command(WindowProcess& w, WPARAM wparam) {
  if (LOWORD(wparam) != kButtonId || HIWORD(wparam) != BN_CLICKED || !w.notice.shown) return false;
  const Status opened = platform::open_in_browser(kDownloadPage);
  std::wstring status;
  if (!opened) {
    log_line(kLogWindow, std::string("no se pudo abrir el navegador: ") + opened.error());
    status = L"No se pudo abrir el navegador. Copiá la dirección de arriba y pegala en tu navegador.";
  }
  // After a success the empty text clears an earlier error. The new height shifts the centred
  // block, hence the fresh layout.
  SetWindowTextW(w.notice.status, status.c_str());
  layout_notice(w);
  return true;
}

// Clearing the handles makes a second call harmless.
void release_notice(WindowProcess& w) {
  Notice& n = w.notice;
  if (n.title_font) DeleteObject(n.title_font);
  if (n.text_font) DeleteObject(n.text_font);
  n.title_font = n.text_font = nullptr;
}

}  // namespace mv::shell::win
