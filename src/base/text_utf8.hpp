#pragma once
// Text helpers for what cameras and users send us: bytes off the wire become
// UTF-8 with bad sequences replaced, white space is Unicode white space, and
// lowercasing is Unicode lowercasing. Decoding and character data come from
// utf8proc; nothing else, so the parsers built on it compile on their own
// (fuzzing).
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// Decodes bytes as UTF-8; every maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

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
