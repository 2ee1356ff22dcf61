#include <cstdlib>

#include "base/text_utf8.hpp"
#include "platform/platform.hpp"

namespace mv::platform {

std::optional<std::string> environment_text(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  std::string text(v);
  // Invalid bytes would come back replaced: only a faithful decode is text.
  if (utf8_lossy(text) != text) return std::nullopt;
  return text;
}

}  // namespace mv::platform
