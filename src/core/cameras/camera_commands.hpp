#pragma once
#include "core/commands/commands.hpp"

namespace mv {

// scan_network, probe_camera, preview and the registry's commands.
void attach_camera_commands(CommandRouter& router);

}  // namespace mv
