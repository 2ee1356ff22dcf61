#pragma once
// The control-photo loop as the application runs it: the system clock, real
// timers, the snapshot module, the agent and the credential store.
#include <boost/asio/any_io_executor.hpp>

#include "core/fotos/fotos_cycle.hpp"

namespace mv {

FotosDeps real_fotos_deps();

// Starts fotos_loop once on the worker pool; it runs until the pool stops.
void start_fotos_loop(AppState& state, boost::asio::any_io_executor workers);

}  // namespace mv
