#pragma once
// The desktop shell's decisions around the core, shared by the Linux and the
// Windows app and free of any toolkit: the tray's menu and what its items do,
// the command bridge's app side, the window operations the core asks for, and
// the window process that shows the web view while the window is wanted (its
// start, release after it stays hidden, the view it comes back at, its
// replacement when it fails), the cookie list, the panel's fallbacks, the
// no-tray notice, the close button's answer, a later launch's hand-over and the
// restart after an update. A desktop (desktop.hpp) gives it a UI thread, timers
// and a tray; everything here runs on that UI thread unless it says otherwise.
//
// The window process speaks the window protocol (window_protocol.hpp) over its
// standard streams.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cookies.hpp"
#include "core/commands/commands.hpp"
#include "core/runtime/message_child.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/support/counting_notices.hpp"
#include "desktop.hpp"
#include "window_protocol.hpp"
#include "window_watch.hpp"

namespace mv::shell {

// The tray's menu: exactly these, in this order, no separators.
inline constexpr TrayItem kTrayMenu[] = {
    {"dash", "Abrir el panel"},
    {"open", "Configuración y cámaras"},
    {"quit", "Salir (deja de contar)"},
};

// The window as the app knows it. The window process comes and goes; what it
// last reported is kept here, on the UI thread.
struct WindowSlot {
  std::shared_ptr<MessageChild> link;  // the process, running or on its way out
  bool ending = false;                 // asked to end: nothing more is sent to it
  bool hung = false;                   // ending because it stopped answering
  // Messages for a window wanted while the last one was still ending: the next
  // one starts with them once the old one has gone (they share the profile).
  bool wanted = false;
  std::vector<wire::Order> waiting;
  std::string first_page;
  std::string url;  // what it shows
  std::chrono::steady_clock::time_point started;
  bool visible = false;
  bool minimized = false;
  // It said it cannot show pages here (no web engine runtime): it shows its own message instead.
  bool runtime_missing = false;
};

struct AppShell {
  Desktop* desktop = nullptr;
  WorkerPool* pool = nullptr;
  AppState* state = nullptr;  // set by the start-up hook
  UpdateState updates;
  ShellPort port;
  std::unique_ptr<CommandEnv> env;
  std::unique_ptr<CommandRouter> router;
  std::filesystem::path data_folder;
  std::filesystem::path window_program;  // beside our own executable
  bool restart_requested = false;        // after an update: start the installed program again on exit
  bool quitting = false;

  WindowSlot window;
  CookieJar cookies;
  bool told_no_tray = false;
  // Ends the window process after the window has been hidden for a while; the
  // view it showed then is where it comes back (empty: the client UI).
  UiTimer release_timer;
  std::chrono::milliseconds release_delay{0};
  std::string resume_url;
  // Asks the running window for a sign of life, and replaces one that gives none.
  WindowWatch watch;
  // The session's displays (read at preparation), and whether the window
  // process runs on X11 because it kept dying at start on Wayland.
  DisplayFacts display;
  bool window_on_x11 = false;
  UiTimer watch_timer;
  // Brings back, after a pause, a window that failed while it was on screen.
  UiTimer restart_timer;
  // What the owner was told about cameras that stopped counting (counting_watch.hpp).
  NoticeMemory notice_memory;
  std::map<std::string, std::int64_t> not_counting_since;
  UiTimer notice_timer;
};

// Where the window's files and program are and when it is released; starts nothing.
void prepare_shell(AppShell& shell, Desktop& desktop, const std::filesystem::path& data_folder,
                   const std::filesystem::path& window_program);
// Starts the window process, hidden, with `first_page` loading, unless a window
// is already there (or about to be).
void ensure_window(AppShell& shell, const std::string& first_page);
// True while a window exists or is on its way; false while there is none or it is ending.
bool window_exists(const AppShell& shell);
// Ends the window process of a hidden window.
void release_window(AppShell& shell);
// How long a hidden window is kept: MV_WINDOW_RELEASE_SECONDS, by default ten minutes.
std::chrono::seconds window_release_delay();
// Fills the ShellPort: window operations are posted to the UI thread and never
// waited for, so no worker ever blocks on it; the cookies are read where they are.
void connect_port(AppShell& shell);
// Shows the tray icon and its menu, or, on a desktop without a tray, watches for one to appear.
Status build_tray(AppShell& shell);
// What the tray's items and its icon do.
void tray_item_chosen(AppShell& shell, std::string_view id);
void tray_activated(AppShell& shell);
// A later launch handed itself over to this instance.
void later_launch(AppShell& shell);

void show_main_window(AppShell& shell);
Status show_panel(AppShell& shell);
void show_config(AppShell& shell);
void open_default_view(AppShell& shell);
void quit_application(AppShell& shell);
// After the event loop: ends the window process (waiting up to `limit` for it to
// keep its cookies, killing it then) and lets the desktop's tray go.
void teardown(AppShell& shell, std::chrono::milliseconds limit);

// Reports from the window process, as they reach the UI thread (start_window
// wires them up, decoded on the link's strand; tests call them directly). One
// that does not decode is logged and answered with an error, and a page's call
// among them is refused.
void on_window_report(AppShell& shell, const std::shared_ptr<MessageChild>& link,
                      const wire::Decoded<wire::Report>& report);
void on_window_message(AppShell& shell, const std::shared_ptr<MessageChild>& link, const nlohmann::json& m);
void on_window_ended(AppShell& shell, const std::shared_ptr<MessageChild>& link, const std::string& why);

}  // namespace mv::shell
