// The parameters after "Digest" in a WWW-Authenticate value, as received.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/cameras/rtsp_text.hpp"
#include "base/text_utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  std::string text = mv::utf8_lossy(raw);
  std::size_t total = 0;
  for (const auto& [name, value] : mv::parse_digest_params(text)) total += name.size() + value.size();
  if (total > text.size()) __builtin_trap();  // names and values never overlap
  (void)mv::parse_digest_params(raw);         // invalid UTF-8 must not break it either
  return 0;
}
