#pragma once
// The one shared state object handed to every command and handler. Each member
// that changes has its own mutex; the nested locking is persisting → config → runtime.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config/app_config.hpp"
#include "core/overview/firewall_check.hpp"
#include "core/overview/qr_svg.hpp"
#include "core/services/runtime_locations.hpp"
#include "core/services/supervisor.hpp"
#include "core/util/locked.hpp"

namespace mv {

struct AppState {
  std::filesystem::path config_path;                // immutable after start-up
  Supervisor services;
  Locked<AppConfig> config;
  Locked<RuntimeLocations> runtime;
  Locked<std::optional<std::string>> app_url;       // where the client UI is served
  Locked<std::vector<std::int64_t>> login_failures;  // Unix seconds of refused passwords
  Locked<bool> unlocked;                            // signed in during this process's life
  Locked<bool> show_on_panel_load;
  // One save_and_apply at a time, taken before the configuration: otherwise two
  // changes made at the same moment could write and apply the older state last.
  std::mutex persisting;
  // The overview's two QR codes, redrawn only when their address changes.
  Locked<QrMemo> lan_qr_memo;
  Locked<QrMemo> remote_qr_memo;
  // The firewall's last word on phones reaching the panel (shared with the
  // worker that asks it, which may outlive a call).
  std::shared_ptr<Locked<FirewallMemo>> firewall_memo = std::make_shared<Locked<FirewallMemo>>();
};

struct ConfigSnapshot {
  AppConfig config;
  RuntimeLocations runtime;
};

// Copies configuration and runtime record consistently (config locked first).
ConfigSnapshot config_snapshot(AppState& state);
// Saves the current configuration, then brings the services in line with it.
Status save_and_apply(AppState& state);

inline constexpr const char* kSessionRequired = "Tenés que ingresar con tu email y clave.";
// Passes when someone signed in during this run, or before any store exists.
Status require_session(AppState& state);

}  // namespace mv
