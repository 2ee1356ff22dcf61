// The window process's entry, its line to the app and the app's orders.
// See window_process.hpp for the protocol.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <string>

#include "base/log_line.hpp"
#include "base/overloaded.hpp"
#include "platform/platform.hpp"
#include "shell/common/window_link.hpp"
#include "window_process.hpp"

namespace mv::shell::win {

bool send(WindowProcess& w, const wire::Report& report) {
  const auto line = line_of(report);
  if (!line) return false;  // the app would drop it unread
  // A write the app can no longer read is dropped: it is gone, and the end of the input follows.
  if (std::fwrite(line->data(), 1, line->size(), w.out) == line->size()) std::fflush(w.out);
  return true;
}

namespace {

void on_order(WindowProcess& w, const wire::Order& order) {
  std::visit(Overloaded{
                 [&](const wire::Open& m) { web_open(w, m.url); },
                 [&](const wire::Show&) {
                   // Shown again after the component was missing: it may be installed by now.
                   if (w.web == WebState::unavailable) start_web_view(w);
                   show_frame(w);
                 },
                 [&](const wire::Hide&) { hide_frame(w); },
                 [&](const wire::Minimize&) { minimize_frame(w); },
                 [&](const wire::Title& m) { set_frame_title(w, m.text); },
                 [&](const wire::Reply& m) { web_reply(w, m.id, m.ok, m.payload); },
                 [&](const wire::Event& m) { web_event(w, m.name, m.payload); },
                 // WebView2 evaluates in the page's own world only.
                 [&](const wire::RunJs& m) { web_run_js(w, m.script); },
                 [&](const wire::CookieSet& m) {
                   web_cookie_op(w, {true, m.cookie, m.origin});
                 },
                 [&](const wire::CookieDelete& m) {
                   web_cookie_op(w, {false, m.cookie, m.origin});
                 },
                 // Answered from the UI thread: the app knows this side's event loop still runs.
                 [&](const wire::Ping& m) { send(w, wire::Pong{m.id}); },
                 // Never answered: an answer to an error could be one too.
                 [&](const wire::Error& m) {
                   log_line(kLogWindow, "la aplicación no pudo leer un aviso: " + m.detail);
                 },
             },
             order);
}

// A line from the app that was no order: logged and said back.
void on_unreadable_order(WindowProcess& w, const wire::Failure& failure) {
  log_line(kLogWindow, "orden ilegible de la aplicación: " + failure.detail);
  if (auto error = answer_to(failure)) send(w, *error);
}

// The app let go of the window (or ended): keep what the user arranged, let the
// web view write back its cookies, and end.
void end_of_input(WindowProcess& w) {
  if (IsWindowVisible(w.hwnd)) save_geometry(w);
  close_web_view(w);
  destroy_frame(w);
}

// Reads the app's lines on a thread of its own and hands each order (or why a
// line was none), then the end of the input, to the UI thread in order.
// A line longer than any message is dropped up to its end, as the app does,
// so it can neither fill the memory nor be read in pieces.
void read_app(WindowProcess* w) {
  auto hand_over = [w](wire::Decoded<wire::Order> order) {
    {
      std::lock_guard lock(w->inbox_lock);
      w->inbox.push_back(std::move(order));
    }
    PostMessageW(w->hwnd, kInboxMessage, 0, 0);
  };
  LinkReader reader;
  char chunk[64 * 1024];
  while (std::fgets(chunk, sizeof chunk, w->in) != nullptr)
    read_orders(reader, std::string_view(chunk, std::strlen(chunk)), hand_over);
  {
    std::lock_guard lock(w->inbox_lock);
    w->inbox_ended = true;
  }
  PostMessageW(w->hwnd, kInboxMessage, 0, 0);
}

std::optional<std::filesystem::path> data_folder_argument() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::optional<std::filesystem::path> out;
  for (int i = 1; argv && i + 1 < argc; ++i)
    if (std::wcscmp(argv[i], L"--data") == 0) out = std::filesystem::path(argv[i + 1]);
  LocalFree(argv);
  return out;
}

}  // namespace

void drain_inbox(WindowProcess& w) {
  std::deque<wire::Decoded<wire::Order>> messages;
  bool ended = false;
  {
    std::lock_guard lock(w.inbox_lock);
    messages.swap(w.inbox);
    ended = w.inbox_ended;
    w.inbox_ended = false;
  }
  for (const auto& m : messages) {
    if (m.message) on_order(w, *m.message);
    else on_unreadable_order(w, m.failure);
  }
  if (ended) end_of_input(w);
}

}  // namespace mv::shell::win

int main() {
  using namespace mv::shell::win;
  const auto data_folder = data_folder_argument();
  if (!data_folder || data_folder->empty()) {
    mv::log_line({}, "uso: mv-cuentra-window --data CARPETA (la inicia MV Cuentra)");
    return 2;
  }
  auto streams = mv::platform::take_standard_streams();
  if (!streams) {
    mv::log_line(mv::kLogWindow, streams.error());
    return 1;
  }
  // The web view needs a single-threaded apartment on the thread that runs its window.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    mv::log_line(mv::kLogWindow, "no se pudo iniciar COM");
    return 1;
  }
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  WindowProcess w;
  w.in = streams.value().in;
  w.out = streams.value().out;
  w.data_folder = *data_folder;
  w.state_file = *data_folder / ".window-state.json";
  if (auto resources = mv::platform::resource_folder()) w.ui_root = *resources / "ui";
  if (!create_frame(w, GetModuleHandleW(nullptr))) {
    mv::log_line(mv::kLogWindow, "no se pudo crear la ventana");
    CoUninitialize();
    return 1;
  }
  w.reader = std::thread(read_app, &w);
  start_web_view(w);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Tab and Enter move between and press the runtime message's controls.
    if (w.notice.shown && IsDialogMessageW(w.hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Only the end of the input ends the loop, so the reader is done by now.
  w.reader.join();
  close_web_view(w);
  release_notice(w);
  CoUninitialize();
  return 0;
}
