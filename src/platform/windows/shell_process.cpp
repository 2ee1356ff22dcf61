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

}  // namespace mv::platform
