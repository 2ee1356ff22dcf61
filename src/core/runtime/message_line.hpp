#pragma once
// One message of a JSON-lines link as the line that goes out, and whether the
// other end will read it: a longer line is dropped there (line_splitter.hpp),
// so whoever waits for it must be told instead.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "core/runtime/line_splitter.hpp"

namespace mv {

// Said to the page instead of an answer, or a call, that the link cannot carry.
inline constexpr const char* kAnswerTooLarge =
    "La respuesta es demasiado grande para mostrarla. Cerrá y volvé a abrir MV Cuentra; si sigue, llamá a soporte.";
inline constexpr const char* kCallTooLarge = "Los datos de este pedido son demasiado grandes.";

template <class J>
std::string message_line(const J& message) {
  return message.dump(-1, ' ', false, J::error_handler_t::replace) + "\n";
}

inline bool line_fits(const std::string& line, std::size_t max_line = kMaxMessageLine) {
  return line.size() <= max_line + 1;  // with its newline
}

template <class J>
bool fits_message_line(const J& message, std::size_t max_line = kMaxMessageLine) {
  return line_fits(message_line(message), max_line);
}

}  // namespace mv
