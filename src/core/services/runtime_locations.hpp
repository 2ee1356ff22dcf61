#pragma once
// Where the panel suite's interpreters and folders and the tunnel client are:
// inside an installed bundle, or in the source tree for development runs.
#include <filesystem>
#include <optional>
#include <string>

#include "core/config/app_config.hpp"

namespace mv {

struct RuntimeLocations {
  std::string hub_python;
  std::string panel_python;
  std::filesystem::path hub_folder;
  std::filesystem::path dashboard_folder;
  std::string cloudflared;
  std::filesystem::path data_folder;
  bool bundled = false;
  bool operator==(const RuntimeLocations&) const = default;
};

// What resolve_runtime asks of the outside world, gathered so tests can supply it.
struct RuntimeInputs {
  std::optional<std::filesystem::path> data_folder;      // the app's per-user folder
  std::optional<std::filesystem::path> resource_folder;  // the executable's resources
  std::optional<std::string> dash_python_env;            // MV_DASH_PYTHON, when set and valid text
  std::filesystem::path dev_root;                        // source tree root, compiled in
};

// Reads the real environment, platform folders and the compiled-in development root.
RuntimeInputs current_runtime_inputs();
RuntimeLocations resolve_runtime(const RuntimeInputs& in, const AppConfig& config);

std::filesystem::path output_folder(const RuntimeLocations& rt);      // data_folder/hub-output
std::filesystem::path panel_data_folder(const RuntimeLocations& rt);  // data_folder/dashboard

}  // namespace mv
