#pragma once
// The records as JSON: each record's members are listed once, here, for both
// forms it takes, the config file (its own member order, kept) and the client
// (generic JSON objects, keys in byte order).
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/config/app_config.hpp"
#include "core/util/json_util.hpp"

namespace mv {

// Calls put(key, value) for every member of the record, in the config file's
// order. An optional member is passed as the optional (written as null).
template <class Put>
void for_each_field(const Camera& c, Put&& put) {
  put("id", c.id);
  put("name", c.name);
  put("ip", c.ip);
  put("port", c.port);
  put("path", c.path);
  put("user", c.user);
  put("brand", c.brand);
  put("rubro", c.rubro);
  put("enabled", c.enabled);
  put("url", c.url);
}

template <class Put>
void for_each_field(const Local& l, Put&& put) {
  put("name", l.name);
  put("rubro", l.rubro);
  put("owner_email", l.owner_email);
}

template <class Put>
void for_each_field(const Remote& r, Put&& put) {
  put("enabled", r.enabled);
  put("public_url", r.public_url);
  put("video", r.video);
}

// One member's value; an absent optional is null, never left out.
template <class J, class T>
J member_json(const T& value) {
  return J(value);
}
template <class J, class T>
J member_json(const std::optional<T>& value) {
  return or_null<J>(value);
}

// The config file's form: members in for_each_field's order.
template <class Record>
nlohmann::ordered_json to_file_json(const Record& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  for_each_field(r, [&o](std::string_view key, const auto& value) {
    o[std::string(key)] = member_json<nlohmann::ordered_json>(value);
  });
  return o;
}

// The client's form. Members are written in byte order, so an insertion-ordered
// answer (mv::Answer) gets the same order as the sorted form without a copy.
template <class J = nlohmann::json>
J to_json(const Camera& c);
template <class J = nlohmann::json>
J to_json(const Local& l);
template <class J = nlohmann::json>
J to_json(const Remote& r);

}  // namespace mv
