/*
 * Settles every path in one pass from gathered inputs and the configuration. Reading the
 * environment is separate from choosing, though the choice still looks at the disk and the
 * development interpreter. A usable bundle wins as a whole; otherwise each location has its own
 * fallback.
 */
#include "core/services/runtime_locations.hpp"
#include "base/path_text.hpp"

#include <system_error>

#include "core/state/app_identity.hpp"
#include "platform/platform.hpp"

namespace mv {

namespace fs = std::filesystem;

// An error while looking counts as absent; nothing is thrown.
static bool reports(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

RuntimeInputs current_runtime_inputs() {
  RuntimeInputs in;
  in.data_folder = platform::app_data_folder(kAppId);
  in.resource_folder = platform::resource_folder();
  in.dash_python_env = platform::environment_text("MV_DASH_PYTHON");
  in.dev_root = MV_DEV_ROOT;
  return in;
}

RuntimeLocations resolve_runtime(const RuntimeInputs& in, const AppConfig& config) {
  RuntimeLocations rt;
  // Without a per-user folder, data paths become relative to the current directory.
  rt.data_folder = in.data_folder.value_or(fs::path("."));
  if (in.resource_folder) {
    fs::path python = *in.resource_folder / platform::bundled_python_relative();
    // The interpreter alone decides: the other bundled pieces are not checked, and config.python,
    // hub_dir and the environment override are then ignored.
    if (reports(python)) {
      rt.hub_python = rt.panel_python = path_to_utf8(python);
      rt.hub_folder = *in.resource_folder / "hub";
      rt.dashboard_folder = *in.resource_folder / "dashboard";
      rt.cloudflared = path_to_utf8(*in.resource_folder / platform::bundled_tunnel_name());
      rt.bundled = true;
      return rt;
    }
  }
  // Taken unchecked, so a wrong path here does not fall through to the venv.
  if (in.dash_python_env) {
    rt.panel_python = *in.dash_python_env;
  } else if (auto venv = platform::dev_venv_python(); venv && reports(*venv)) {
    rt.panel_python = path_to_utf8(*venv);
  } else {
    rt.panel_python = config.python;
  }
  rt.hub_python = config.python;
  rt.hub_folder = config.hub_dir.empty() ? in.dev_root / "hub" : utf8_to_path(config.hub_dir);
  rt.dashboard_folder = in.dev_root / "dashboard";
  rt.cloudflared = "cloudflared";
  rt.bundled = false;
  return rt;
}

fs::path output_folder(const RuntimeLocations& rt) { return rt.data_folder / "hub-output"; }
fs::path panel_data_folder(const RuntimeLocations& rt) { return rt.data_folder / "dashboard"; }

}  // namespace mv
