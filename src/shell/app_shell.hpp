#pragma once
// The desktop shell around the core: the tray, the command bridge's app side,
// the window operations the core asks for, and the window process that shows
// the web view (window_host.hpp) while the window is wanted.
#include <chrono>
#include <filesystem>
#include <memory>

#include <QLocalServer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include "cookies.hpp"
#include "core/commands/commands.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/runtime/message_child.hpp"
#include "window_watch.hpp"

namespace mv::shell {

// The window as the app knows it. The window process comes and goes; what it
// last reported is kept here, on the UI thread.
struct WindowSlot {
  std::shared_ptr<MessageChild> link;  // the process, running or on its way out
  bool ending = false;               // asked to end: nothing more is sent to it
  bool hung = false;                 // ending because it stopped answering
  // Messages for a window wanted while the last one was still ending: the next
  // one starts with them once the old one has gone (they share the profile).
  bool wanted = false;
  std::vector<nlohmann::json> waiting;
  QUrl first_page;
  QUrl url;  // what it shows
  std::chrono::steady_clock::time_point started;
  bool visible = false;
  bool minimized = false;
};

struct AppShell {
  WorkerPool* pool = nullptr;
  AppState* state = nullptr;  // set by the start-up hook
  UpdateState updates;
  ShellPort port;
  std::unique_ptr<CommandEnv> env;
  std::unique_ptr<CommandRouter> router;
  std::filesystem::path data_folder;
  std::filesystem::path window_program;  // beside our own executable
  bool restart_requested = false;  // after an update: start the installed program again on exit

  WindowSlot window;
  QSystemTrayIcon* tray = nullptr;
  QMenu* tray_menu = nullptr;
  std::unique_ptr<QLocalServer> instance_server;
  CookieJar cookies;
  bool told_no_tray = false;
  // Ends the window process after the window has been hidden for a while; the
  // view it showed then is where it comes back (empty: the client UI).
  QTimer* release_timer = nullptr;
  QUrl resume_url;
  // Asks the running window for a sign of life, and replaces one that gives none.
  WindowWatch watch;
  QTimer* watch_timer = nullptr;
  // Brings back, after a pause, a window that failed while it was on screen.
  QTimer* restart_timer = nullptr;
};

// Where the window's files and program are and when it is released; starts nothing.
void prepare_shell(AppShell& shell, const std::filesystem::path& data_folder,
                   const std::filesystem::path& window_program);
// Starts the window process, hidden, with `first_page` loading, unless a window
// is already there (or about to be).
void ensure_window(AppShell& shell, const QUrl& first_page);
// True while a window exists or is on its way; false while there is none or it is ending.
bool window_exists(const AppShell& shell);
// Ends the window process of a hidden window.
void release_window(AppShell& shell);
// How long a hidden window is kept: MV_WINDOW_RELEASE_SECONDS, by default ten minutes.
std::chrono::seconds window_release_delay();
// Fills the ShellPort: window operations are posted to the UI thread and never
// waited for, so no worker ever blocks on it; the cookies are read where they are.
void connect_port(AppShell& shell);
// Builds the tray icon, or, on a desktop without a tray, watches for one to appear.
Status build_tray(AppShell& shell);
// True while closing the window can hide it: an icon sits in a live tray.
bool tray_in_use(const AppShell& shell);

void show_main_window(AppShell& shell);
Status show_panel(AppShell& shell);
void show_config(AppShell& shell);
void open_default_view(AppShell& shell);
void quit_application(AppShell& shell);
// After the event loop: ends the window process (waiting up to `limit` for it to
// keep its cookies, killing it then) and deletes the shell's Qt objects.
void teardown(AppShell& shell, std::chrono::milliseconds limit);

// Runs f on the UI thread: at once when already there, otherwise queued.
void post_to_ui(std::function<void()> f);

}  // namespace mv::shell
