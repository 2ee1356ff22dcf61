// Whether phones get through the firewall to the panel: the rules' verdict as
// Windows Firewall reaches it, and the answer kept between overviews (asked
// off the calling thread, at most once per period).
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/overview/firewall_check.hpp"

using namespace mv;
using platform::FirewallPicture;
using platform::FirewallRule;

namespace {

FirewallRule rule(bool allow, bool this_program = true, std::string ports = "*") {
  FirewallRule r;
  r.this_program = this_program;
  r.enabled = true;
  r.inbound = true;
  r.allow = allow;
  r.private_profile = true;
  r.tcp = true;
  r.local_ports = std::move(ports);
  return r;
}

}  // namespace

TEST(FirewallCheck, PortLists) {
  struct Row {
    const char* list;
    int port;
    bool in;
  };
  const Row rows[] = {
      {"*", 8000, true},
      {"8000", 8000, true},
      {"8001", 8000, false},
      {"80,8000-8010", 8005, true},
      {"80, 8000-8010", 8010, true},
      {"80,8000-8010", 8011, false},
      {"RPC", 8000, false},
      {"", 8000, false},
      {"80,RPC,8000", 8000, true},
      {"8000-", 8000, false},
      {"7999-8000x", 8000, false},
  };
  for (const Row& r : rows) EXPECT_EQ(ports_include(r.list, r.port), r.in) << r.list << " " << r.port;
}

TEST(FirewallCheck, BlockingRulesWinAsInWindowsFirewall) {
  auto with = [](std::vector<FirewallRule> rules) {
    FirewallPicture p;
    p.rules = std::move(rules);
    return p;
  };
  FirewallRule off = rule(true);
  off.enabled = false;
  FirewallRule outbound = rule(true);
  outbound.inbound = false;
  FirewallRule public_only = rule(true);
  public_only.private_profile = false;
  FirewallRule udp = rule(false);
  udp.tcp = false;
  FirewallPicture firewall_off;
  firewall_off.private_on = false;
  firewall_off.rules = {rule(false)};
  FirewallPicture blocks_all = with({rule(true)});
  blocks_all.private_blocks_all = true;
  FirewallPicture open_by_default;
  open_by_default.private_allows_by_default = true;
  struct Row {
    const char* name;
    FirewallPicture picture;
    bool lets_in;
  };
  const Row rows[] = {
      {"no rule at all", with({}), false},
      {"the installer's rule", with({rule(true)}), true},
      // What a cancelled prompt leaves: block rules for the program, which win.
      {"the installer's rule and a cancelled prompt's", with({rule(true), rule(false)}), false},
      {"a cancelled prompt's only", with({rule(false)}), false},
      {"a switched-off rule", with({off}), false},
      {"an outbound rule", with({outbound}), false},
      {"a rule for public networks only", with({public_only}), false},
      {"a UDP block leaves TCP alone", with({rule(true), udp}), true},
      {"a rule for every program on the panel's port", with({rule(true, false, "8000")}), true},
      {"a rule for every program on another port", with({rule(true, false, "9000")}), false},
      {"a block on another port", with({rule(true), rule(false, true, "9000")}), true},
      {"the firewall off for private networks", firewall_off, true},
      {"every incoming connection blocked", blocks_all, false},
      {"private networks open by default", open_by_default, true},
  };
  for (const Row& r : rows) EXPECT_EQ(firewall_lets_in(r.picture, 8000), r.lets_in) << r.name;
}

// Asked on the workers, kept for the period; Linux has no firewall of ours to
// ask, so the answer stays unknown there.
TEST(FirewallCheck, AskedOffTheCallerAtMostOncePerPeriod) {
  boost::asio::io_context workers;
  auto memo = std::make_shared<Locked<FirewallMemo>>();
  EXPECT_EQ(firewall_answer(memo, workers.get_executor(), "python", 8000, 1000), std::nullopt);
  // A second overview while the first question is out asks nothing more.
  EXPECT_EQ(firewall_answer(memo, workers.get_executor(), "python", 8000, 1001), std::nullopt);
  EXPECT_EQ(workers.poll(), 1u);
  EXPECT_TRUE(memo->get().known);
  EXPECT_EQ(memo->get().lets_in, std::nullopt);
  workers.restart();
  firewall_answer(memo, workers.get_executor(), "python", 8000, 1000 + kFirewallRecheckSeconds - 1);
  EXPECT_EQ(workers.poll(), 0u) << "asked again within the period";
  workers.restart();
  firewall_answer(memo, workers.get_executor(), "python", 8000, 1000 + kFirewallRecheckSeconds);
  EXPECT_EQ(workers.poll(), 1u) << "not asked again after the period";
  EXPECT_EQ(memo->get().checked_at, 1000 + kFirewallRecheckSeconds);
  // A clock set back does not keep an old answer forever.
  workers.restart();
  firewall_answer(memo, workers.get_executor(), "python", 8000, 10);
  EXPECT_EQ(workers.poll(), 1u);
}
