// The network scan and ONVIF discovery inside the private lab of lab.sh: every
// socket of the code under test is made on a thread inside the lab's PC
// namespace, and each test first checks that the chosen LAN address is the
// lab's, so nothing can reach a real network.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include "base/std_regex.hpp"
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "core/cameras/onvif.hpp"
#include "core/cameras/scan.hpp"
#include "core/commands/core_commands.hpp"
#include "netns_thread.hpp"
#include "test_support.hpp"

namespace mv {
namespace {

namespace asio = boost::asio;

// The scan_network command through the router, its worker context running
// inside the namespace; `expected_lan` guards against running anywhere else.
Result<Answer> scan_command_in(const std::string& ns, std::optional<std::string> expected_lan) {
  return mvtest::in_namespace(ns, [&]() -> Result<Answer> {
    auto lan = preferred_lan_address();
    if ((lan ? std::optional<std::string>(to_string(*lan)) : std::nullopt) != expected_lan)
      throw std::runtime_error("unexpected LAN address inside the lab; not scanning");
    asio::io_context ctx;
    AppState state;
    UpdateState updates;
    ShellPort shell;
    CommandEnv env{state, updates, shell};
    CommandRouter router = make_router(ctx.get_executor());
    attach_all_commands(router);
    std::optional<Result<Answer>> reply;
    invoke(router, env, "scan_network", json::object(), [&](Result<Answer> r) { reply.emplace(std::move(r)); });
    ctx.run();
    if (!reply) throw std::runtime_error("no reply");
    return std::move(*reply);
  });
}

TEST(Lab, ScanListsTheLabDevicesInAddressOrder) {
  auto result = scan_command_in(mvtest::lab_namespace("MV_LAB_PC"), "192.168.77.1");
  ASSERT_TRUE(result.ok()) << result.error();
  const Answer& list = *result;
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 4u) << list.dump(2);
  // The page gets each device's members in their fixed order, not sorted.
  for (const Answer& d : list) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : d.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ip", "port", "onvif", "hint"})) << d.dump();
  }

  // The recorder: both ports open, no ONVIF, listed once with whichever port
  // answered first. The PC's own .1 (which listens on 554) is not there.
  EXPECT_EQ(list[0]["ip"], "192.168.77.2");
  EXPECT_TRUE(list[0]["port"] == 554 || list[0]["port"] == 8554) << list[0].dump();
  EXPECT_EQ(list[0]["onvif"], false);
  EXPECT_TRUE(list[0]["hint"].is_null());

  const json expected_rest = json::parse(R"x([
    {"ip": "192.168.77.10",  "port": 554,  "onvif": true, "hint": "HIKVISION DS-2CD2043G2-I"},
    {"ip": "192.168.77.100", "port": 8554, "onvif": true, "hint": "Dahua IPC-HFW 1230"},
    {"ip": "nvr-deposito.local", "port": 554, "onvif": true, "hint": "Deposito NVR"}
  ])x");
  for (std::size_t i = 0; i < expected_rest.size(); ++i) EXPECT_EQ(json(list[i + 1]), expected_rest[i]) << i;
}

TEST(Lab, DiscoveryMulticastsTheProbeTwiceWithTtl2) {
  auto started = std::chrono::system_clock::now();
  auto devices = mvtest::in_namespace(mvtest::lab_namespace("MV_LAB_PC"), [] {
    if (auto lan = preferred_lan_address(); !lan || to_string(*lan) != "192.168.77.1")
      throw std::runtime_error("unexpected LAN address inside the lab; not discovering");
    return mvtest::run_sync(discover_onvif(std::chrono::seconds(1)));
  });
  ASSERT_TRUE(devices.ok()) << devices.error();

  // One record per address, whichever camera answered first; the noise and the
  // empty XAddrs are ignored, repeated answers to the second probe dropped.
  std::map<std::string, OnvifDevice> by_ip;
  for (const OnvifDevice& d : *devices) by_ip[d.ip] = d;
  ASSERT_EQ(by_ip.size(), devices->size());
  ASSERT_EQ(by_ip.size(), 3u);
  EXPECT_EQ(by_ip["192.168.77.10"].hint, "HIKVISION DS-2CD2043G2-I");
  EXPECT_EQ(by_ip["192.168.77.10"].xaddrs, std::vector<std::string>{"http://192.168.77.10/onvif/device_service"});
  EXPECT_EQ(by_ip["192.168.77.100"].hint, "Dahua IPC-HFW 1230");
  EXPECT_EQ(by_ip["192.168.77.100"].xaddrs, std::vector<std::string>{"urn:uuid:7a1d-100"});
  EXPECT_EQ(by_ip["nvr-deposito.local"].hint, "Deposito NVR");
  // The camera's own record comes before the NVR it relays (answer order).
  auto pos = [&](const std::string& ip) {
    return std::find_if(devices->begin(), devices->end(), [&](const OnvifDevice& d) { return d.ip == ip; }) -
           devices->begin();
  };
  EXPECT_LT(pos("192.168.77.10"), pos("nvr-deposito.local"));

  // What arrived at each camera: the same probe twice, TTL 2, from the PC.
  const std::string dir = mvtest::lab_namespace("MV_LAB_DIR");
  for (const char* log : {"cam10.log", "cam100.log"}) {
    std::ifstream in(dir + "/" + log);
    std::vector<json> probes;
    for (std::string line; std::getline(in, line);) {
      json entry = json::parse(line);
      if (entry["text"].get<std::string>().find("dn:NetworkVideoTransmitter") != std::string::npos)
        probes.push_back(entry);
    }
    ASSERT_GE(probes.size(), 2u) << log;
    const json& a = probes[probes.size() - 2];
    const json& b = probes.back();
    EXPECT_EQ(a["text"], b["text"]);
    EXPECT_EQ(a["ttl"], 2);
    EXPECT_EQ(b["ttl"], 2);
    EXPECT_EQ(a["from"], "192.168.77.1");
    std::smatch m;
    std::string text = a["text"];
    ASSERT_TRUE(std::regex_search(text, m, std::regex("uuid:([0-9a-f-]{36})<")));
    EXPECT_EQ(text, onvif_probe_message(m[1].str()));
    // The identifier comes from the clock at the time of sending.
    auto ours = onvif_message_id_from_nanos(
        std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count());
    EXPECT_GE(m[1].str(), ours);
  }
}

TEST(Lab, ScanWithoutALanAddressOrWithNothingOnIt) {
  auto none = scan_command_in(mvtest::lab_namespace("MV_LAB_BARE"), std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No encontramos la red de esta PC. ¿Está conectada al router del local?");

  auto empty = scan_command_in(mvtest::lab_namespace("MV_LAB_EMPTY"), "192.168.78.1");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, json::array());
}

}  // namespace
}  // namespace mv
