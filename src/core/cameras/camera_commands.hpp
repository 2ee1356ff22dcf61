#pragma once
#include "core/commands/commands.hpp"

namespace mv {

// scan_network and probe_camera.
void attach_camera_commands(CommandRouter& router);

}  // namespace mv
