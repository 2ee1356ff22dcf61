#pragma once
// The owner hears when a camera stops counting: every check (30 s) the shell
// reads the counting fact the cameras screen shows and asks the core's notice
// rule what to say; each message goes beside the tray icon, or, with no tray,
// into the cameras screen's alert strip. A click on a message opens the
// cameras screen.
#include <chrono>
#include <cstdint>

namespace mv::shell {

struct AppShell;

// MV_NOTICE_CHECK_MS and MV_NOT_COUNTING_NOTICE_SECONDS shorten the check and
// the ten minutes for tests; a store never sets them.
std::chrono::milliseconds notice_check_period();
std::int64_t not_counting_notice_seconds();

// Starts the periodic check on the UI thread.
void start_counting_watch(AppShell& shell);
// One check now, at `now` (Unix seconds).
void check_counting(AppShell& shell, std::int64_t now);
// What a click on a message does: the window, on the cameras screen.
void show_cameras(AppShell& shell);

}  // namespace mv::shell
