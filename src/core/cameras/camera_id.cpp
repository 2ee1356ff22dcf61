#include "core/cameras/camera_id.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text_utf8.hpp"

namespace mv {

namespace {

// Only these marks are folded; "ã", "â", "ç" and other scripts separate.
// Eight pairs a line: clang-format would give each pair a line of its own.
// clang-format off
constexpr std::array<std::pair<std::string_view, char>, 16> kFolded{{
    {"à", 'a'}, {"á", 'a'}, {"ä", 'a'}, {"è", 'e'}, {"é", 'e'}, {"ë", 'e'}, {"ì", 'i'}, {"í", 'i'},
    {"ï", 'i'}, {"ñ", 'n'}, {"ò", 'o'}, {"ó", 'o'}, {"ö", 'o'}, {"ù", 'u'}, {"ú", 'u'}, {"ü", 'u'},
}};
// clang-format on

// Bytes of the UTF-8 character starting at i (1 for a stray byte), never past the end.
std::size_t char_length(std::string_view s, std::size_t i) {
  auto lead = static_cast<unsigned char>(s[i]);
  std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

bool in_use(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::string make_camera_id(std::string_view name, const std::vector<std::string>& ids_in_use) {
  const std::string lower = unicode_lower(name);
  std::string slug;
  auto separate = [&] {
    if (!slug.empty() && slug.back() != '-') slug += '-';
  };
  for (std::size_t i = 0; i < lower.size();) {
    std::size_t n = char_length(lower, i);
    std::string_view ch(lower.data() + i, n);
    i += n;
    if (n == 1) {
      char c = ch[0];
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) slug += c;
      else separate();
      continue;
    }
    auto folded = std::find_if(kFolded.begin(), kFolded.end(), [&](const auto& f) { return f.first == ch; });
    if (folded != kFolded.end()) slug += folded->second;
    else separate();
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.size() > kCameraIdMax) slug.resize(kCameraIdMax);
  if (slug.empty()) slug = kCameraIdEmpty;

  if (!in_use(ids_in_use, slug)) return slug;
  for (std::size_t n = 2;; ++n) {
    std::string candidate = slug + "-" + std::to_string(n);
    if (!in_use(ids_in_use, candidate)) return candidate;
  }
}

}  // namespace mv
