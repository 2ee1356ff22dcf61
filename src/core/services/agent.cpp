#include "core/services/agent.hpp"

#include "base/failure_text.hpp"
#include "core/cameras/stream_address.hpp"
#include "core/services/child_run.hpp"
#include "core/services/panel.hpp"
#include "base/text_utf8.hpp"
#include "core/services/text_lines.hpp"

namespace mv {

using boost::asio::awaitable;
using nlohmann::json;

awaitable<Result<json>> run_agent(RuntimeLocations runtime, AppConfig config, std::string subcommand, json input,
                                  std::chrono::milliseconds limit) {
  platform::SpawnOptions options;
  options.program = runtime.panel_python;
  options.working_folder = runtime.dashboard_folder;
  options.args = {"tools/agente_local.py", subcommand};
  options.env = panel_env(runtime, config);
  // Only the last lines matter; control photos make the input, not the output, big.
  RunOutcome outcome = co_await run_collecting(std::move(options), input.dump(), limit, 4 * 1024 * 1024);

  if (auto* failed = std::get_if<FailedRun>(&outcome)) {
    switch (failed->kind) {
      case RunFailure::start:
        co_return fail("No se pudo ejecutar Python (" + runtime.panel_python + "): " + failed->text);
      case RunFailure::timeout: co_return fail(kAgentSlow);
      case RunFailure::write:
      case RunFailure::wait: co_return fail(failed->text);
    }
  }
  const FinishedRun& run = std::get<FinishedRun>(outcome);
  // The exit code is not looked at: the last line of standard output decides.
  if (auto line = last_line(utf8_lossy(run.out))) {
    json reply = json::parse(*line, nullptr, false);
    if (!reply.is_discarded()) {
      if (reply.is_object() && reply.value("ok", json()) == json(true)) co_return reply;
      if (reply.is_object() && reply.contains("error") && reply["error"].is_string())
        co_return fail(reply["error"].get<std::string>());
      co_return fail(kAgentFailed);
    }
  }
  if (auto line = last_line(utf8_lossy(run.err))) co_return fail(*line);
  co_return fail(kAgentSilent);
}

namespace {

// The panel keeps each source for its live view: one without its password
// would only knock at the camera with wrong credentials, so a password the
// keyring cannot give now stops the whole list.
Result<json> camera_list(const AppConfig& config) {
  json cameras = json::array();
  for (const Camera& c : config.cameras) {
    auto source = stream_address(c);
    if (!source)
      return fail("No se pudo leer la clave de la cámara " + c.name + ": " + source.error() +
                  ". Las cámaras se pasan al panel cuando se pueda leer.");
    json entry = json::object();
    entry["slug"] = c.id;
    entry["name"] = c.name;
    entry["source"] = std::move(*source);
    cameras.push_back(std::move(entry));
  }
  json input = json::object();
  input["cameras"] = std::move(cameras);
  return input;
}

}  // namespace

awaitable<Status> sync_cameras(AppState& state) {
  ConfigSnapshot snap = config_snapshot(state);
  if (!snap.config.local) co_return Status{};
  // Built outside the co_await: g++ 12 mishandles braced json temporaries there.
  auto input = camera_list(snap.config);
  if (!input) co_return fail(input.error());
  auto reply = co_await run_agent(snap.runtime, snap.config, "sync-cameras", std::move(*input));
  if (!reply) {
    // The runner's text as it came, then what happens next; the panel's
    // technical detail keeps it too, for support.
    push_log_line_if_present(*state.services.status, "svc:dashboard",
                             "No se pudo pasar la lista de cámaras al panel: " + reply.error());
    co_return Error{with_advice(reply.error(), kSyncFailed)};
  }
  co_return Status{};
}

}  // namespace mv
