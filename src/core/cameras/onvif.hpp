#pragma once
// ONVIF discovery: one WS-Discovery Probe multicast (sent twice, since UDP may
// drop one), then every ProbeMatch that arrives within the window.
#include <chrono>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/cameras/onvif_text.hpp"
#include "base/result.hpp"

namespace mv {

inline constexpr std::chrono::seconds kOnvifWindow{3};
inline constexpr const char* kWsDiscoveryGroup = "239.255.255.250";
inline constexpr unsigned short kWsDiscoveryPort = 3702;
// Two hops reach cameras behind one router inside the store and no further.
inline constexpr int kOnvifMulticastTtl = 2;

// Devices in order of first answer, one per ip text; an error text when the
// socket cannot be bound or the probe cannot be sent.
boost::asio::awaitable<Result<std::vector<OnvifDevice>>> discover_onvif(std::chrono::steady_clock::duration window);

}  // namespace mv
