#include "core/util/json_util.hpp"
#include "core/config/config_json.hpp"

namespace mv {

using nlohmann::json;

template <class J>
J to_json(const Camera& c) {
  J o = object_with_room<J>(10);
  o["brand"] = or_null<J>(c.brand);
  o["enabled"] = c.enabled;
  o["id"] = c.id;
  o["ip"] = c.ip;
  o["name"] = c.name;
  o["path"] = c.path;
  o["port"] = c.port;
  o["rubro"] = c.rubro;
  o["url"] = or_null<J>(c.url);
  o["user"] = c.user;
  return o;
}

template <class J>
J to_json(const Local& l) {
  J o = J::object();
  o["name"] = l.name;
  o["owner_email"] = l.owner_email;
  o["rubro"] = l.rubro;
  return o;
}

template <class J>
J to_json(const Remote& r) {
  J o = J::object();
  o["enabled"] = r.enabled;
  o["public_url"] = r.public_url;
  o["video"] = r.video;
  return o;
}

template json to_json<json>(const Camera&);
template json to_json<json>(const Local&);
template json to_json<json>(const Remote&);
template Answer to_json<Answer>(const Camera&);
template Answer to_json<Answer>(const Local&);
template Answer to_json<Answer>(const Remote&);

}  // namespace mv
