#pragma once
#include "core/commands/commands.hpp"

namespace mv {

// scan_network, probe_camera and preview.
void attach_camera_commands(CommandRouter& router);

}  // namespace mv
