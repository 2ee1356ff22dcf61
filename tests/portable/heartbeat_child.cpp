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
//   mv_test_child carpeta <text>  prints its working folder and <text>, one a line, as
//                                 UTF-8, as the system gave them (folder and argument
//                                 names with accents)
//   mv_test_child /SWITCH...        an installer (Windows): appends its switches, the
//                                 version it was told (MV_EXPECT_VERSION) and whether it
//                                 runs inside a job to the file MV_TEST_INSTALLER_MARKER
//   mv_test_child espera <file> <s>  (Windows) a running app: writes its process id to
//                                 <file>, waits <s> seconds, then appends "app ended"
//                                 to MV_TEST_INSTALLER_MARKER
//   mv_test_child                  (Windows) the app as its installer starts it at the end
//                                 of an update: appends "app started" to the marker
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
#include <shellapi.h>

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

int print_folder_and_argument(const char* narrow_argument) {
#ifdef _WIN32
  // The C runtime's argv is in the ANSI code page: take the system's UTF-16 ones.
  std::wstring cwd(32768, L'\0');
  cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
  int n = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &n);
  if (args == nullptr || n < 3) return 5;
  std::wstring arg = args[2];
  LocalFree(args);
  std::printf("%s\n%s\n", mv::platform::win::narrow_lossy(cwd).c_str(), mv::platform::win::narrow_lossy(arg).c_str());
  (void)narrow_argument;
#else
  std::printf("%s\n%s\n", std::filesystem::current_path().c_str(), narrow_argument);
#endif
  return 0;
}

}  // namespace

#ifdef _WIN32
int record_installer_run(int argc, char** argv) {
  const char* marker = std::getenv("MV_TEST_INSTALLER_MARKER");
  const char* version = std::getenv("MV_EXPECT_VERSION");
  if (marker == nullptr) return 6;
  BOOL in_job = TRUE;
  IsProcessInJob(GetCurrentProcess(), nullptr, &in_job);
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string(argv[i]) + " ";
  line += "version=" + std::string(version ? version : "") + " job=" + (in_job ? "yes" : "no") + "\n";
  std::FILE* f = std::fopen(marker, "ab");
  if (f == nullptr) return 7;
  std::fputs(line.c_str(), f);
  std::fclose(f);
  return 0;
}
#endif

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "eco") return echo_messages();
#ifdef _WIN32
  if (argc >= 2 && argv[1][0] == '/') return record_installer_run(argc, argv);
  if (argc == 1 || (argc == 4 && std::string(argv[1]) == "espera")) {
    const char* marker = std::getenv("MV_TEST_INSTALLER_MARKER");
    if (marker == nullptr) return 6;
    if (argc == 4) {
      if (std::FILE* f = std::fopen(argv[2], "wb")) {
        std::fprintf(f, "%lu\n", GetCurrentProcessId());
        std::fclose(f);
      }
      Sleep(static_cast<DWORD>(std::atoi(argv[3])) * 1000);
    }
    std::FILE* f = std::fopen(marker, "ab");
    if (f == nullptr) return 7;
    std::fputs(argc == 4 ? "app ended\n" : "app started\n", f);
    std::fclose(f);
    return 0;
  }
#endif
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
  if (mode == "carpeta") return print_folder_and_argument(argv[2]);
  return 2;
}
