#include "base/log_line.hpp"

#include <cstdio>
#include <string>

namespace mv {

void log_line(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Windows' C runtime gives a redirected stderr a full buffer on its first
  // fwrite: the line would wait there for the next 4 KiB or the exit.
  std::fflush(stderr);
}

std::string exception_text(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
  }
  return "excepción desconocida";
}

}  // namespace mv
