#pragma once
// The window process's line to the app that started it: the window protocol
// (shell/common/window_protocol.hpp) each way, over the standard streams the app
// gave it. The app ends the window by closing its side; until then the window
// never ends on its own.
#include <cstdio>
#include <functional>
#include <thread>

#include "shell/common/window_protocol.hpp"

namespace mv::shell {

struct ParentLink {
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
  std::thread reader;
};

// Reads on a thread of its own; each order, or why a line was none, and then
// the end of the input are handed to the UI thread, in order.
void start_reading(ParentLink& link, std::function<void(const wire::Decoded<wire::Order>&)> on_order,
                   std::function<void()> on_end);
// UI thread only. A write the app can no longer read is dropped: the app is gone
// and the end of the input follows. False, and nothing sent, for a report
// longer than the app reads as one (it would drop it).
bool send(ParentLink& link, const wire::Report& report);
// After the end of the input has been handed over.
void join(ParentLink& link);

}  // namespace mv::shell
