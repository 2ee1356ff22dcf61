#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <QApplication>

#include "app_scheme.hpp"
#include "app_shell.hpp"
#include "core/commands/core_commands.hpp"
#include "core/state/app_identity.hpp"
#include "core/state/startup.hpp"
#include "core/updates/update_flow.hpp"
#include "platform/platform.hpp"
#include "single_instance.hpp"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", mv::kProductName, mv::kVersion);
      return 0;
    }
  }
  const bool minimized = mv::has_minimized_flag(argc, argv);
  const std::filesystem::path self = launch_path(argv[0]);

  mv::shell::register_app_scheme();
  QApplication app(argc, argv);
  QApplication::setApplicationName(mv::kProductName);
  QApplication::setApplicationVersion(mv::kVersion);
  QApplication::setQuitOnLastWindowClosed(false);

  const QString instance = mv::shell::instance_name();
  if (mv::shell::hand_over_to_running_instance(instance)) return 0;

  mv::WorkerPool pool(2);
  mv::shell::AppShell shell;
  shell.pool = &pool;
  shell.router = std::make_unique<mv::CommandRouter>(mv::make_router(pool.executor()));
  mv::attach_all_commands(*shell.router);

  auto options = mv::current_startup_options(minimized);
  std::unique_ptr<mv::AppState> state;
  mv::StartupHooks hooks;
  hooks.app_url = mv::shell::kAppUrl.toStdString();
  hooks.register_state = [&](mv::AppState& s) {
    shell.state = &s;
    shell.env = std::make_unique<mv::CommandEnv>(mv::CommandEnv{s, shell.updates, shell.port});
    mv::shell::connect_port(shell);
    shell.instance_server =
        mv::shell::listen_for_launches(instance, [&shell] { mv::shell::open_default_view(shell); });
    mv::shell::build_window(shell, options.data_folder.value_or(std::filesystem::path(".")));
  };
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

  int rc = app.exec();
  mv::stop_all(state->services);
  wait_for_services(*state, std::chrono::seconds(3));
  pool.stop();
  const bool restart = shell.restart_requested;
  mv::shell::teardown(shell);
  if (restart) {
    auto again = mv::platform::replace_process(self, {});
    std::fprintf(stderr, "no se pudo volver a abrir MV Cuentra: %s\n", again.error().c_str());
    return 1;
  }
  return rc;
}
