// What the desktop shell needs from Windows about its own process.
#include <malloc.h>

#include "platform/platform.hpp"

namespace mv::platform {

// The web engine's sandbox works for every Windows user.
std::optional<std::string> web_sandbox_unavailable() { return std::nullopt; }

void return_free_memory() {
  // The CRT heap gives back the pages it no longer uses.
  _heapmin();
}

// Logoff and shutdown reach a GUI process as window messages, which Qt handles.
Result<int> termination_requests() { return fail("no hay señales de cierre en Windows"); }

// Windows has no such folder; its named pipes live in their own namespace.
std::optional<std::filesystem::path> private_runtime_folder() { return std::nullopt; }

// A folder under the user's profile already grants access to that user only
// (and the system and administrators), inherited from the profile.
Status ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("no se pudo crear la carpeta de la aplicación: " + ec.message());
  return {};
}

Status make_private_tree(const std::filesystem::path& folder) { return ensure_private_folder(folder); }

void keep_new_files_private() {}

bool process_stopped(std::int64_t) { return false; }

}  // namespace mv::platform

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

namespace mv::platform {

Result<MessageStreams> take_standard_streams() {
  // The pipes the parent handed over stay ours alone: the copies are not
  // inheritable, and the standard handles children would get are replaced.
  HANDLE process = GetCurrentProcess();
  HANDLE in = nullptr, out = nullptr;
  if (!DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &in, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
      !DuplicateHandle(process, GetStdHandle(STD_OUTPUT_HANDLE), process, &out, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    if (in) CloseHandle(in);
    return fail("no se pudieron tomar los canales de la ventana");
  }
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  SetStdHandle(STD_INPUT_HANDLE, null);
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  // The C runtime keeps its own copies of the standard streams.
  if (_fileno(stderr) >= 0) _dup2(_fileno(stderr), 1);
  const int in_fd = _open_osfhandle(reinterpret_cast<intptr_t>(in), _O_RDONLY | _O_BINARY);
  const int out_fd = _open_osfhandle(reinterpret_cast<intptr_t>(out), _O_WRONLY | _O_BINARY);
  if (in_fd < 0 || out_fd < 0) return fail("no se pudieron tomar los canales de la ventana");
  MessageStreams s;
  s.in = _fdopen(in_fd, "rb");
  s.out = _fdopen(out_fd, "wb");
  if (!s.in || !s.out) return fail(std::strerror(errno));
  return s;
}

}  // namespace mv::platform
