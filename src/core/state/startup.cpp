#include "core/state/startup.hpp"

#include <cstring>

#include "core/commands/core_commands.hpp"
#include "core/state/app_identity.hpp"
#include "platform/platform.hpp"

namespace mv {

StartupOptions current_startup_options(bool minimized) {
  StartupOptions o;
  o.minimized = minimized;
  o.runtime_inputs = current_runtime_inputs();
  o.data_folder = o.runtime_inputs.data_folder;
  return o;
}

bool has_minimized_flag(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], kMinimizedArg) == 0) return true;
  return false;
}

Result<std::unique_ptr<AppState>> start_core(const StartupOptions& options, boost::asio::any_io_executor workers,
                                            StartupHooks& hooks) {
  if (!options.data_folder) return fail("no se encontró la carpeta de datos del usuario");

  auto state = std::make_unique<AppState>();
  state->config_path = *options.data_folder / kConfigFileName;
  AppConfig config = load_config(state->config_path);
  RuntimeLocations runtime = resolve_runtime(options.runtime_inputs, config);
  state->app_url.set(hooks.app_url);
  SupervisorTiming timing;
  timing.checks = camera_check_timing_from_env();
  state->services = make_supervisor(std::move(workers), timing);
  state->config.set(config);
  state->runtime.set(runtime);

  // Before the state is reachable, so a silent start counts too.
  apply_plan(state->services, build_plan(runtime, config));

  if (hooks.register_state) hooks.register_state(*state);
  // Before anything can show the panel, which then opens signed in.
  if (hooks.restore_session) hooks.restore_session(*state);

  // Only while no camera exists: afterwards the user's own choice stays.
  if (config.cameras.empty() && !autostart_enabled()) (void)set_autostart(true);

  if (runtime.bundled && hooks.start_update_task) hooks.start_update_task(*state);
  if (hooks.start_fotos_loop) hooks.start_fotos_loop(*state);
  if (hooks.build_tray)
    if (auto tray = hooks.build_tray(*state); !tray) return Error{tray.error()};
  if (!options.minimized && hooks.open_default_view) hooks.open_default_view(*state);
  return state;
}

}  // namespace mv
