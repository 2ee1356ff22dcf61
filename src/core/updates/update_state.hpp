#pragma once
// The pending update found by the update check, shared by the check, the
// overview and the install command.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/locked.hpp"

namespace mv {

struct PendingUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
};

struct UpdateState {
  Locked<std::optional<PendingUpdate>> pending;
};

// {"notes", "version"} for the client, or null when nothing is pending.
inline nlohmann::json update_summary(const std::optional<PendingUpdate>& p) {
  if (!p) return nullptr;
  return nlohmann::json{{"version", p->version}, {"notes", p->notes ? nlohmann::json(*p->notes) : nullptr}};
}

}  // namespace mv
