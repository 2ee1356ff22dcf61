#pragma once

#include <cstdlib>
#include <optional>

#include "platform/platform.hpp"

namespace mv {

// A whole number from the environment within [min, max]; anything else (unset,
// empty, not a number, out of range) is as if it were not set. Tests shorten
// the app's long periods this way.
inline std::optional<long long> env_number(const char* name, long long min, long long max) {
  auto text = platform::environment_text(name);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  long long v = std::strtoll(text->c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || v < min || v > max) return std::nullopt;
  return v;
}

}  // namespace mv
