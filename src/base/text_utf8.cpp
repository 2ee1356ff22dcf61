#include "base/text_utf8.hpp"

#include <algorithm>
#include <cstdint>

#include <utf8proc.h>

namespace mv {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One step through the text: the code point at s[i] and its length, or, where
// the bytes are not UTF-8, how many of them form the maximal invalid
// subsequence that one U+FFFD replaces (cp 0xFFFD, valid false).
struct Step {
  std::size_t length;
  char32_t cp;
  bool valid;
};

Step step_at(std::string_view s, std::size_t i) {
  auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i);
  const auto rest = static_cast<utf8proc_ssize_t>(s.size() - i);
  utf8proc_int32_t cp = 0;
  utf8proc_ssize_t n = utf8proc_iterate(bytes, rest, &cp);
  if (n > 0) return {static_cast<std::size_t>(n), static_cast<char32_t>(cp), true};
  // Invalid: the longest prefix that could still start a valid sequence is
  // swallowed whole. A prefix is such a start when filling it up with the
  // lowest continuation bytes gives a valid sequence (the range limits of
  // E0, ED, F0 and F4 sit on the second byte, which is part of the prefix).
  const int full = utf8proc_utf8class[bytes[0]];
  for (utf8proc_ssize_t k = std::min<utf8proc_ssize_t>(full - 1, rest); k >= 2; --k) {
    utf8proc_uint8_t probe[4] = {0x80, 0x80, 0x80, 0x80};
    std::copy(bytes, bytes + k, probe);
    if (utf8proc_iterate(probe, full, &cp) == full) return {static_cast<std::size_t>(k), 0xFFFD, false};
  }
  return {1, 0xFFFD, false};
}

// Unicode White_Space: the space separators plus the controls TAB..CR and NEL.
bool is_white(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  if (c < 0xA0) return c == 0x20;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    default: return false;
  }
}

// Length of the white-space character that ends just before `end`, or 0.
std::size_t white_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    Step st = step_at(s, end - len);
    if (st.valid && st.length == len) return is_white(st.cp) ? len : 0;
  }
  return 0;
}

void append_utf8(std::string& out, char32_t cp) {
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Step st = step_at(bytes, i);
    if (st.valid) out.append(bytes.substr(i, st.length));
    else out.append(kReplacement);
    i += st.length;
  }
  return out;
}

std::optional<std::size_t> utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    Step st = step_at(utf8, i);
    if (!st.valid) return std::nullopt;
    units += st.cp > 0xFFFF ? 2 : 1;
    i += st.length;
  }
  return units;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    Step st = step_at(s, i);
    if (!st.valid || !is_white(st.cp)) break;
    i += st.length;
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
    Step st = step_at(s, i);
    // Bytes that do not decode count as one non-space character each.
    const std::size_t length = st.valid ? st.length : 1;
    if (st.valid && is_white(st.cp)) {
      if (in_word) words.push_back(s.substr(start, i - start));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      start = i;
    }
    i += length;
  }
  if (in_word) words.push_back(s.substr(start));
  return words;
}

std::string unicode_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    Step st = step_at(s, i);
    if (!st.valid) {  // stray bytes pass through untouched, one at a time
      out += s[i];
      ++i;
      continue;
    }
    if (st.cp == 0x130) {
      // The one letter whose full lowercase form is two code points:
      // "i" + COMBINING DOT ABOVE (the simple mapping would drop the dot).
      out += "i\xCC\x87";
    } else if (st.cp < 0x80) {
      out += ascii_lower(static_cast<char>(st.cp));
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(st.cp))));
    }
    i += st.length;
  }
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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
