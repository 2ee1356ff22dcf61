#include "core/state/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log_line.hpp"
#include "core/commands/core_commands.hpp"
#include "core/state/app_identity.hpp"
#include "platform/platform.hpp"

namespace mv {

StartupOptions current_startup_options(bool minimized) {
  StartupOptions o;
  o.minimized = minimized;
  o.runtime_inputs = current_runtime_inputs();
  o.data_folder = o.runtime_inputs.data_folder;
  // Tests of a second account's copy wait seconds, not half a minute.
  if (auto ms = platform::environment_text("MV_SERVICES_RETRY_MS")) {
    char* end = nullptr;
    const long long v = std::strtoll(ms->c_str(), &end, 10);
    if (end && *end == '\0' && v > 0) o.services_retry = std::chrono::milliseconds(v);
  }
  return o;
}

bool has_minimized_flag(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], kMinimizedArg) == 0) return true;
  return false;
}

namespace {

// Another account signed in on this PC may run its own copy: one of them
// counts. A claim that cannot even be asked for must not leave a store
// uncounted, so then this copy runs them.
void claim_services(AppState& state) {
  if (auto claim = platform::claim_machine_services(kServicesClaimName); !claim) {
    log_line({}, std::string("mv-cuentra: ") + claim.error() + "; los servicios arrancan igual");
    state.services_elsewhere = false;
  } else if (!claim.value()) {
    if (!state.services_elsewhere)
      log_line({}, std::string("mv-cuentra: ") + kServicesElsewhere + " No se inician los servicios.");
    state.services_elsewhere = true;
  } else {
    state.services_claim = std::move(claim).value();
    state.services_elsewhere = false;
  }
}

}  // namespace

bool take_services_if_free(AppState& state, StartupHooks& hooks) {
  if (!state.services_elsewhere) return false;
  {
    // Not between another change's save and its own apply.
    std::lock_guard in_order(state.persisting);
    claim_services(state);
    if (state.services_elsewhere) return false;
    log_line({}, "mv-cuentra: la otra cuenta dejó los servicios; se inician en esta");
    apply_plan(state.services, services_plan(state, config_snapshot(state)));
  }
  if (hooks.start_fotos_loop) hooks.start_fotos_loop(state);
  return true;
}

Result<std::unique_ptr<AppState>> start_core(const StartupOptions& options, boost::asio::any_io_executor workers,
                                             StartupHooks& hooks) {
  if (!options.data_folder) return fail("no se encontró la carpeta de datos del usuario");

  // An earlier version made it, and wrote in it, open to every local user.
  (void)platform::make_private_tree(*options.data_folder);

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

  claim_services(*state);
  // Before the state is reachable, so a silent start counts too.
  apply_plan(state->services, services_plan(*state, ConfigSnapshot{config, runtime}));

  if (hooks.register_state) hooks.register_state(*state);
  // Before anything can show the panel, which then opens signed in.
  if (hooks.restore_session) hooks.restore_session(*state);

  // Only while no camera exists: afterwards the user's own choice stays.
  if (config.cameras.empty() && !autostart_enabled()) (void)set_autostart(true);

  if (runtime.bundled && hooks.start_update_task) hooks.start_update_task(*state);
  // The control photos are of the same cameras: the copy that counts takes them.
  if (hooks.start_fotos_loop && !state->services_elsewhere) hooks.start_fotos_loop(*state);
  // Only the copy that runs the panel watches it.
  if (hooks.start_panel_watch && !state->services_elsewhere) hooks.start_panel_watch(*state);
  if (hooks.build_tray)
    if (auto tray = hooks.build_tray(*state); !tray) return Error{tray.error()};
  if (!options.minimized && hooks.open_default_view) hooks.open_default_view(*state);
  return state;
}

}  // namespace mv
