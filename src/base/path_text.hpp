#pragma once
// Paths as the UTF-8 text every other part of the program speaks, and back.
// path::string() and path(std::string) use the native narrow encoding: UTF-8 on
// Linux, but the ANSI code page on Windows, where "C:\Users\José" turned into
// text and back reads "JosÃ©" or fails. Every conversion between a path and
// text that is shown, logged, stored or handed to another process goes here.
#include <filesystem>
#include <string>
#include <string_view>

namespace mv {

// The path as UTF-8. A name that is not valid UTF-16 (a lone surrogate, which
// Windows allows in file names) gets U+FFFD in its place.
std::string path_to_utf8(const std::filesystem::path& path);
// UTF-8 text as a path; invalid sequences become U+FFFD first.
std::filesystem::path utf8_to_path(std::string_view text);

}  // namespace mv
