#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <QApplication>

#include "app_scheme.hpp"
#include "app_shell.hpp"
#include "core/commands/core_commands.hpp"
#include "core/fotos/fotos_start.hpp"
#include "core/state/app_identity.hpp"
#include "core/state/startup.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", mv::kProductName, mv::kVersion);
      return 0;
    }
  }
  const bool minimized = mv::has_minimized_flag(argc, argv);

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
  hooks.start_fotos_loop = [&](mv::AppState& s) { mv::start_fotos_loop(s, pool.executor()); };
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
  mv::shell::teardown(shell);
  return rc;
}
