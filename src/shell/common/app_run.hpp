#pragma once
// The application's life around a desktop's event loop, the same on every
// desktop: the worker pool and command router, the core's start (configuration,
// runtime, services plan, supervisor, kept session, fotos and update tasks,
// tray, first view), and, after the loop, the quit that ends within two
// seconds whatever is still running.
//
//   ShellLife life(desktop, options, window_program);
//   if (Status s = life.start(); !s) ...       // "error al iniciar MV Cuentra: " + s.error()
//   int rc = <the desktop's event loop>;
//   life.finish(rc);
//   if (life.restart_requested()) ...         // start the installed program again
#include <filesystem>
#include <functional>
#include <memory>

#include "app_shell.hpp"
#include "core/state/startup.hpp"

namespace mv::shell {

class ShellLife {
 public:
  ShellLife(Desktop& desktop, const StartupOptions& options, std::filesystem::path window_program);
  ~ShellLife();
  ShellLife(const ShellLife&) = delete;
  ShellLife& operator=(const ShellLife&) = delete;

  AppShell& shell() { return shell_; }
  // Runs the start-up sequence on the UI thread, before the event loop.
  Status start();
  // After the event loop ended with `rc`: stops the services, ends the window
  // process and the workers. Ends the process with `rc` if that is not over in time.
  void finish(int rc);
  bool restart_requested() const { return shell_.restart_requested; }

  // What the quit's deadline does when a restart after an update was asked for
  // and the orderly end overran it: becomes the installed program at once (it
  // must not return). Without it the deadline just ends the process, which
  // would leave the store with nothing running.
  std::function<void()> restart_now;

 private:
  Desktop& desktop_;
  StartupOptions options_;
  WorkerPool pool_;
  AppShell shell_;
  StartupHooks hooks_;
  std::unique_ptr<AppState> state_;
  // Asks again for the services while another account's copy runs them.
  UiTimer services_retry_;
};

// The window process's program, beside the running one and from the same build.
std::filesystem::path window_program_path();

}  // namespace mv::shell
