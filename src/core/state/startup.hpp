#pragma once
// The start-up sequence, run once on the UI thread before any event is delivered.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/state/app_state.hpp"

namespace mv {

// What the window shell contributes to start-up.
struct StartupHooks {
  std::string app_url;                               // the shell's address of the client UI, path "/"
  std::function<void(AppState&)> register_state;     // make the state reachable by commands
  std::function<void(AppState&)> restore_session;    // the kept panel session back into the web view
  std::function<void(AppState&)> start_update_task;  // installed bundles only
  std::function<void(AppState&)> start_fotos_loop;   // always
  std::function<void(AppState&)> start_panel_watch;  // always
  std::function<Status(AppState&)> build_tray;       // a failure fails the start
  std::function<void(AppState&)> open_default_view;  // unless started with "--minimized"
};

struct StartupOptions {
  bool minimized = false;
  // How often a copy whose services another account runs asks again for them.
  std::chrono::milliseconds services_retry{std::chrono::seconds(30)};
  std::optional<std::filesystem::path> data_folder;  // the per-user folder; nothing fails the start
  RuntimeInputs runtime_inputs;
};

// Reads the real platform folders and environment.
StartupOptions current_startup_options(bool minimized);

// Loads the configuration, resolves the runtime, builds the state, starts the
// planned services, puts the kept panel session back, starts the background
// loops, builds the tray and, unless minimized, opens the default view. Errors
// are the shell's text for "error al iniciar MV Cuentra".
Result<std::unique_ptr<AppState>> start_core(const StartupOptions& options, boost::asio::any_io_executor workers,
                                             StartupHooks& hooks);

// While another account's copy runs the services (AppState::services_elsewhere):
// claims them if that copy has let go, and then starts this copy's services
// and control photos. True when it did. On the UI thread, as start_core.
bool take_services_if_free(AppState& state, StartupHooks& hooks);

// True when any argument equals "--minimized" exactly.
bool has_minimized_flag(int argc, const char* const* argv);

}  // namespace mv
