#include "core/net/lan_address.hpp"

#include <algorithm>

namespace mv {

namespace {

// Adapters whose name contains any of these (in any letter case) are virtual
// switches, VPNs or tunnels, never the store's LAN.
constexpr const char* kExcludedWords[] = {"warp",      "vpn",      "vethernet", "virtual",  "vmware",
                                          "bluetooth", "loopback", "tailscale", "zerotier", "wsl",
                                          "hyper-v",   "tap",      "tun",       "wireguard"};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::optional<int> private_rank(const Ipv4& a) {
  if (a[0] == 192 && a[1] == 168) return 0;
  if (a[0] == 10) return 1;
  if (a[0] == 172 && a[1] >= 16 && a[1] <= 31) return 2;
  return std::nullopt;
}

}  // namespace

std::optional<Ipv4> choose_lan_address(const std::vector<platform::AdapterAddress>& listing,
                                       const std::vector<std::string>& extra_excluded) {
  std::optional<Ipv4> best;
  int best_rank = 3;
  for (const auto& cand : listing) {
    auto rank = private_rank(cand.ipv4);
    if (!rank) continue;
    std::string name = lower(cand.adapter);
    bool excluded = std::any_of(std::begin(kExcludedWords), std::end(kExcludedWords),
                                [&](const char* w) { return name.find(w) != std::string::npos; }) ||
                    std::any_of(extra_excluded.begin(), extra_excluded.end(),
                                [&](const std::string& w) { return name.find(lower(w)) != std::string::npos; });
    if (excluded) continue;
    if (*rank < best_rank) {
      best = cand.ipv4;
      best_rank = *rank;
    }
  }
  return best;
}

std::optional<Ipv4> preferred_lan_address() {
  auto listing = platform::list_ipv4_addresses();
  if (!listing) return std::nullopt;
  return choose_lan_address(*listing, platform::virtual_adapter_markers());
}

std::string to_string(const Ipv4& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

}  // namespace mv
