#pragma once
// A cap on what the window writes to its error output (which the app passes on
// as its own) about things a page can cause as often as it likes: so many lines
// per period, the rest counted and told with the next line that goes out.
#include <chrono>

namespace mv::shell {

struct LineBudget {
  int lines_per_period = 1;
  std::chrono::steady_clock::duration period = std::chrono::seconds(10);
  std::chrono::steady_clock::time_point started{};
  int used = 0;
  int held = 0;  // kept back since the last line that went out
};

// Whether one more line may go out now. `held_back` gets how many were kept back
// before it (0 when none), so the line can say so.
inline bool spend(LineBudget& b, int& held_back,
                  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
  held_back = 0;
  if (b.used == 0 || now - b.started >= b.period) {
    b.started = now;
    b.used = 0;
  }
  if (b.used >= b.lines_per_period) {
    ++b.held;
    return false;
  }
  ++b.used;
  held_back = b.held;
  b.held = 0;
  return true;
}

}  // namespace mv::shell
