// The Linux app: Qt's half of the shell (qt_desktop.hpp) around the shared
// decisions and life of shell/common.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QSocketNotifier>

#include "core/state/app_identity.hpp"
#include "base/log_line.hpp"
#include "core/state/startup.hpp"
#include "display_platform.hpp"
#include "platform/platform.hpp"
#include "qt_desktop.hpp"
#include "shell/common/app_run.hpp"
#include "single_instance.hpp"

namespace {

// Becomes the installed program; only a failed exec returns, and then the process ends.
[[noreturn]] void restart_as(const std::filesystem::path& program) {
  auto again = mv::platform::replace_process(program, {});
  mv::log_line({}, std::string("no se pudo volver a abrir MV Cuentra: ") + again.error());
  std::fflush(stderr);
  std::_Exit(1);
}

// The path this program was started by, unresolved: an installed bundle is
// reached through its "current" link, which an update moves to the new version.
std::filesystem::path launch_path(const char* argv0) {
  std::error_code ec;
  if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr) {
    auto p = std::filesystem::absolute(argv0, ec);
    if (!ec) return p;
  }
  return mv::platform::executable_path().value_or(std::filesystem::path(argv0 ? argv0 : ""));
}

// The application's whole life, from the application object to its teardown.
// `restart` tells the caller to start the installed program again once all of
// it, the window process included, has shut down.
int run_application(int& argc, char** argv, const mv::StartupOptions& options, const std::filesystem::path& self,
                    bool& restart) {
  if (mv::Status display = mv::shell::choose_display_platform(); !display) {
    mv::log_line("error al iniciar MV Cuentra: ", display.error());
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(mv::kProductName);
  QApplication::setApplicationVersion(mv::kVersion);
  QApplication::setQuitOnLastWindowClosed(false);

  // Before anything else is started: a second copy must never get as far as a supervisor.
  auto claim = mv::shell::claim_instance(*options.data_folder);
  if (!claim) {
    mv::log_line("error al iniciar MV Cuentra: ", claim.error());
    return 1;
  }
  if (claim.value().handed_over) return 0;

  mv::shell::QtTray tray;
  mv::shell::Desktop desktop = mv::shell::qt_desktop(tray);
  mv::shell::ShellLife life(desktop, options, mv::shell::window_program_path());
  mv::shell::AppShell& shell = life.shell();
  // The exec takes whatever is stuck with it; the instance lock goes first, as
  // in the orderly path, or the new program would find it held by its own
  // process id and take itself for a copy that does not answer.
  life.restart_now = [lock_file = mv::shell::instance_lock_path(*options.data_folder), &self] {
    std::error_code ec;
    std::filesystem::remove(lock_file, ec);
    restart_as(self);
  };
  mv::shell::on_later_launch(*claim.value().server, [&shell] { mv::shell::later_launch(shell); });

  // Logout, shutdown and `kill` end the app the way the tray's quit item does.
  std::unique_ptr<QSocketNotifier> termination;
  if (auto fd = mv::platform::termination_requests()) {
    termination = std::make_unique<QSocketNotifier>(fd.value(), QSocketNotifier::Read);
    QSocketNotifier* notifier = termination.get();
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&shell, notifier] {
      notifier->setEnabled(false);  // once is enough: the app is on its way out
      mv::shell::quit_application(shell);
    });
  }

  if (mv::Status started = life.start(); !started) {
    mv::log_line("error al iniciar MV Cuentra: ", started.error());
    return 1;
  }
  const int rc = app.exec();
  life.finish(rc);
  restart = life.restart_requested();
  if (restart) mv::shell::release_instance(claim.value());
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", mv::kProductName, mv::kVersion);
      return 0;
    }
  }
  // The window process, the panel suite and everything they write inherit it.
  mv::platform::keep_new_files_private();
  auto options = mv::current_startup_options(mv::has_minimized_flag(argc, argv));
  if (!options.data_folder) {
    mv::log_line("error al iniciar MV Cuentra: ", "no se encontró la carpeta de datos del usuario");
    return 1;
  }
  const std::filesystem::path self = launch_path(argv[0]);

  bool restart = false;
  const int rc = run_application(argc, argv, options, self, restart);
  if (!restart) return rc;
  // Only now, with the window process gone and every Qt object shut down.
  restart_as(self);
}
