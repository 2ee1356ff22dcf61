#include "core/util/json_util.hpp"
#include "core/config/config_json.hpp"

namespace mv {

using nlohmann::json;

json to_json(const Camera& c) {
  return json{{"id", c.id},     {"name", c.name},   {"ip", c.ip},         {"port", c.port},
              {"path", c.path}, {"user", c.user},   {"brand", or_null(c.brand)},
              {"rubro", c.rubro}, {"enabled", c.enabled}, {"url", or_null(c.url)}};
}

json to_json(const Local& l) { return json{{"name", l.name}, {"rubro", l.rubro}, {"owner_email", l.owner_email}}; }

json to_json(const Remote& r) {
  return json{{"enabled", r.enabled}, {"public_url", r.public_url}, {"video", r.video}};
}

}  // namespace mv
