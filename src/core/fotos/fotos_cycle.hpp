#pragma once
// The control-photo loop: for three days after the window opens, one photo per
// enabled camera and daytime hour goes to the maker's cloud through the agent.
// Everything that waits or tells the time comes in through FotosDeps, so whole
// days of cycles can run in a test in moments.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/state/app_state.hpp"

namespace mv {

inline constexpr std::chrono::seconds kFotosFirstWait{90};
inline constexpr std::chrono::seconds kFotosCycleWait{300};
inline constexpr std::int64_t kFotosMinAge = 3480;       // 58 minutes, regular cycles
inline constexpr std::int64_t kFotosMinAgeFirst = 1800;  // first cycle after a start, any hour
inline constexpr int kFotosDayFirstHour = 8;
inline constexpr int kFotosDayLastHour = 22;
inline constexpr int kFotosWidth = 1280;
inline constexpr const char* kFotosSinToken =
    "Este equipo todavía no está vinculado a tu cuenta de MV Cuentra: las fotos salen cuando lo esté.";
// The device token could not be read (the session's keyring is locked or did
// not answer): not the same as a PC that was never linked.
inline constexpr const char* kFotosLlaveroSinRespuesta =
    "No se pudo leer la clave de este equipo en el llavero de la sesión (puede estar bloqueado): desbloquealo "
    "iniciando sesión de nuevo en la PC y las fotos salen solas.";
// A reply not ok, or with an error that is not a text (the runner's own words
// for it).
inline constexpr const char* kFotosReplyFailed = "Error del panel";
inline constexpr const char* kFotosVencidas = "vencidas";
// A camera whose photo failed waits before its next try, longer after each
// failure in a row, and tries again only in daytime hours.
inline constexpr std::array<std::int64_t, 5> kFotosRetryPauses = {300, 600, 1200, 2400, 3600};
// A clock set back by more than this between two cycles moves the window's
// times back with it, so the window lasts its 72 hours of real time.
inline constexpr std::int64_t kFotosClockSlack = 60;
inline constexpr const char* kFotosCortadas = "cortadas";

struct FotosDeps {
  std::function<std::int64_t()> now;                       // Unix seconds
  std::function<std::string(std::int64_t)> local_rfc3339;  // local time with its numeric offset
  // Sleeps for the given time; false when the runtime is shutting down.
  std::function<boost::asio::awaitable<bool>(std::chrono::seconds)> wait;
  // JPEG bytes of one still of `source` at `width` pixels, or the Spanish error.
  std::function<boost::asio::awaitable<Result<std::string>>(RuntimeLocations, std::string source, int width)> snapshot;
  // The agent's reply (its "ok" was true) or the runner's error text.
  std::function<boost::asio::awaitable<Result<nlohmann::json>>(RuntimeLocations, AppConfig, std::string,
                                                               nlohmann::json)>
      agent;
  // Empty when the PC is not linked; an error when the keyring could not be read.
  std::function<Result<std::string>()> device_token;
  std::string base_url;  // handed to the agent as is
};

// A camera whose last photo failed: its problem, when it failed and when it
// may be tried again.
struct FotosRetry {
  int failures = 0;
  std::int64_t failed_at = 0;
  std::int64_t next_try = 0;
  std::string problem;
};

// What the loop keeps between cycles and never writes: the failing cameras,
// and when the clock should read now if nobody set it back.
struct FotosMemory {
  std::map<std::string, FotosRetry> retries;  // by camera id
  std::optional<std::int64_t> expected_now;
};

// The pause after the given number of failures in a row (1 or more).
std::int64_t fotos_retry_pause(int failures);

// One cycle; `first` only for the cycle right after the start-up wait.
boost::asio::awaitable<void> fotos_cycle(AppState& state, const FotosDeps& deps, bool first, FotosMemory& memory);
// Waits 90 s, runs a cycle, then 300 s after the end of each cycle, until a wait says stop.
boost::asio::awaitable<void> fotos_loop(AppState& state, FotosDeps deps);

// Stops the photos for good; an earlier stop and its reason are kept. Clears `error`.
void stop_fotos(FotosControl& f, std::int64_t now, const std::string& motivo);
// The three-day window opens with the first camera saved after the acceptance.
void open_fotos_window(FotosControl& f, std::int64_t now);

// "MV_CLOUD_URL" when set and valid UTF-8, otherwise the empty text.
std::string cloud_base_url();
// The hour of day (0–23) of an RFC 3339 date-time; -1 when it is not one.
int rfc3339_hour(const std::string& text);

}  // namespace mv
