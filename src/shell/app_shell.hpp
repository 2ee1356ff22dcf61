#pragma once
// The desktop shell around the core: the main window and its web view, the
// tray, the command bridge and the window operations the core asks for.
#include <chrono>
#include <filesystem>
#include <memory>

#include <QLocalServer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineProfile>

#include "bridge.hpp"
#include "cookies.hpp"
#include "core/commands/commands.hpp"
#include "core/runtime/worker_pool.hpp"
#include "main_window.hpp"

namespace mv::shell {

struct AppShell {
  WorkerPool* pool = nullptr;
  AppState* state = nullptr;  // set by the start-up hook
  UpdateState updates;
  ShellPort port;
  std::unique_ptr<CommandEnv> env;
  std::unique_ptr<CommandRouter> router;
  std::filesystem::path data_folder;
  std::filesystem::path window_state_file;
  bool restart_requested = false;  // after an update: start the installed program again on exit

  QWebEngineProfile* profile = nullptr;
  MainWindow* window = nullptr;
  QWebChannel* channel = nullptr;
  Bridge* bridge = nullptr;
  QSystemTrayIcon* tray = nullptr;
  QMenu* tray_menu = nullptr;
  std::unique_ptr<QLocalServer> instance_server;
  CookieJar cookies;
  bool told_no_tray = false;
  // Created when first wanted and released after being hidden for a while; the
  // view it showed then is where it comes back (empty: the client UI).
  QTimer* release_timer = nullptr;
  QUrl resume_url;  // the page explained once why the window only minimises
};

// Where the window's files live and when it is released; creates nothing of the web engine.
void prepare_shell(AppShell& shell, const std::filesystem::path& data_folder);
// The profile, window, web view, bridge and window hooks, created hidden on first
// need with `first_page` loading; the existing window otherwise.
MainWindow& ensure_window(AppShell& shell, const QUrl& first_page);
// Gives back the page, its profile and the engine's processes of a hidden window.
void release_window(AppShell& shell);
// How long a hidden window is kept: MV_WINDOW_RELEASE_SECONDS, by default ten minutes.
std::chrono::seconds window_release_delay();
// Fills the ShellPort with operations that hop to the UI thread.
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
// Deletes the Qt objects in the order WebEngine needs: page, then profile.
void teardown(AppShell& shell);
void on_page_loaded(AppShell& shell, const QUrl& url);

// Runs f on the UI thread: at once when already there, otherwise queued.
void post_to_ui(std::function<void()> f);

}  // namespace mv::shell
