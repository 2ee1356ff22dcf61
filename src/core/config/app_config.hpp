#pragma once
// The persisted configuration ("config.json") and its records. JSON keys equal
// the field names below; the file's key order is the field order.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mv {

struct Local {
  std::string name;
  std::string rubro;
  std::string owner_email;
  bool operator==(const Local&) const = default;
};

struct Remote {
  bool enabled = false;
  std::string public_url;
  bool video = false;
  bool operator==(const Remote&) const = default;
};

struct Camera {
  std::string id;
  std::string name;
  std::string ip;
  std::uint16_t port = 0;
  std::string path;
  std::string user;
  std::optional<std::string> brand;
  std::string rubro;
  bool enabled = true;
  std::optional<std::string> url;
  bool operator==(const Camera&) const = default;
};

struct FotosControl {
  std::optional<std::string> aceptadas;
  std::optional<std::int64_t> desde;
  std::optional<std::int64_t> cortadas;
  std::optional<std::string> motivo;
  std::map<std::string, std::int64_t> ultimas;  // std::map keeps keys in byte order
  std::optional<std::string> error;
  bool operator==(const FotosControl&) const = default;
};

struct AppConfig {
  std::optional<Local> local;
  Remote remote;
  std::uint16_t dashboard_port = 8000;
  std::vector<Camera> cameras;
  std::string python = "python";
  std::string hub_dir;
  FotosControl fotos;
  bool operator==(const AppConfig&) const = default;
};

inline constexpr const char* kConfigFileName = "config.json";

// Strict reading of the file's text: nothing when the text is not exactly one
// well-shaped configuration object.
std::optional<AppConfig> parse_config(const std::string& text);
// The exact file format: two-space indentation, every key written, no trailing line break.
std::string render_config(const AppConfig& config);

// Never fails: a missing, unreadable or invalid file gives the defaults.
AppConfig load_config(const std::filesystem::path& path);
// Writes the whole file; a crash mid-save leaves either the old or the new file.
Status save_config(const std::filesystem::path& path, const AppConfig& config);

}  // namespace mv
