#pragma once
// The remembered size, position and maximized state of the main window, in
// ".window-state.json" in the data folder, in the same form the Linux window
// keeps: {"main": {"width", "height", "x", "y", "maximized"}}. On Windows the
// size is the client area in logical pixels (96 per inch) and the position is
// the window frame's top-left corner in the desktop's pixels, as the window
// placement reports it.
#include <optional>
#include <string>
#include <string_view>

namespace mv::shell::win {

struct SavedGeometry {
  std::optional<int> width, height;  // both or neither, each > 0
  std::optional<int> x, y;           // both or neither
  bool maximized = false;
};

// What the file says; what it does not say (or says wrongly) stays unset.
SavedGeometry parse_saved_geometry(std::string_view text);
std::string format_saved_geometry(int width, int height, int x, int y, bool maximized);

}  // namespace mv::shell::win
