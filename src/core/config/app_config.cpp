#include "core/util/json_util.hpp"
#include "core/config/app_config.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/config/config_json.hpp"
#include "core/util/file_io.hpp"
#include "core/util/json_strict.hpp"

namespace mv {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Any shape error makes the whole file unusable; it never leaves this file.
struct BadShape {};

const json* member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}
const json& required(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (v == nullptr) throw BadShape{};
  return *v;
}
void expect_object(const json& v) {
  if (!v.is_object()) throw BadShape{};
}
std::string text(const json& v) {
  if (!v.is_string()) throw BadShape{};
  return v.get<std::string>();
}
bool boolean(const json& v) {
  if (!v.is_boolean()) throw BadShape{};
  return v.get<bool>();
}
std::uint16_t port(const json& v) {
  if (!v.is_number_unsigned() && !v.is_number_integer()) throw BadShape{};
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0) throw BadShape{};
  std::uint64_t n = v.get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint16_t>::max()) throw BadShape{};
  return static_cast<std::uint16_t>(n);
}
std::int64_t seconds(const json& v) {
  if (v.is_number_unsigned()) {
    std::uint64_t n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw BadShape{};
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  throw BadShape{};
}
template <class T, class F>
std::optional<T> nullable(const json* v, F&& decode) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  return decode(*v);
}

Local decode_local(const json& v) {
  expect_object(v);
  return Local{text(required(v, "name")), text(required(v, "rubro")), text(required(v, "owner_email"))};
}

Remote decode_remote(const json& v) {
  expect_object(v);
  Remote r;
  if (auto* m = member(v, "enabled")) r.enabled = boolean(*m);
  if (auto* m = member(v, "public_url")) r.public_url = text(*m);
  if (auto* m = member(v, "video")) r.video = boolean(*m);
  return r;
}

Camera decode_camera(const json& v) {
  expect_object(v);
  Camera c;
  c.id = text(required(v, "id"));
  c.name = text(required(v, "name"));
  c.ip = text(required(v, "ip"));
  c.port = port(required(v, "port"));
  c.path = text(required(v, "path"));
  c.user = text(required(v, "user"));
  c.brand = nullable<std::string>(member(v, "brand"), text);
  c.rubro = text(required(v, "rubro"));
  if (auto* m = member(v, "enabled")) c.enabled = boolean(*m);
  c.url = nullable<std::string>(member(v, "url"), text);
  return c;
}

FotosControl decode_fotos(const json& v) {
  expect_object(v);
  FotosControl f;
  f.aceptadas = nullable<std::string>(member(v, "aceptadas"), text);
  f.desde = nullable<std::int64_t>(member(v, "desde"), seconds);
  f.cortadas = nullable<std::int64_t>(member(v, "cortadas"), seconds);
  f.motivo = nullable<std::string>(member(v, "motivo"), text);
  if (auto* m = member(v, "ultimas")) {
    expect_object(*m);
    for (auto& [k, t] : m->items()) f.ultimas[k] = seconds(t);
  }
  f.error = nullable<std::string>(member(v, "error"), text);
  return f;
}

AppConfig decode_config(const json& v) {
  expect_object(v);
  AppConfig c;
  c.local = nullable<Local>(member(v, "local"), decode_local);
  if (auto* m = member(v, "remote")) c.remote = decode_remote(*m);
  if (auto* m = member(v, "dashboard_port")) c.dashboard_port = port(*m);
  if (auto* m = member(v, "cameras")) {
    if (!m->is_array()) throw BadShape{};
    for (const json& cam : *m) c.cameras.push_back(decode_camera(cam));
  }
  if (auto* m = member(v, "python")) c.python = text(*m);
  if (auto* m = member(v, "hub_dir")) c.hub_dir = text(*m);
  if (auto* m = member(v, "fotos")) c.fotos = decode_fotos(*m);
  return c;
}

}  // namespace

std::optional<AppConfig> parse_config(const std::string& text) {
  auto doc = parse_json_strict(text);
  if (!doc) return std::nullopt;
  try {
    return decode_config(*doc);
  } catch (const BadShape&) {
    return std::nullopt;
  }
}

std::string render_config(const AppConfig& c) {
  ordered_json root = ordered_json::object();
  root["local"] = c.local ? to_file_json(*c.local) : ordered_json(nullptr);
  root["remote"] = to_file_json(c.remote);
  root["dashboard_port"] = c.dashboard_port;
  ordered_json cams = ordered_json::array();
  for (const Camera& cam : c.cameras) cams.push_back(to_file_json(cam));
  root["cameras"] = std::move(cams);
  root["python"] = c.python;
  root["hub_dir"] = c.hub_dir;
  ordered_json fotos = ordered_json::object();
  fotos["aceptadas"] = or_null<ordered_json>(c.fotos.aceptadas);
  fotos["desde"] = or_null<ordered_json>(c.fotos.desde);
  fotos["cortadas"] = or_null<ordered_json>(c.fotos.cortadas);
  fotos["motivo"] = or_null<ordered_json>(c.fotos.motivo);
  ordered_json ultimas = ordered_json::object();
  for (const auto& [id, t] : c.fotos.ultimas) ultimas[id] = t;  // std::map: byte order
  fotos["ultimas"] = std::move(ultimas);
  fotos["error"] = or_null<ordered_json>(c.fotos.error);
  root["fotos"] = std::move(fotos);
  return root.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

AppConfig load_config(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return AppConfig{};
  auto parsed = parse_config(*text);
  return parsed ? std::move(*parsed) : AppConfig{};
}

Status save_config(const fs::path& path, const AppConfig& config) {
  return write_file_atomically(path, render_config(config));
}

}  // namespace mv
