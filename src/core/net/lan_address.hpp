#pragma once
// The PC's private IPv4 address on the store's network: used for the phone
// address in the overview and for the /24 that the camera scan sweeps.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace mv {

using Ipv4 = std::array<std::uint8_t, 4>;

// Pure choice over a listing, in listing order. `extra_excluded` adds
// OS-specific adapter-name markers to the fixed list of virtual/VPN words.
std::optional<Ipv4> choose_lan_address(const std::vector<platform::AdapterAddress>& listing,
                                       const std::vector<std::string>& extra_excluded = {});
// Lists this machine's adapters and chooses; nothing when the listing fails.
std::optional<Ipv4> preferred_lan_address();

std::string to_string(const Ipv4& a);

}  // namespace mv
