#pragma once
// The network scan behind the search button: a sweep of the PC's own /24 for
// the usual RTSP ports while ONVIF discovery listens, merged into one list.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <nlohmann/json.hpp>

#include "core/cameras/onvif_text.hpp"
#include "core/net/lan_address.hpp"
#include "base/result.hpp"

namespace mv {

inline constexpr std::uint16_t kScanPorts[] = {554, 8554};
inline constexpr std::chrono::milliseconds kPortCheckLimit{400};
// 64 hosts × 2 ports keeps at most 128 half-open connections at a time.
inline constexpr std::size_t kHostsPerBatch = 64;
inline constexpr std::uint16_t kDefaultRtspPort = 554;
inline constexpr const char* kNoLanNetwork = "No encontramos la red de esta PC. ¿Está conectada al router del local?";

struct FoundDevice {
  std::string ip;
  std::uint16_t port = kDefaultRtspPort;
  bool onvif = false;
  std::optional<std::string> hint;
};

struct PortHit {
  boost::asio::ip::address_v4 ip;
  std::uint16_t port = 0;
};

// True when a TCP connection completes within 400 ms; nothing is sent.
boost::asio::awaitable<bool> port_open(boost::asio::ip::address_v4 ip, std::uint16_t port);

// a.b.c.1 … a.b.c.254 without `local` itself, ascending.
std::vector<boost::asio::ip::address_v4> sweep_hosts(const Ipv4& local);

// Hits in the order the checks finished, batch after batch.
boost::asio::awaitable<std::vector<PortHit>> sweep(std::vector<boost::asio::ip::address_v4> hosts);

// ONVIF devices first (port from the first hit on the same address, else 554),
// then sweep-only hits; stably sorted by IPv4 value, other addresses last.
std::vector<FoundDevice> merge_found(const std::vector<OnvifDevice>& onvif, const std::vector<PortHit>& hits);

// Sweeps the /24 of `local` with discovery running alongside.
boost::asio::awaitable<std::vector<FoundDevice>> scan_from(Ipv4 local);
// The command: the PC's LAN address decides the network.
boost::asio::awaitable<Result<std::vector<FoundDevice>>> scan_network();

// {ip, port, onvif, hint}, in that order.
nlohmann::ordered_json to_json(const FoundDevice& d);

}  // namespace mv
