#pragma once
#include <optional>

#include <nlohmann/json.hpp>

namespace mv {

// What a command answers. Objects keep the order their members were written in,
// so records with a fixed member order (a found device, a probe result) reach
// the page in that order; the overview writes its members alphabetically.
using Answer = nlohmann::ordered_json;

// An absent value is written as null, never left out.
template <class J = nlohmann::json, class T>
J or_null(const std::optional<T>& v) {
  return v ? J(*v) : J(nullptr);
}

}  // namespace mv
