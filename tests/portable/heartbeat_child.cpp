// A stand-in child for the stop and time-limit checks, built for both OSes.
//   mv_test_child latido <file>   appends a byte to <file> every few milliseconds, forever
//   mv_test_child arbol <file>    the same, after starting "latido <file>.nieto" as its own
//                                 child: a grandchild in the same process tree, started the
//                                 plain way (as a script's interpreter would), so only the
//                                 tree-wide stop can end it
//   mv_test_child eco             a message child: takes its standard streams for messages,
//                                 prints a line on what is now its standard output (which
//                                 must not reach the messages), then sends back every line
//                                 it gets until its input ends
//   mv_test_child tools/agente_local.py <subcommand>
//                                 an agent that never answers: "arbol agente.txt" in its folder
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/win_text.hpp"
#else
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

#include "platform/platform.hpp"

namespace {

[[noreturn]] void beat(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "ab");
  if (!f) std::exit(3);
  for (;;) {
    std::fputc('.', f);
    std::fflush(f);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool start_grandchild(const std::string& file) {
  auto self = mv::platform::executable_path();
  if (!self) return false;
#ifdef _WIN32
  std::wstring line = mv::platform::quote_windows_argument(self->wstring()) + L" latido " +
                      mv::platform::quote_windows_argument(mv::platform::win::widen(file).value_or(L""));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
#else
  std::string program = self->string();
  std::string mode = "latido";
  char* argv[] = {program.data(), mode.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0;
#endif
}

int echo_messages() {
  auto streams = mv::platform::take_standard_streams();
  if (!streams) return 4;
  std::printf("{\"ruido\":\"de la salida estándar\"}\n");
  std::fflush(stdout);
  char chunk[64 * 1024];
  while (std::fgets(chunk, sizeof chunk, streams.value().in) != nullptr) {
    std::fputs(chunk, streams.value().out);
    std::fflush(streams.value().out);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "eco") return echo_messages();
  if (argc != 3) return 2;
  std::string mode = argv[1];
  std::string file = argv[2];
  if (mode == "tools/agente_local.py") {
    mode = "arbol";
    file = "agente.txt";
  }
  if (mode == "arbol") {
    if (!start_grandchild(file + ".nieto")) return 4;
    beat(file);
  }
  if (mode == "latido") beat(file);
  return 2;
}
