#pragma once
// The program's diagnostics: one line on the standard error per call, written in
// one piece so lines from several threads or processes never interleave. The
// prefix says who speaks ("MV Cuentra: " for the app, "ventana: " for the window
// programs); the texts are Spanish like everything a user may read.
#include <exception>
#include <string>
#include <string_view>

namespace mv {

inline constexpr std::string_view kLogApp = "MV Cuentra: ";
inline constexpr std::string_view kLogWindow = "ventana: ";

// Writes prefix + text + "\n" to stderr and flushes it.
void log_line(std::string_view prefix, std::string_view text);

// What a caught exception says, for such a line: what() of a std::exception,
// "excepción desconocida" for anything else (and for no exception at all).
std::string exception_text(std::exception_ptr e);

}  // namespace mv
