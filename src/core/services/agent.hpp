#pragma once
// One-shot subcommands of the panel suite's agent script: JSON in on standard
// input, the last line of standard output is the JSON reply.
#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/state/app_state.hpp"

namespace mv {

inline constexpr const char* kAgentSlow = "El panel tardó demasiado en responder.";
inline constexpr const char* kAgentSilent = "El panel no respondió.";
inline constexpr const char* kAgentFailed = "Error del panel";
inline constexpr const char* kSyncFailed =
    "El panel no recibió la lista de cámaras. Se la vuelve a mandar cuando agregues una cámara; si en el panel "
    "falta alguna, llamá a soporte.";

// The agent's whole reply when its "ok" is true; otherwise the Spanish error.
// The limit covers writing the input too.
boost::asio::awaitable<Result<nlohmann::json>> run_agent(RuntimeLocations runtime, AppConfig config,
                                                         std::string subcommand, nlohmann::json input,
                                                         std::chrono::milliseconds limit = std::chrono::seconds(60));

// Sends the whole camera list (enabled or not) to the panel; nothing to do without a store.
// A failure is the runner's text, then kSyncFailed as what to do; the text also goes to the panel's log.
boost::asio::awaitable<Status> sync_cameras(AppState& state);

}  // namespace mv
