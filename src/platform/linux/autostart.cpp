// Start at logon through an XDG autostart entry: ~/.config/autostart/<app id>.desktop.
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/platform.hpp"

#include "platform/error_text.hpp"

namespace mv::platform {

namespace fs = std::filesystem;

static Result<fs::path> autostart_file(const std::string& app_id) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return fail("No se encontró la carpeta del usuario (HOME).");
    base = fs::path(home) / ".config";
  }
  return base / "autostart" / (app_id + ".desktop");
}

// Desktop Entry Exec quoting: arguments with reserved characters go in double
// quotes, inside which " ` $ and \ are escaped with a backslash; a literal % is %%.
static std::string exec_quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

Result<bool> autostart_exists(const std::string& app_id) {
  auto file = autostart_file(app_id);
  if (!file) return Error{file.error()};
  std::error_code ec;
  bool exists = fs::exists(*file, ec);
  if (ec) return fail(platform::error_text(ec));
  return exists;
}

Status autostart_enable(const std::string& app_id, const std::string& display_name, const fs::path& command) {
  auto file = autostart_file(app_id);
  if (!file) return Error{file.error()};
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  if (ec) return fail(platform::error_text(ec));
  fs::path tmp = *file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("No se pudo escribir " + tmp.string());
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << display_name << "\n"
        << "Exec=" << exec_quote(command.string()) << " --minimized\n"
        << "X-GNOME-Autostart-enabled=true\n"
        << "Terminal=false\n";
    if (!out.flush()) return fail("No se pudo escribir " + tmp.string());
  }
  fs::rename(tmp, *file, ec);
  if (ec) return fail(platform::error_text(ec));
  return {};
}

Status autostart_disable(const std::string& app_id) {
  auto file = autostart_file(app_id);
  if (!file) return Error{file.error()};
  std::error_code ec;
  fs::remove(*file, ec);
  if (ec) return fail(platform::error_text(ec));
  return {};
}

}  // namespace mv::platform
