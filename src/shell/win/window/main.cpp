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

#include "core/runtime/message_line.hpp"
#include "base/log_line.hpp"
#include "platform/platform.hpp"
#include "window_process.hpp"

namespace mv::shell::win {

using nlohmann::json;

bool send(WindowProcess& w, const json& message) {
  const std::string line = message_line(message);
  if (!line_fits(line)) return false;  // the app would drop it unread
  // A write the app can no longer read is dropped: it is gone, and the end of the input follows.
  if (std::fwrite(line.data(), 1, line.size(), w.out) == line.size()) std::fflush(w.out);
  return true;
}

namespace {

std::string text_of(const json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void on_message(WindowProcess& w, const json& m) {
  const std::string op = m.value("op", "");
  if (op == "open") {
    web_open(w, text_of(m, "url"));
  } else if (op == "show") {
    // Shown again after the component was missing: it may be installed by now.
    if (w.web == WebState::unavailable) start_web_view(w);
    show_frame(w);
  } else if (op == "hide") {
    hide_frame(w);
  } else if (op == "minimize") {
    minimize_frame(w);
  } else if (op == "title") {
    set_frame_title(w, text_of(m, "text"));
  } else if (op == "reply") {
    web_reply(w, m.value("id", std::int64_t{0}), m.value("ok", false), text_of(m, "payload"));
  } else if (op == "event") {
    web_event(w, text_of(m, "name"), text_of(m, "payload"));
  } else if (op == "run_js") {
    // WebView2 evaluates in the page's own world only.
    web_run_js(w, text_of(m, "script"));
  } else if (op == "cookie_set" || op == "cookie_delete") {
    web_cookie_op(w, m);
  } else if (op == "ping") {
    // Answered from the UI thread: the app knows this side's event loop still runs.
    send(w, {{"ev", "pong"}, {"id", m.value("id", std::uint64_t{0})}});
  } else {
    log_line(kLogWindow, std::string("orden desconocida de la aplicación: ") + op);
  }
}

// The app let go of the window (or ended): keep what the user arranged, let the
// web view write back its cookies, and end.
void end_of_input(WindowProcess& w) {
  if (IsWindowVisible(w.hwnd)) save_geometry(w);
  close_web_view(w);
  destroy_frame(w);
}

// Reads the app's lines on a thread of its own and hands each message, then the
// end of the input, to the UI thread in order.
// A line longer than any message is dropped up to its end, as the app does,
// so it can neither fill the memory nor be read in pieces.
void read_app(WindowProcess* w) {
  auto hand_over = [w](std::string_view line) {
    json message = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (!message.is_object()) {
      log_line(kLogWindow, "mensaje ilegible de la aplicación");
      return;
    }
    {
      std::lock_guard lock(w->inbox_lock);
      w->inbox.push_back(std::move(message));
    }
    PostMessageW(w->hwnd, kInboxMessage, 0, 0);
  };
  MessageLineSplitter lines;
  char chunk[64 * 1024];
  while (std::fgets(chunk, sizeof chunk, w->in) != nullptr) {
    if (split_message_lines(lines, std::string_view(chunk, std::strlen(chunk)), hand_over) > 0)
      log_line(kLogWindow, "se descartó un mensaje demasiado largo de la aplicación");
  }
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
  std::deque<json> messages;
  bool ended = false;
  {
    std::lock_guard lock(w.inbox_lock);
    messages.swap(w.inbox);
    ended = w.inbox_ended;
    w.inbox_ended = false;
  }
  for (const json& m : messages) {
    try {
      on_message(w, m);
    } catch (const json::exception& e) {  // a member of the wrong type
      log_line(kLogWindow, std::string("orden con datos inválidos: ") + e.what());
    }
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
