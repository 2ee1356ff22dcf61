#pragma once
// The launch of each planned service: counting agents, the panel, the import
// loop and the tunnel, with the fingerprints that decide when they restart.
#include <string>
#include <vector>

#include "core/config/app_config.hpp"
#include "core/services/runtime_locations.hpp"
#include "core/services/supervisor.hpp"

namespace mv {

using EnvList = std::vector<std::pair<std::string, std::string>>;

std::string camera_fingerprint(const Camera& camera);
std::string dashboard_fingerprint(const AppConfig& config);
// First six bytes of the token's MD5 as twelve lowercase hex digits: changes
// with the token without revealing it.
std::string tunnel_fingerprint(const std::string& token);

// Run at every start: the camera's configuration file and password are looked at anew.
// A password the keyring cannot give now holds the launch (LaunchSpec::hold).
LaunchSpec counting_agent_launch(const RuntimeLocations& rt, const Camera& camera);
LaunchSpec import_loop_launch(const RuntimeLocations& rt, const AppConfig& config);
// What the tunnel waits for when its program is not where it should be.
inline constexpr const char* kWaitingPartMissing = "part_missing";
// What the app checks itself for a camera (its address, user and saved
// password, read at each check); nothing for a test stream given by its url.
std::optional<CameraCheckTarget> camera_check_target(const Camera& camera, const std::string& fingerprint);
// Reads the tunnel token now; it travels only in the environment. Held, like a
// camera, while the keyring cannot give it, and while its program is missing.
LaunchSpec tunnel_launch(const RuntimeLocations& rt);

}  // namespace mv
