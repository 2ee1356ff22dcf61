#pragma once
// A camera that moved is found again. Store cameras take their address from
// the router; after a power cut or a new router they come back elsewhere on
// the same network. When an enabled camera's own check has failed for a few
// minutes, the PC's /24 is searched with the scan's own sweep and ONVIF
// discovery (at most once every 15 minutes per camera). A device is the same
// camera only when every part of its identity recorded earlier matches (the
// ONVIF endpoint reference, the hardware address from the neighbour table) and
// the saved path answers the saved user and password there. Exactly one such
// device moves the camera (its ip, and its port if that changed) through the
// normal save, so its agent restarts; none, or more than one, moves nothing.
//
// Identities live in "camera-identities.json" in the data folder (the
// configuration's keys are fixed): recorded the first time a camera answers
// its check, which for a new camera is right after it is saved.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"
#include "core/net/lan_address.hpp"
#include "core/state/app_state.hpp"

namespace mv {

inline constexpr const char* kIdentitiesFileName = "camera-identities.json";

struct CameraIdentity {
  std::string onvif;     // endpoint reference; empty when the camera does not answer ONVIF
  std::string hardware;  // "3c:ef:8c:01:02:03"; empty when the neighbour table did not know it
  std::string ip;        // where it was when recorded
  std::int64_t recorded = 0;
  bool operator==(const CameraIdentity&) const = default;
};
using Identities = std::map<std::string, CameraIdentity>;  // by camera id

// A missing or unreadable file is no identities.
Identities load_identities(const std::filesystem::path& file);
Status save_identities(const std::filesystem::path& file, const Identities& ids);

// A device found on the network during a search.
struct MoveCandidate {
  std::string ip;
  std::vector<std::uint16_t> ports;  // RTSP ports found open, in the order found
  std::optional<std::string> onvif;
  std::optional<std::string> hardware;
};

// Every part the identity holds matches, and it holds at least one.
bool same_identity(const CameraIdentity& id, const MoveCandidate& c);
// The devices whose identity matches, other than the camera's own address.
std::vector<MoveCandidate> identity_matches(const CameraIdentity& id, const std::string& current_ip,
                                            const std::vector<MoveCandidate>& found);

// The text said once in the cameras screen's alert strip.
std::string moved_text(const std::string& name, const std::string& ip);

struct RelocationTiming {
  std::chrono::seconds after{180};        // failing this long before a search
  std::chrono::seconds every{900};        // between two searches for one camera
  std::chrono::milliseconds pass{30000};  // how often the loop looks
};
// The defaults, or MV_RELOCATE_AFTER_SECONDS, MV_RELOCATE_EVERY_SECONDS and
// MV_RELOCATE_PASS_MS (tests shorten them; a store never sets them).
RelocationTiming relocation_timing_from_env();

struct RelocationMemory {
  std::map<std::string, std::int64_t> last_search;  // by camera id, Unix seconds
};

// The sweep of `local`'s /24 and the ONVIF discovery, joined with the
// neighbour table: every device with an RTSP port or an ONVIF answer inside
// that /24 (never outside it, nor `local` itself).
boost::asio::awaitable<std::vector<MoveCandidate>> look_around(Ipv4 local);

// One pass: identities recorded for cameras that answer and have none, a
// search for each camera failing long enough, moves made. Lines for the
// cameras' logs go to the status map. Runs on a worker.
boost::asio::awaitable<void> relocation_pass(AppState& state, RelocationMemory& memory, const RelocationTiming& timing,
                                             std::int64_t now);

// The loop on the worker pool, a pass every `timing.pass`; ends with the pool.
void start_relocation_loop(AppState& state, boost::asio::any_io_executor workers, RelocationTiming timing);

}  // namespace mv
