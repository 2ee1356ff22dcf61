#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/platform.hpp"

namespace mv::platform {

namespace fs = std::filesystem;

static std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return fs::path(home);
}

std::optional<fs::path> app_data_folder(const std::string& app_id) {
  // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / app_id;
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / app_id;
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

std::optional<fs::path> resource_folder() {
  auto exe = executable_path();
  if (!exe) return std::nullopt;
  return exe->parent_path();
}

fs::path bundled_python_relative() { return fs::path("python") / "bin" / "python3"; }
std::string bundled_tunnel_name() { return "cloudflared"; }
std::optional<fs::path> dev_venv_python() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / "venvs" / "mv-dash" / "bin" / "python";
}

}  // namespace mv::platform
