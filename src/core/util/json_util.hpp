#pragma once
#include <cstddef>
#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace mv {

// What a command answers. Objects keep the order their members were written in,
// so records with a fixed member order (a found device, a probe result) reach
// the page in that order; the overview writes its members alphabetically.
using Answer = nlohmann::ordered_json;

// An empty object with room for `members`. The members of an Answer object sit
// in a vector of pairs with a const key, which cannot be moved: every growth
// copies each member's whole value (a camera list, every log line). Objects
// that carry big values are made with room for all their members first.
// (A std::map-keyed object needs no room.)
template <class J = Answer>
J object_with_room(std::size_t members) {
  J o = J::object();
  if constexpr (std::is_same_v<J, Answer>) o.template get_ref<typename J::object_t&>().reserve(members);
  return o;
}

// An absent value is written as null, never left out.
template <class J = nlohmann::json, class T>
J or_null(const std::optional<T>& v) {
  return v ? J(*v) : J(nullptr);
}

}  // namespace mv
