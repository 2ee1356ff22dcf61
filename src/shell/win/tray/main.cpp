// mv-cuentra.exe, the Windows app: a tray program in native Win32 around the
// shell's shared decisions and life (shell/common), the same core as the Linux
// app, and the window process mv-cuentra-window.exe beside it for the web view.
//
//   mv-cuentra.exe [--minimized] [--version]
//
// Exit codes as on Linux: 0 after the tray's quit item, the session's end or a
// hand-over to the copy already running; 1 when it cannot start (the reason in
// Spanish on standard error, or in a message box when nobody reads that).
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/state/app_identity.hpp"
#include "base/log_line.hpp"
#include "core/state/startup.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"
#include "shell/common/app_run.hpp"
#include "win_desktop.hpp"
#include "win_instance.hpp"

namespace {

std::vector<std::string> arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> out;
  for (int i = 0; argv && i < argc; ++i) out.push_back(mv::platform::win::narrow_lossy(argv[i]));
  LocalFree(argv);
  return out;
}

// A windowed program has no console: whoever started it may still read its
// standard error (a script, a test, the installer); a user who double-clicked
// it reads a message box instead.
bool someone_reads_errors() {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  return err != nullptr && err != INVALID_HANDLE_VALUE && GetFileType(err) != FILE_TYPE_UNKNOWN;
}

void report(const std::string& line) {
  mv::log_line({}, line);
  std::fflush(stderr);
  if (someone_reads_errors()) return;
  const std::wstring text = mv::platform::win::widen(line).value_or(L"No se pudo iniciar MV Cuentra.");
  MessageBoxW(nullptr, text.c_str(), L"MV Cuentra", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The application's whole life, from the claim to its teardown. `restart`
// tells the caller to start the installed program again.
int run_application(HINSTANCE program, const mv::StartupOptions& options, bool& restart) {
  using namespace mv::shell;
  // Before anything else is started: a second copy must never get as far as a supervisor.
  auto claim = win::claim_instance(*options.data_folder);
  if (!claim) {
    report("error al iniciar MV Cuentra: " + claim.error());
    return 1;
  }
  if (claim.value()->handed_over) return 0;
  win::Instance& instance = *claim.value();

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  win::WinDesktop desktop(program);
  if (mv::Status made = desktop.create(); !made) {
    report("error al iniciar MV Cuentra: " + made.error());
    return 1;
  }
  Desktop seam = desktop.seam();
  ShellLife life(seam, options, window_program_path());
  AppShell& shell = life.shell();
  // Asked to close (taskkill, an installer): as the tray's quit item.
  desktop.on_close = [&shell] { quit_application(shell); };
  // Logoff or shutdown: Windows ends the process as soon as the message is
  // answered, so everything is stopped here, within the quit's two seconds.
  desktop.on_session_end = [&] {
    quit_application(shell);
    life.finish(0);
    win::stop_listening(instance);
    std::fflush(nullptr);
    ExitProcess(0);
  };
  // Later launches are answered from the event loop, once the start is over.
  win::listen_for_launches(
      instance, [&desktop](std::function<void()> f) { desktop.post(std::move(f)); }, [&shell] { later_launch(shell); });

  if (mv::Status started = life.start(); !started) {
    win::stop_listening(instance);
    report("error al iniciar MV Cuentra: " + started.error());
    return 1;
  }
  const int rc = desktop.run_loop();
  life.finish(rc);
  win::stop_listening(instance);
  restart = life.restart_requested();
  if (restart) win::release_instance(instance);
  return rc;
}

}  // namespace

int WINAPI WinMain(HINSTANCE program, HINSTANCE, LPSTR, int) {
  const std::vector<std::string> args = arguments();
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--version") {
      std::printf("%s %s\n", mv::kProductName, mv::kVersion);
      std::fflush(stdout);
      return 0;
    }
  }
  auto options = mv::current_startup_options(mv::has_minimized_flag(static_cast<int>(argv.size()), argv.data()));
  if (!options.data_folder) {
    report("error al iniciar MV Cuentra: no se encontró la carpeta de datos del usuario");
    return 1;
  }
  bool restart = false;
  const int rc = run_application(program, options, restart);
  if (!restart) return rc;
  // Only now, with the window process gone and the claim given up.
  const auto self = mv::platform::executable_path();
  if (!self) return 1;
  auto again = mv::platform::replace_process(*self, {});
  report("no se pudo volver a abrir MV Cuentra: " + again.error());
  return 1;
}
