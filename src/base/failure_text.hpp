#pragma once
// A failure text's first line is what the owner reads: Spanish, and what to do.
// The technical words that explain it (a system's or a program's own, often in
// English) may follow on the next line; the client shows them only under
// "Detalle técnico". The detail is kept to one line.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mv {

inline std::string with_detail(std::string plain, std::string_view detail) {
  std::string line;
  for (char c : detail) line += (c == '\n' || c == '\r') ? ' ' : c;
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return plain;
  std::size_t last = line.find_last_not_of(' ');
  return plain + "\n" + line.substr(first, last - first + 1);
}

inline Error fail(std::string plain, std::string_view detail) { return Error{with_detail(std::move(plain), detail)}; }

// The two parts of such a text.
inline std::string_view plain_part(std::string_view text) { return text.substr(0, text.find('\n')); }
inline std::string_view detail_part(std::string_view text) {
  std::size_t at = text.find('\n');
  return at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
}

}  // namespace mv
