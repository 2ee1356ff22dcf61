#include "app_run.hpp"
#include "counting_watch.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>

#include "core/cameras/relocate.hpp"
#include "core/commands/core_commands.hpp"
#include "base/log_line.hpp"
#include "core/fotos/fotos_start.hpp"
#include "core/services/panel_watch.hpp"
#include "core/overview/overview.hpp"
#include "core/session/session.hpp"
#include "core/state/app_identity.hpp"
#include "core/updates/install_outcome.hpp"
#include "core/updates/update_flow.hpp"
#include "platform/platform.hpp"
#include "shell_url.hpp"

namespace mv::shell {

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
  log_line(kLogApp, "el cierre no terminó a tiempo; se fuerza la salida");
  std::fflush(stderr);
  std::_Exit(code);
}

std::chrono::milliseconds left_until(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
  return std::max(std::chrono::milliseconds(0), left);
}

// Gives the runners a moment to kill their process groups before the pool stops.
void wait_for_services(AppState& state, std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    bool any = false;
    for (const auto& [key, s] : copy_status(*state.services.status)) any |= s.running;
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::filesystem::path window_program_path() {
  // Taken from the running program's own file, so an update installed meanwhile
  // cannot pair this app with another version's window.
  auto self = platform::executable_path();
#ifdef _WIN32
  const char* name = "mv-cuentra-window.exe";
#else
  const char* name = "mv-cuentra-window";
#endif
  return self ? self->parent_path() / name : std::filesystem::path(name);
}

ShellLife::ShellLife(Desktop& desktop, const StartupOptions& options, std::filesystem::path window_program)
    : desktop_(desktop), options_(options), pool_(2) {
  shell_.desktop = &desktop;
  shell_.pool = &pool_;
  shell_.router = std::make_unique<CommandRouter>(make_router(pool_.executor()));
  attach_all_commands(*shell_.router);
  shell_.window_program = std::move(window_program);
}

ShellLife::~ShellLife() = default;

Status ShellLife::start() {
  AppShell& shell = shell_;
  WorkerPool& pool = pool_;
  const std::filesystem::path data_folder = *options_.data_folder;
  hooks_.app_url = std::string(kAppUrl);
  hooks_.register_state = [&shell, data_folder](AppState& s) {
    shell.state = &s;
    shell.env = std::make_unique<CommandEnv>(CommandEnv{s, shell.updates, shell.port});
    connect_port(shell);
    prepare_shell(shell, *shell.desktop, data_folder, shell.window_program);
  };
  hooks_.restore_session = [&shell, &pool](AppState&) {
    // It reads the credential store: on a worker, never here on the UI thread.
    boost::asio::post(pool.executor(), [env = shell.env.get()] { restore_kept_session(*env, unix_now()); });
  };
  hooks_.start_fotos_loop = [&pool](AppState& s) { start_fotos_loop(s, pool.executor()); };
  hooks_.start_panel_watch = [&pool](AppState& s) { start_panel_watch(s, pool.executor()); };
  hooks_.start_update_task = [&shell, &pool](AppState&) {
    start_update_task(pool.executor(), shell.updates, shell.port);
  };
  hooks_.build_tray = [&shell](AppState&) { return build_tray(shell); };
  hooks_.open_default_view = [&shell](AppState&) { open_default_view(shell); };

  auto started = start_core(options_, pool_.executor(), hooks_);
  if (!started) return Error{started.error()};
  state_ = std::move(started.value());
#ifndef _WIN32
  // An installed copy tells a watching installer it came up, and shows what an
  // install that could not finish left for this start. (The Windows installer
  // starts the new version itself and reports nothing this way.)
  if (state_->runtime.get().bundled) {
    if (auto resources = platform::resource_folder()) {
      report_started(resources->parent_path(), kVersion);
      if (auto note = take_install_note(resources->parent_path())) {
        const std::string text = kInstallFailedPrefix + *note;
        log_line(kLogApp, text);
        shell.updates.failed_install.set(text);
        desktop_.tray_warning(text);
      }
    }
  }
#endif
  start_counting_watch(shell);
  // Cameras that moved to another address are looked for and followed.
  if (shell.state) start_relocation_loop(*shell.state, pool_.executor(), relocation_timing_from_env());
  // Without a tray a hidden window could never be found again.
  if (options_.minimized && !desktop_.tray_in_use()) open_default_view(shell);
  // The other account signs out or quits: this copy counts from then on.
  if (state_->services_elsewhere) {
    // Started at logon, minimized: the icon says it, not only the window.
    desktop_.tray_warning(kServicesElsewhere);
    services_retry_ = desktop_.timer(true, [this] {
      if (state_ && take_services_if_free(*state_, hooks_)) services_retry_.stop();
    });
    services_retry_.start(options_.services_retry);
  }
  return {};
}

void ShellLife::finish(int rc) {
  const Clock::time_point quit = Clock::now();
  // A restart after an update must happen even when the quit is stuck: on a
  // loaded machine the window and the workers can take longer than the
  // deadline, and ending there would leave the store with no program running.
  if (services_retry_.stop) services_retry_.stop();
  const bool restarting = shell_.restart_requested;
  QuitDeadline deadline(quit + kQuitLimit, [restarting, rc, restart = restart_now] {
    if (restarting && restart) {
      log_line(kLogApp, "el cierre no terminó a tiempo; se abre igual la versión instalada");
      std::fflush(stderr);
      restart();
    }
    force_exit(rc);
  });
  if (state_) {
    stop_all(state_->services);
    wait_for_services(*state_, kServicesLimit);
  }
  // The window writes its cookies back as it ends (the panel's session among
  // them); the session itself is also kept in the credential store, so one that
  // had to be killed costs nothing a restart cannot resume.
  if (shell_.desktop) teardown(shell_, left_until(quit + kWindowLimit));
  pool_.stop();
}

}  // namespace mv::shell
