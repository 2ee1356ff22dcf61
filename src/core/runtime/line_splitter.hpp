#pragma once
// Cuts a byte stream into lines, for the JSON-lines links between the app and
// the programs it starts. A line longer than the limit is no message of ours:
// it is dropped whole, up to its newline, so that its tail is never read as a
// message of its own. Both ends of a link use it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mv {

// The longest line either end of a link reads as a message.
inline constexpr std::size_t kMaxMessageLine = 16 * 1024 * 1024;

// What a reader says of a line that cannot be a message, for its log and its answer.
inline constexpr const char* kNotAnObject = "la línea no es un objeto JSON";
std::string too_long_line_text(std::size_t max_line = kMaxMessageLine);

struct MessageLineSplitter {
  std::size_t max_line = kMaxMessageLine;  // bytes, without the newline
  std::string partial{};                   // the start of the line being read
  bool dropping = false;                   // inside a line that grew too long
};

// Hands each line that `chunk` completes to `on_line`, without its newline and
// in order, and keeps an unfinished one for the next chunk. Returns how many
// lines it began to drop in this chunk for being too long.
std::size_t split_message_lines(MessageLineSplitter& lines, std::string_view chunk,
                                const std::function<void(std::string_view line)>& on_line);
// The same, and `on_too_long` where a line begins to be dropped, in order with the lines around it.
std::size_t split_message_lines(MessageLineSplitter& lines, std::string_view chunk,
                                const std::function<void(std::string_view line)>& on_line,
                                const std::function<void()>& on_too_long);

}  // namespace mv
