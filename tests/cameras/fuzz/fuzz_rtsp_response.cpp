// Whatever a device sends back to a DESCRIBE or OPTIONS: decoded as it arrives,
// then the status line, headers and challenge are read from it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/cameras/rtsp_text.hpp"
#include "base/text_utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text = mv::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)mv::rtsp_status_code(text);
  (void)mv::header_values(text, "Server");
  (void)mv::content_length(text);
  (void)mv::says_close(text);
  (void)mv::describes_video(text, text);
  for (const std::string& where : mv::header_values(text, "Location"))
    if (auto path = mv::same_camera_redirect(where, "127.0.0.1", 554); path && (path->empty() || path->front() != '/'))
      __builtin_trap();  // a redirect we follow always names a path
  if (auto c = mv::parse_challenge(text);
      c && c->scheme == mv::Challenge::Scheme::digest && c->nonce.size() > text.size())
    __builtin_trap();  // a nonce is always a piece of the text
  return 0;
}
