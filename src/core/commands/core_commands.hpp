#pragma once
#include "core/commands/commands.hpp"

namespace mv {

// Attaches every command handler built so far. Each subsystem adds its own.
void attach_all_commands(CommandRouter& router);

// overview, get_autostart, set_autostart, go_config.
void attach_core_commands(CommandRouter& router);

// The start-at-logon entry, always with "--minimized".
bool autostart_enabled();
Status set_autostart(bool enabled);

}  // namespace mv
