#pragma once
// The pending update found by the update check, shared by the check, the
// overview and the install command, and the updater's settings.
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/updates/updater.hpp"
#include "core/util/locked.hpp"

namespace mv {

struct PendingUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
  std::optional<std::string> pub_date;
};

// The automatic check: first after `first_check`, then `interval` after the
// end of each check; `install_pause` between stopping the services and
// installing. Tests shrink them.
struct UpdateTiming {
  std::chrono::milliseconds first_check{std::chrono::seconds(20)};
  std::chrono::milliseconds interval{std::chrono::seconds(21600)};
  std::chrono::milliseconds install_pause{std::chrono::seconds(2)};
};

struct UpdateState {
  Locked<std::optional<PendingUpdate>> pending;
  // True from the start of a download to the end of its installer: one
  // install at a time, and the leftovers of earlier attempts are cleaned only
  // while none runs (under this lock, so none can start meanwhile).
  Locked<bool> installing;
  // Why the last install did not go through, when the installer could only
  // say so to the next start (the version it replaced runs again): shown once
  // per run, as "No se pudo instalar: …".
  Locked<std::optional<std::string>> failed_install;
  UpdaterSettings settings = default_updater_settings();
  UpdateTiming timing;
};

// {"notes", "version"} for the client, or null when nothing is pending.
inline nlohmann::json update_summary(const std::optional<PendingUpdate>& p) {
  if (!p) return nullptr;
  return nlohmann::json{{"version", p->version}, {"notes", p->notes ? nlohmann::json(*p->notes) : nullptr}};
}

}  // namespace mv
