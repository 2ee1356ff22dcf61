#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>

#include <QApplication>
#include <QSocketNotifier>

#include "app_origin.hpp"
#include "app_shell.hpp"
#include "core/commands/core_commands.hpp"
#include "core/fotos/fotos_start.hpp"
#include "core/overview/overview.hpp"
#include "core/session/session.hpp"
#include "core/state/app_identity.hpp"
#include "core/state/startup.hpp"
#include "core/updates/install_outcome.hpp"
#include "core/updates/update_flow.hpp"
#include "display_platform.hpp"
#include "platform/platform.hpp"
#include "single_instance.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A quit ends the process within this, whatever is still running.
constexpr std::chrono::milliseconds kQuitLimit{1800};
// Within it: the services' process groups are killed at once; this is for the
// runners to see them gone. The window then gets until kWindowLimit to keep its
// cookies before it is killed, and the workers the rest to finish.
constexpr std::chrono::milliseconds kServicesLimit{800};
constexpr std::chrono::milliseconds kWindowLimit{1300};

// Ends the quit at its deadline unless the orderly end came first: a worker
// stuck in a call that never returns must not keep a quit from ending. By then
// the services have been stopped and the window killed. `at_deadline` must not
// return (it ends or replaces the process).
struct QuitDeadline {
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  std::jthread guard;

  QuitDeadline(Clock::time_point deadline, std::function<void()> at_deadline)
      : guard([this, deadline, at_deadline = std::move(at_deadline)] {
          std::unique_lock lock(mutex);
          if (changed.wait_until(lock, deadline, [this] { return finished; })) return;
          at_deadline();
        }) {}
  ~QuitDeadline() {
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    changed.notify_all();
  }
  QuitDeadline(const QuitDeadline&) = delete;
  QuitDeadline& operator=(const QuitDeadline&) = delete;
};

[[noreturn]] void force_exit(int code) {
  std::fprintf(stderr, "MV Cuentra: el cierre no terminó a tiempo; se fuerza la salida\n");
  std::fflush(stderr);
  std::_Exit(code);
}

