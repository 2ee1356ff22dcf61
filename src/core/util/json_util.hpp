#pragma once
#include <optional>

#include <nlohmann/json.hpp>

namespace mv {

// An absent value is written as null, never left out.
template <class J = nlohmann::json, class T>
J or_null(const std::optional<T>& v) {
  return v ? J(*v) : J(nullptr);
}

}  // namespace mv
