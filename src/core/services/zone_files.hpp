#pragma once
// Where a counting agent's configuration comes from. The panel suite keeps its
// business-type templates beside the cameras' zone files, as
// configs/<rubro>.yaml and configs/<camera id>.yaml: a camera whose id were a
// template's name would take that template for its own zones. New ids never
// are one (reserved_camera_ids); a camera stored with such an id by an earlier
// version keeps its zone file in configs/zonas/ instead.
#include <filesystem>
#include <string>
#include <vector>

namespace mv {

// The template for a business type that is not a safe file name.
inline constexpr const char* kFallbackTemplate = "generico";
// Where a camera whose id is a template's name keeps its zones.
inline constexpr const char* kOwnZonesFolder = "zonas";

// Template names the app knows of without looking: the three business types
// and the fallback.
const std::vector<std::string>& known_template_names();
bool is_known_template_name(const std::string& id);

// The business type's template: configs/<rubro>.yaml, or the fallback's when
// the rubro could lead out of the folder. Not looked at on disk.
std::filesystem::path template_file(const std::filesystem::path& hub_folder, const std::string& rubro);

// Where the camera's own zone file is, whether or not it exists.
std::filesystem::path own_zone_file(const std::filesystem::path& hub_folder, const std::string& camera_id);

// Names a new camera's id must not take: the known templates, and every name
// that has a .yaml file in the hub's configs folder (one of the suite's own
// templates, or the zones of a camera that is gone; neither fits a new camera).
std::vector<std::string> reserved_camera_ids(const std::filesystem::path& hub_folder);

// Names that may become part of a file name under "configs": anything else
// could walk out of the folder.
bool safe_file_stem(const std::string& s);

}  // namespace mv