// Becomes the installed program; only a failed exec returns, and then the process ends.
[[noreturn]] void restart_as(const std::filesystem::path& program) {
  auto again = mv::platform::replace_process(program, {});
  std::fprintf(stderr, "no se pudo volver a abrir MV Cuentra: %s\n", again.error().c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

std::chrono::milliseconds left_until(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
  return std::max(std::chrono::milliseconds(0), left);
}

// Gives the runners a moment to kill their process groups before the pool stops.
void wait_for_services(mv::AppState& state, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    bool any = false;
    for (const auto& [key, s] : mv::copy_status(*state.services.status)) any |= s.running;
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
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

// The window process's program ships beside ours, from the same build. Taken
// from the running program's own file, so an update installed meanwhile cannot
// pair this app with another version's window.
std::filesystem::path window_program_path() {
  auto self = mv::platform::executable_path();
#ifdef _WIN32
  const char* name = "mv-cuentra-window.exe";
#else
  const char* name = "mv-cuentra-window";
#endif
  return self ? self->parent_path() / name : std::filesystem::path(name);
}

// The application's whole life, from the application object to its teardown.
// `restart` tells the caller to start the installed program again once all of
// it, the window process included, has shut down.
int run_application(int& argc, char** argv, const mv::StartupOptions& options, const std::filesystem::path& self,
                    bool& restart) {
  const bool minimized = options.minimized;
  if (mv::Status display = mv::shell::choose_display_platform(); !display) {
    std::fprintf(stderr, "error al iniciar MV Cuentra: %s\n", display.error().c_str());
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(mv::kProductName);
  QApplication::setApplicationVersion(mv::kVersion);
  QApplication::setQuitOnLastWindowClosed(false);

  // Before anything else is started: a second copy must never get as far as a supervisor.
  auto claim = mv::shell::claim_instance(*options.data_folder);
  if (!claim) {
    std::fprintf(stderr, "error al iniciar MV Cuentra: %s\n", claim.error().c_str());
    return 1;
  }
  if (claim.value().handed_over) return 0;

  const std::filesystem::path window_program = window_program_path();
  mv::WorkerPool pool(2);
  mv::shell::AppShell shell;
  shell.pool = &pool;
  shell.router = std::make_unique<mv::CommandRouter>(mv::make_router(pool.executor()));
  mv::attach_all_commands(*shell.router);
  mv::shell::on_later_launch(*claim.value().server, [&shell] {
    if (shell.state) mv::shell::open_default_view(shell);
  });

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

  std::unique_ptr<mv::AppState> state;
  mv::StartupHooks hooks;
  hooks.app_url = mv::shell::kAppUrl.toStdString();
  hooks.register_state = [&](mv::AppState& s) {
    shell.state = &s;
    shell.env = std::make_unique<mv::CommandEnv>(mv::CommandEnv{s, shell.updates, shell.port});
    mv::shell::connect_port(shell);
    mv::shell::prepare_shell(shell, *options.data_folder, window_program);
  };
  hooks.restore_session = [&](mv::AppState&) {
    // It reads the credential store: on a worker, never here on the UI thread.
    boost::asio::post(pool.executor(), [env = shell.env.get()] { mv::restore_kept_session(*env, mv::unix_now()); });
  };
  hooks.start_fotos_loop = [&](mv::AppState& s) { mv::start_fotos_loop(s, pool.executor()); };
  hooks.start_update_task = [&](mv::AppState&) {
    mv::start_update_task(pool.executor(), shell.updates, shell.port);
  };
  hooks.build_tray = [&](mv::AppState&) { return mv::shell::build_tray(shell); };
  hooks.open_default_view = [&](mv::AppState&) { mv::shell::open_default_view(shell); };

  auto started = mv::start_core(options, pool.executor(), hooks);
  if (!started) {
    std::fprintf(stderr, "error al iniciar MV Cuentra: %s\n", started.error().c_str());
    return 1;
  }
  state = std::move(started.value());
  // An installed copy tells a watching installer it came up, and shows what an
  // install that could not finish left for this start.
  if (state->runtime.get().bundled) {
    if (auto resources = mv::platform::resource_folder()) {
      mv::report_started(resources->parent_path(), mv::kVersion);
      if (auto note = mv::take_install_note(resources->parent_path())) {
        const std::string text = mv::kInstallFailedPrefix + *note;
        std::fprintf(stderr, "MV Cuentra: %s\n", text.c_str());
        shell.updates.failed_install.set(text);
        if (shell.tray) shell.tray->showMessage(mv::kProductName, QString::fromStdString(text), QSystemTrayIcon::Warning);
      }
    }
  }
  // Without a tray a hidden window could never be found again.
  if (minimized && !shell.tray) mv::shell::open_default_view(shell);

  int rc = app.exec();
  const Clock::time_point quit = Clock::now();
  // A restart after an update must happen even when the quit is stuck: on a
  // loaded machine the window and the workers can take longer than the
  // deadline, and ending there would leave the store with no program running.
  // The exec takes whatever is stuck with it; the instance lock goes first, as
  // in the orderly path, or the new program would find it held by its own
  // process id and take itself for a copy that does not answer.
  const bool restarting = shell.restart_requested;
  const std::filesystem::path lock_file = mv::shell::instance_lock_path(*options.data_folder);
  QuitDeadline deadline(quit + kQuitLimit, [restarting, rc, &self, lock_file] {
    if (!restarting) force_exit(rc);
    std::fprintf(stderr, "MV Cuentra: el cierre no terminó a tiempo; se abre igual la versión instalada\n");
    std::error_code ec;
    std::filesystem::remove(lock_file, ec);
    restart_as(self);
  });
  mv::stop_all(state->services);
  wait_for_services(*state, kServicesLimit);
  // The window writes its cookies back as it ends (the panel's session among
  // them); the session itself is also kept in the credential store, so one that
  // had to be killed costs nothing a restart cannot resume.
  mv::shell::teardown(shell, left_until(quit + kWindowLimit));
  pool.stop();
  restart = shell.restart_requested;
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
  auto options = mv::current_startup_options(mv::has_minimized_flag(argc, argv));
  if (!options.data_folder) {
    std::fprintf(stderr, "error al iniciar MV Cuentra: no se encontró la carpeta de datos del usuario\n");
    return 1;
  }
  const std::filesystem::path self = launch_path(argv[0]);

  bool restart = false;
  const int rc = run_application(argc, argv, options, self, restart);
  if (!restart) return rc;
  // Only now, with the window process gone and every Qt object shut down.
  restart_as(self);
}
