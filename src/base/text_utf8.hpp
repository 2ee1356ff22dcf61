#pragma once
// Text helpers for what cameras send us: bytes off the wire become UTF-8 with
// bad sequences replaced, and white space is Unicode white space. Standard
// library only, so the parsers built on it compile on their own (fuzzing).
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

// Lowercases letters: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic, and the
// two signs that lowercase into ASCII (U+0130 and U+212A). Other text unchanged.
std::string unicode_lower(std::string_view s);

bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view s, std::string_view prefix);

}  // namespace mv
