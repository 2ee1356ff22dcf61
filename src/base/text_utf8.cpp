#include "base/text_utf8.hpp"

#include <cstdint>

namespace mv {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length and code
// point, or length 0 when the bytes there do not start a valid sequence.
struct Decoded {
  std::size_t length;
  char32_t cp;
};

Decoded decode_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {1, c};
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0, 0};
  }
  // Returns the count of bytes forming a valid prefix in `cp`'s high bits when short.
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {0, static_cast<char32_t>(k)};
    unsigned char t = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return {0, static_cast<char32_t>(k)};
    cp = (cp << 6) | (t & 0x3F);
  }
  return {need + 1, cp};
}

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the character at i, and whether it is white space. Bytes that do
// not decode count as one non-space character.
struct CharAt {
  std::size_t length;
  bool white;
  char32_t cp;
};

CharAt char_at(std::string_view s, std::size_t i) {
  Decoded d = decode_at(s, i);
  if (d.length == 0) return {1, false, 0xFFFD};
  return {d.length, is_white(d.cp), d.cp};
}

// Length of the white-space character that ends just before `end`, or 0.
std::size_t white_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    std::size_t start = end - len;
    Decoded d = decode_at(s, start);
    if (d.length == len) return is_white(d.cp) ? len : 0;
  }
  return 0;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t lower_cp(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x137 && c != 0x130) return c | 1;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c == 0x179 || c == 0x17B || c == 0x17D) return c + 1;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c == 0x212A) return 'k';  // KELVIN SIGN
  return c;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    Decoded d = decode_at(bytes, i);
    if (d.length > 0) {
      out.append(bytes.substr(i, d.length));
      i += d.length;
    } else {
      // A bad lead byte is one invalid unit; a truncated sequence swallows the
      // bytes that were a valid prefix of it (d.cp holds that count).
      out.append(kReplacement);
      i += d.cp == 0 ? 1 : d.cp;
    }
  }
  return out;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    CharAt c = char_at(s, i);
    if (!c.white) break;
    i += c.length;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t len = white_before(s, end);
    if (len == 0) break;
    end -= len;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < s.size()) {
    CharAt c = char_at(s, i);
    if (c.white) {
      if (in_word) words.push_back(s.substr(start, i - start));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      start = i;
    }
    i += c.length;
  }
  if (in_word) words.push_back(s.substr(start));
  return words;
}

std::string unicode_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    Decoded d = decode_at(s, i);
    if (d.length == 0) {
      out += s[i];
      ++i;
      continue;
    }
    if (d.cp == 0x130) {
      out += "i\xCC\x87";  // LATIN CAPITAL I WITH DOT: "i" + COMBINING DOT ABOVE
    } else {
      append_utf8(out, lower_cp(d.cp));
    }
    i += d.length;
  }
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool istarts_with_ascii(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

}  // namespace mv
