#pragma once
// Text helpers for what cameras and users send us: bytes off the wire become
// UTF-8 with bad sequences replaced, white space is Unicode white space, and
// lowercasing is Unicode lowercasing. Decoding and character data come from
// utf8proc; nothing else, so the parsers built on it compile on their own
// (fuzzing).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// The one UTF-8 decoder of the program. Valid UTF-8 (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF, no 5- or 6-byte forms) is copied
// as is; every other byte run becomes U+FFFD by the "maximal subpart" rule of
// Unicode (chapter 3, U+FFFD substitution) that WHATWG's decoder also follows:
// the longest start of a sequence that could still have become valid is one
// U+FFFD ("\xE2\x82" then "A" is U+FFFD "A"), any byte that could start none
// is one U+FFFD of its own ("\xE0\x80\x80" is three).
std::string utf8_lossy(std::string_view bytes);

// Length of valid UTF-8 text in UTF-16 code units (two for a code point above
// U+FFFF); nothing when the bytes are not valid UTF-8 by the rule above.
std::optional<std::size_t> utf16_length(std::string_view utf8);

// Unicode White_Space trimming and splitting. Input is expected to be UTF-8;
// stray bytes are treated as non-space characters, never read past the end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::vector<std::string_view> split_whitespace(std::string_view s);

// Unicode lowercase of every letter (U+0130 becomes "i" + U+0307, its full
// mapping). Bytes that are not UTF-8 are copied unchanged.
std::string unicode_lower(std::string_view s);

// ASCII letters only: for protocol words (schemes, hosts, attribute names).
std::string lower_ascii(std::string_view s);

bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view s, std::string_view prefix);

}  // namespace mv
