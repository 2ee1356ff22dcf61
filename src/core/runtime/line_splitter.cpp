#include "line_splitter.hpp"

namespace mv {

std::string too_long_line_text(std::size_t max_line) {
  return "la línea es más larga que el límite de " + std::to_string(max_line) + " bytes";
}

std::size_t split_message_lines(MessageLineSplitter& lines, std::string_view chunk,
                                const std::function<void(std::string_view line)>& on_line) {
  return split_message_lines(lines, chunk, on_line, {});
}

std::size_t split_message_lines(MessageLineSplitter& lines, std::string_view chunk,
                                const std::function<void(std::string_view line)>& on_line,
                                const std::function<void()>& on_too_long) {
  std::size_t dropped = 0;
  while (!chunk.empty()) {
    const std::size_t end = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, end);
    if (!lines.dropping) {
      if (lines.partial.size() + piece.size() > lines.max_line) {
        std::string().swap(lines.partial);  // the memory of a long line goes back at once
        lines.dropping = true;
        ++dropped;
        if (on_too_long) on_too_long();
      } else if (end == std::string_view::npos) {
        lines.partial.append(piece);
      } else if (lines.partial.empty()) {
        on_line(piece);
      } else {
        lines.partial.append(piece);
        on_line(lines.partial);
        lines.partial.clear();
      }
    }
    if (end == std::string_view::npos) break;
    lines.dropping = false;  // its newline ends a dropped line too
    chunk.remove_prefix(end + 1);
  }
  return dropped;
}

}  // namespace mv
