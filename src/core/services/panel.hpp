#pragma once
// The store's web panel: its launch, the environment of every panel-side process,
// the small HTTP/1.0 client for the loopback panel, and opening it in the window.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/commands/commands.hpp"
#include "core/services/plan.hpp"

namespace mv {

// MV_DATA_DIR, MV_SECRET_KEY, MV_AUTH_DISABLED, MV_REMOTE_VIDEO, MV_HUB_OUTPUT,
// PYTHONIOENCODING, in that order. Reads (or creates) the panel's secret now.
EnvList panel_env(const RuntimeLocations& rt, const AppConfig& config);
LaunchSpec panel_launch(const RuntimeLocations& rt, const AppConfig& config);

using PanelReply = std::pair<std::uint16_t, std::string>;  // status, whole reply text
struct PanelLimits {
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds read{3000};  // for the whole reply
};
// One GET to 127.0.0.1:port: 2 s to connect, 3 s for the whole read. Nothing on
// any failure, and for replies that are not an HTTP/1.x status line.
boost::asio::awaitable<std::optional<PanelReply>> panel_get(std::uint16_t port, std::string path,
                                                            std::optional<std::string> cookie);
// The same with other limits (tests shrink them).
boost::asio::awaitable<std::optional<PanelReply>> panel_get(std::uint16_t port, std::string path,
                                                            std::optional<std::string> cookie, PanelLimits limits);
// Parses a raw reply the way panel_get does.
std::optional<PanelReply> parse_panel_reply(const std::string& bytes);
// The panel is up: status 200 and "ok":true, written without a space.
bool panel_healthy(const std::optional<PanelReply>& reply);

// The attempts are 500 ms apart and the whole wait ends after attempts ×
// interval (about 30 s), however long each attempt took: a panel that accepts
// connections and never answers costs no more than one that is not there.
struct OpenDashboardTiming {
  int attempts = 60;
  std::chrono::milliseconds interval{500};
  PanelLimits limits{};
};
inline constexpr const char* kPanelDidNotStart = "El panel no arrancó. ";
inline constexpr const char* kPanelRetriesAdvice =
    "MV Cuentra lo vuelve a intentar solo; si sigue así, reiniciá la PC o llamá a soporte.";
// What to do about a panel whose process runs and does not answer.
inline constexpr const char* kPanelNotAnsweringAdvice =
    "El panel no responde: MV Cuentra lo reinicia solo; si sigue así, reiniciá la PC o llamá a soporte.";
inline constexpr const char* kNoWindow = "La ventana de MV Cuentra no está disponible.";

inline constexpr const char* kPanelKey = "svc:dashboard";
// The panel waits for its port: another program (or another copy of MV
// Cuentra) accepts connections on it.
inline constexpr const char* kWaitingPortTaken = "port_taken";
// What to do when another program holds the panel's port.
std::string port_taken_advice(std::uint16_t port);
// Something accepts connections on 127.0.0.1:port within `limit`.
bool loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds limit);
// Checked before each start of the panel: the hold when the port is taken.
std::optional<LaunchHold> panel_port_hold(std::uint16_t port);
// A recent line of the panel's log says its last start found the port taken.
bool log_says_port_taken(const std::vector<std::string>& log);

// Why the panel did not start, from its log: "El panel no arrancó. " and its
// last line, then what to do on a line of its own (about the port when a
// recent line says another program holds it; that line is the detail when
// it is not the last).
std::string panel_start_failure(const std::vector<std::string>& log, std::uint16_t port);

// Waits for the panel's health check, then has the window show it; or shows the
// configuration and answers why the panel did not start.
boost::asio::awaitable<Status> open_dashboard(AppState& state, ShellPort& shell, OpenDashboardTiming timing = {});

// open_dashboard as a command.
void attach_service_commands(CommandRouter& router);

}  // namespace mv
