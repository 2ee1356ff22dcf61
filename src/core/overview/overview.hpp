#pragma once
// The report the client polls (every 3 s on the UI thread) to draw every screen.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/state/app_state.hpp"
#include "core/util/json_util.hpp"
#include "core/updates/update_state.hpp"

namespace mv {

// Locked form ({locked, update, version}) while the session guard refuses,
// otherwise the full form. Keys are in byte order at every level.
Answer overview(AppState& state, UpdateState& updates, std::int64_t now);

std::int64_t unix_now();

}  // namespace mv
