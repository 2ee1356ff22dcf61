#pragma once
// On a Wayland session Qt asks for its Wayland plugin first; without it, it
// falls back to X11 with a complaint in English, or, with no X11 either, aborts
// with one. Both programs call this first thing, before the application object.
#include "base/result.hpp"

namespace mv::shell {

// When the session would have Qt use Wayland and Qt has no plugin for it: uses
// X11 (XWayland) instead, saying so in one line, or, with no X11 to fall back
// to, answers what the user must install (the program cannot show anything).
Status choose_display_platform();

}  // namespace mv::shell
