#include "core/services/zone_files.hpp"

#include <algorithm>
#include <system_error>

#include "base/path_text.hpp"

namespace mv {

namespace fs = std::filesystem;

const std::vector<std::string>& known_template_names() {
  static const std::vector<std::string> names = {"tienda", "restaurante", "gimnasio", kFallbackTemplate};
  return names;
}

bool is_known_template_name(const std::string& id) {
  const auto& names = known_template_names();
  return std::find(names.begin(), names.end(), id) != names.end();
}

bool safe_file_stem(const std::string& s) {
  if (s.empty() || s.size() > 100) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

fs::path template_file(const fs::path& hub_folder, const std::string& rubro) {
  return hub_folder / "configs" / ((safe_file_stem(rubro) ? rubro : std::string(kFallbackTemplate)) + ".yaml");
}

fs::path own_zone_file(const fs::path& hub_folder, const std::string& camera_id) {
  fs::path configs = hub_folder / "configs";
  if (is_known_template_name(camera_id)) configs /= kOwnZonesFolder;
  return configs / utf8_to_path(camera_id + ".yaml");
}

std::vector<std::string> reserved_camera_ids(const fs::path& hub_folder) {
  std::vector<std::string> names = known_template_names();
  std::error_code ec;
  for (fs::directory_iterator it(hub_folder / "configs", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".yaml") continue;
    std::error_code kind;
    if (fs::is_directory(it->status(kind))) continue;
    names.push_back(path_to_utf8(p.stem()));
  }
  return names;
}

}  // namespace mv
