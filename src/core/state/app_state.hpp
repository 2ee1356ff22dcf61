#pragma once
// The one shared state object handed to every command and handler. Each member
// that changes has its own mutex; the nested locking is persisting → config → runtime.
#include <atomic>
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
#include "platform/platform.hpp"

namespace mv {

// A line for the cameras screen's alert strip that the app says once (a camera
// found again at a new address; a counting notice where there is no tray),
// shown until the owner closes it or a day has passed.
struct StripNotice {
  std::uint64_t id = 0;
  std::string text;
  std::int64_t at = 0;  // Unix seconds
};
struct StripNotices {
  std::uint64_t next_id = 1;
  std::vector<StripNotice> list;  // oldest first
};
inline constexpr std::size_t kStripNoticesKept = 5;
inline constexpr std::int64_t kStripNoticeSeconds = 24 * 3600;

struct AppState {
  std::filesystem::path config_path;  // immutable after start-up
  Supervisor services;
  Locked<AppConfig> config;
  Locked<RuntimeLocations> runtime;
  Locked<std::optional<std::string>> app_url;        // where the client UI is served
  Locked<std::vector<std::int64_t>> login_failures;  // Unix seconds of refused passwords
  Locked<bool> unlocked;                             // signed in during this process's life
  Locked<bool> show_on_panel_load;
  // One save_and_apply at a time, taken before the configuration: otherwise two
  // changes made at the same moment could write and apply the older state last.
  std::mutex persisting;
  // The overview's two QR codes, redrawn only when their address changes.
  Locked<QrMemo> lan_qr_memo;
  Locked<QrMemo> remote_qr_memo;
  Locked<StripNotices> notices;
  // The machine's one claim on running the services (immutable after start-up).
  // Without it another account's copy runs them: this copy plans none.
  // Taken over (on the UI thread) once that copy lets go.
  platform::ServicesClaimHandle services_claim;
  std::atomic<bool> services_elsewhere{false};
  // The firewall's last word on phones reaching the panel (shared with the
  // worker that asks it, which may outlive a call).
  std::shared_ptr<Locked<FirewallMemo>> firewall_memo = std::make_shared<Locked<FirewallMemo>>();
};

// What another account's copy running the services makes this one say instead.
inline constexpr const char* kServicesElsewhere = "MV Cuentra ya está funcionando en otra cuenta de esta PC.";
// The name of the machine-wide claim.
inline constexpr const char* kServicesClaimName = "MvCuentraServicios";

struct ConfigSnapshot {
  AppConfig config;
  RuntimeLocations runtime;
};

// Copies configuration and runtime record consistently (config locked first).
ConfigSnapshot config_snapshot(AppState& state);
// The services this copy runs for `snap`: none while another account's copy runs them.
std::vector<PlannedService> services_plan(const AppState& state, const ConfigSnapshot& snap);
// Saves the current configuration, then brings the services in line with it.
Status save_and_apply(AppState& state);
// Saves the configuration as it is now, in the same order as save_and_apply,
// without touching the services: a writer that only records something (the
// control photos) never writes an older copy over a newer save.
Status save_in_order(AppState& state);

inline constexpr const char* kSessionRequired = "Tenés que ingresar con tu email y clave.";
// Adds a line to the alert strip, keeping the newest few.
void add_strip_notice(AppState& state, std::string text, std::int64_t now);
// The lines younger than a day, oldest first.
std::vector<StripNotice> strip_notices(AppState& state, std::int64_t now);
void dismiss_strip_notice(AppState& state, std::uint64_t id);

// Passes when someone signed in during this run, or before any store exists.
Status require_session(AppState& state);

}  // namespace mv
