/*
 * Checks which address choose_lan_address picks, feeding it made-up listings instead of the
 * machine's own. Addresses outside the private ranges, or on adapters whose name holds an excluded
 * marker, drop out; of the rest 192.168 beats 10.x, which beats 172.16/12, and listing order
 * settles ties.
 */
#include <gtest/gtest.h>

#include "core/net/lan_address.hpp"

using namespace mv;
using platform::AdapterAddress;

namespace {

std::string pick(const std::vector<AdapterAddress>& listing, const std::vector<std::string>& extra = {}) {
  // No choice becomes the text "none", so a table row can expect it like an address.
  auto a = choose_lan_address(listing, extra);
  return a ? to_string(*a) : "none";
}

}  // namespace

TEST(LanAddress, ChoiceFollowsRankThenListingOrder) {
  struct Case {
    const char* what;
    std::vector<AdapterAddress> listing;
    std::string expected;
  };
  const Case cases[] = {
      {"empty listing", {}, "none"},
      {"loopback and public only", {{"lo", {127, 0, 0, 1}}, {"eth0", {200, 1, 2, 3}}}, "none"},
      {"wired 10.x listed before wireless 192.168",
       {{"Ethernet", {10, 0, 0, 5}}, {"Wi-Fi", {192, 168, 1, 20}}},
       "192.168.1.20"},
      {"two 192.168 addresses: the first listed wins",
       {{"Wi-Fi", {192, 168, 0, 7}}, {"Ethernet", {192, 168, 1, 20}}},
       "192.168.0.7"},
      {"10.x beats 172.16/12 even when listed later",
       {{"Ethernet", {172, 16, 0, 4}}, {"Ethernet 2", {10, 1, 2, 3}}},
       "10.1.2.3"},
      {"172.16 and 172.31 are private, 172.15 and 172.32 are not",
       {{"a", {172, 15, 0, 1}}, {"b", {172, 32, 0, 1}}, {"c", {172, 31, 9, 9}}},
       "172.31.9.9"},
      {"only private address on a virtual switch, any letter case",
       {{"vEthernet (Default Switch)", {172, 20, 112, 1}}, {"VETHERNET (WSL)", {192, 168, 50, 1}}},
       "none"},
      {"VPN and tunnel adapters are skipped",
       {{"Tailscale", {192, 168, 9, 9}},
        {"WireGuard Tunnel", {192, 168, 8, 8}},
        {"TAP-Windows Adapter V9", {10, 8, 0, 2}},
        {"Cloudflare WARP", {172, 16, 0, 2}},
        {"Wi-Fi", {10, 0, 0, 7}}},
       "10.0.0.7"},
      {"the letters tun or tap inside a longer word exclude too",
       {{"Fortune LAN", {192, 168, 1, 2}}, {"Tapestry", {192, 168, 1, 3}}, {"Ethernet", {10, 0, 0, 2}}},
       "10.0.0.2"},
      {"several addresses of one adapter are separate candidates",
       {{"Ethernet", {169, 254, 1, 1}}, {"Ethernet", {192, 168, 3, 4}}},
       "192.168.3.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pick(c.listing), c.expected);
  }
}

TEST(LanAddress, OsSpecificMarkersExcludeContainerBridges) {
  std::vector<AdapterAddress> listing{{"docker0", {172, 17, 0, 1}},
                                      {"br-3f2a9c", {192, 168, 49, 1}},
                                      {"virbr0", {192, 168, 122, 1}},
                                      {"enp3s0", {10, 0, 0, 12}}};
  // br-3f2a9c and virbr0 tie on 192.168, so the first listed wins; docker0's 172.17 ranks last.
  EXPECT_EQ(pick(listing), "192.168.49.1");  // without markers the bridge would win
  // The markers remove three of the four adapters, leaving enp3s0 although its 10.x ranks below
  // two of them.
  EXPECT_EQ(pick(listing, {"docker", "br-", "virbr", "veth"}), "10.0.0.12");
}
