/*
 * Periodically compares the camera state with the configuration and tells the owner about cameras
 * that are not counting. A repeating timer on the UI thread runs the check, which copies the
 * configuration, status and health, and passes them through the tracking and notice functions.
 * What has to last from one check to the next stays in the shell.
 */
#include "counting_watch.hpp"

#include <cstdlib>
#include <string>

#include "app_shell.hpp"
#include "core/overview/overview.hpp"
#include "core/runtime/env_number.hpp"
#include "core/support/counting_notices.hpp"
#include "platform/platform.hpp"

namespace mv::shell {

std::chrono::milliseconds notice_check_period() {
  return std::chrono::milliseconds(env_number("MV_NOTICE_CHECK_MS", 50, 3'600'000).value_or(30'000));
}

std::int64_t not_counting_notice_seconds() {
  return env_number("MV_NOT_COUNTING_NOTICE_SECONDS", 1, 24 * 3600).value_or(kNotCountingNoticeSeconds);
}

void check_counting(AppShell& shell, std::int64_t now) {
  if (!shell.state) return;
  AppState& state = *shell.state;
  // Short locks, one at a time, as the overview takes them on this thread.
  const AppConfig config = state.config.get();
  const auto status = copy_status(*state.services.status);
  std::map<std::string, CameraHealth> health;
  if (state.services.health) health = camera_health_copy(*state.services.health);
  auto cameras = track_counting(shell.not_counting_since, config, status, health, now);
  for (std::string& text :
       counting_notices(shell.notice_memory, cameras, now, local_time_of, not_counting_notice_seconds())) {
    // The live tray is tested before the message is sent. An unset function, a dead tray or a
    // refused message all leave this false.
    const bool shown = shell.desktop->notify && shell.desktop->tray_in_use && shell.desktop->tray_in_use() &&
                       shell.desktop->notify(text);
    // Moving is fine here: notify only took the text by const reference.
    if (!shown) add_strip_notice(state, std::move(text), now);
  }
}

void start_counting_watch(AppShell& shell) {
  // The timer keeps this bare pointer, so the shell must outlive it.
  AppShell* s = &shell;
  shell.notice_timer = shell.desktop->timer(true, [s] { check_counting(*s, unix_now()); });
  shell.notice_timer.start(notice_check_period());
}

void show_cameras(AppShell& shell) {
  show_config(shell);
  // A page already on screen goes to its cameras screen; a new one starts there.
  if (shell.port.emit_event) shell.port.emit_event("show-cameras", nlohmann::json::object());
}

}  // namespace mv::shell
