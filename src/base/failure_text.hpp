#pragma once
// A failure text's first line is what the owner reads. Where that sentence is
// fixed by what the command promises (a camera's, the panel's or the sync's own
// words), it stays exactly so, and what to do about it follows on a line of its
// own (the advice). The technical words that explain it (a system's or a
// program's own, often in English) may follow after the marker below; the
// client shows them only under "Detalle técnico". The detail is kept to one line.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mv {

// Starts the technical detail, on a line of its own: the text stays readable
// whole, and the pages fold what follows.
inline constexpr std::string_view kDetailMarker = "\nDetalle técnico: ";

namespace failure_text_detail {
inline std::string one_line(std::string_view text) {
  std::string line;
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::size_t last = line.find_last_not_of(' ');
  return line.substr(first, last - first + 1);
}
}  // namespace failure_text_detail

inline std::string with_detail(std::string plain, std::string_view detail) {
  std::string line = failure_text_detail::one_line(detail);
  if (line.empty()) return plain;
  return plain + std::string(kDetailMarker) + line;
}

// The fixed sentence first, then what to do on its own line.
inline std::string with_advice(std::string headline, std::string_view advice) {
  std::string line = failure_text_detail::one_line(advice);
  if (line.empty()) return headline;
  return headline + "\n" + line;
}

inline std::string with_advice(std::string headline, std::string_view advice, std::string_view detail) {
  return with_detail(with_advice(std::move(headline), advice), detail);
}

inline Error fail(std::string plain, std::string_view detail) { return Error{with_detail(std::move(plain), detail)}; }

// The owner's part (the sentence and any advice) and the technical detail.
inline std::string_view plain_part(std::string_view text) { return text.substr(0, text.find(kDetailMarker)); }
inline std::string_view detail_part(std::string_view text) {
  std::size_t at = text.find(kDetailMarker);
  return at == std::string_view::npos ? std::string_view{} : text.substr(at + kDetailMarker.size());
}
// Only the first sentence: what a command promises its caller to read.
inline std::string_view headline_part(std::string_view text) { return text.substr(0, text.find('\n')); }

}  // namespace mv
