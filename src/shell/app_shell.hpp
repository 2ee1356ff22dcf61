#pragma once
// The desktop shell around the core: the main window and its web view, the
// tray, the command bridge and the window operations the core asks for.
#include <filesystem>
#include <memory>

#include <QLocalServer>
#include <QMenu>
#include <QSystemTrayIcon>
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
};

// Builds the profile, window, web view, bridge and window hooks (window hidden).
void build_window(AppShell& shell, const std::filesystem::path& data_folder);
// Fills the ShellPort with operations that hop to the UI thread.
void connect_port(AppShell& shell);
Status build_tray(AppShell& shell);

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
