#pragma once
// The application's icon, drawn at any size (the same design as the Linux
// app's): bars on a rounded square.
#include <windows.h>

namespace mv::shell::win {

// A new icon `size` pixels square; the caller destroys it (DestroyIcon).
HICON make_app_icon(int size);

}  // namespace mv::shell::win
