#pragma once
// How long each text the pages send may be. The pages carry the same figures as
// maxlength, so only a call that did not come from their fields meets a refusal
// here; without them one pasted or forged 10 MB name would be saved, and every
// overview after it would be too large to reach the window.
#include <cstddef>
#include <string>
#include <string_view>

namespace mv {

// Characters (code points), as a page's maxlength counts them near enough.
inline constexpr std::size_t kStoreNameMax = 60;
inline constexpr std::size_t kOwnerNameMax = 60;
inline constexpr std::size_t kCameraNameMax = 40;
inline constexpr std::size_t kEmailMax = 254;     // the longest address SMTP carries
inline constexpr std::size_t kPasswordMax = 128;  // the panel's and a camera's
inline constexpr std::size_t kCameraUserMax = 64;
inline constexpr std::size_t kAddressMax = 253;  // an IP address or a host name
inline constexpr std::size_t kStreamPathMax = 256;
inline constexpr std::size_t kAccessCodeMax = 2048;  // a real one is under 600
inline constexpr std::size_t kUrlMax = 2048;
inline constexpr std::size_t kShortWordMax = 64;  // business type, brand, hint, camera id
// Any other text a command takes.
inline constexpr std::size_t kTextMax = 2048;
// The arguments of one call as JSON text, in bytes: the largest real call is a
// few kilobytes.
inline constexpr std::size_t kCallArgsMax = 64 * 1024;

// Code points in UTF-8 text (a stray byte counts as one).
inline std::size_t text_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The text cut to `max` characters, the last of them an ellipsis, when longer;
// otherwise as it is. For values stored before the limits existed: they are
// shown, shortened, and can be corrected.
inline std::string shortened(std::string s, std::size_t max) {
  if (max == 0 || text_length(s) <= max) return s;
  std::size_t kept = 0, at = 0;
  for (; at < s.size(); ++at) {
    if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) {
      if (kept == max - 1) break;
      ++kept;
    }
  }
  s.resize(at);
  s += "…";
  return s;
}

}  // namespace mv
