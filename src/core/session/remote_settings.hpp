#pragma once
#include "core/commands/commands.hpp"

namespace mv {

inline constexpr const char* kMissingAccessCode = "Falta el código de acceso: lo genera el instalador de MV Cuentra.";

// Remote access through the tunnel: a new code, on/off, live video.
Result<json> set_remote(AppState& state, bool enabled, bool video, const std::optional<std::string>& code);
void attach_remote_commands(CommandRouter& router);

}  // namespace mv
