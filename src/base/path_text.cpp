#include "base/path_text.hpp"

#include "base/text_utf8.hpp"

namespace mv {

namespace fs = std::filesystem;

std::string path_to_utf8(const fs::path& path) {
#ifdef _WIN32
  // UTF-16 by hand: the library's converter throws on a lone surrogate.
  const std::wstring& w = path.native();
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = static_cast<char16_t>(w[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
#else
  // The native narrow form is the bytes the file system holds.
  return path.native();
#endif
}

fs::path utf8_to_path(std::string_view text) {
#ifdef _WIN32
  std::string valid = utf8_lossy(text);
  std::u8string u8(valid.begin(), valid.end());
  return fs::path(u8);
#else
  return fs::path(std::string(text));
#endif
}

}  // namespace mv
