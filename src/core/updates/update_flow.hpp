#pragma once
// When the updater is asked and what is done with its answers: the shared
// check, the automatic task of installed bundles, and installing.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/commands/commands.hpp"

namespace mv {

inline constexpr const char* kUpdateAvailableEvent = "update-available";
// Download progress while installing: {"received": bytes, "total": bytes or 0}.
inline constexpr const char* kUpdateProgressEvent = "update-progress";
inline constexpr const char* kNothingPending = "No hay ninguna actualización pendiente.";
inline constexpr const char* kInstallFailedPrefix = "No se pudo instalar: ";
inline constexpr const char* kInstallBusy = "Ya se está instalando una actualización: esperá a que termine.";

// The summary of a newer version (announced with "update-available" and
// show_config when it differs from the pending one), null when there is none,
// or the updater's error text. The network wait runs off the worker pool.
// Leftover downloads of earlier attempts are removed first.
boost::asio::awaitable<Result<json>> check_for_update(UpdateState& updates, ShellPort& shell);

// Takes the pending update out, downloads it and checks its signature while
// the services go on running; only then stops them, waits and runs the
// installer, and asks the shell to restart (or, for an installer that
// replaces the running program itself, to quit). When the installer fails the
// services are brought back; the error text is answered.
boost::asio::awaitable<Result<json>> install_pending_update(AppState& state, UpdateState& updates, ShellPort& shell);

// The automatic check: removes leftover downloads of an earlier run, then
// after timing.first_check, forever: check, ignore the outcome, wait
// timing.interval. Runs until the executor stops.
void start_update_task(boost::asio::any_io_executor executor, UpdateState& updates, ShellPort& shell);

void attach_update_commands(CommandRouter& router);

}  // namespace mv
