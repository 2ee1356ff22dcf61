#include "core/util/json_util.hpp"
#include "core/config/config_json.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace mv {

using nlohmann::json;

namespace {

// for_each_field's members, put in byte order of their keys.
template <class J, class Record>
J in_byte_order(const Record& r) {
  std::vector<std::pair<std::string_view, J>> members;
  for_each_field(r, [&members](std::string_view key, const auto& value) {
    members.emplace_back(key, member_json<J>(value));
  });
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  J o = object_with_room<J>(members.size());
  for (auto& [key, value] : members) o[std::string(key)] = std::move(value);
  return o;
}

}  // namespace

template <class J>
J to_json(const Camera& c) {
  return in_byte_order<J>(c);
}

template <class J>
J to_json(const Local& l) {
  return in_byte_order<J>(l);
}

template <class J>
J to_json(const Remote& r) {
  return in_byte_order<J>(r);
}

template json to_json<json>(const Camera&);
template json to_json<json>(const Local&);
template json to_json<json>(const Remote&);
template Answer to_json<Answer>(const Camera&);
template Answer to_json<Answer>(const Local&);
template Answer to_json<Answer>(const Remote&);

}  // namespace mv
