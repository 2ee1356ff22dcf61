// A recorder's channels in one go: which brand path carries the channel
// number, the search against GStreamer's RTSP server with sixteen channels on
// one port, the refusal limit against a scripted recorder that counts what it
// is sent, and saving the chosen channels in one change.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "base/failure_text.hpp"
#include "core/cameras/rtsp_client.hpp"
#include "core/cameras/channels.hpp"
#include "core/commands/core_commands.hpp"
#include "core/config/config_json.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/secrets/secret_store.hpp"
#include "test_support.hpp"
#include "../unit/test_support.hpp"

namespace mv {
namespace {

using mvtest::GstServer;
using mvtest::run_sync;
using mvtest::ScriptedPeer;
using mvtest::send_all;

TEST(Channels, TheBrandPathWithTheChannelNumberIsFound) {
  struct Case {
    std::string path;
    std::uint32_t channel;
    std::optional<std::string> brand;
    std::optional<std::string> tmpl;
  };
  const Case cases[] = {
      {"/Streaming/Channels/102", 1, "Hikvision", "/Streaming/Channels/{ch}02"},
      {"/Streaming/Channels/301", 3, std::nullopt, "/Streaming/Channels/{ch}01"},
      {"/cam/realmonitor?channel=1&subtype=1", 1, "Dahua", "/cam/realmonitor?channel={ch}&subtype=1"},
      {"/h264/ch1/sub/av_stream", 1, "EZVIZ", "/h264/ch{ch}/sub/av_stream"},
      {"/ch2/stream1", 2, "TP-Link VIGI", "/ch{ch}/stream1"},
      // Channel 0 is probed as channel 1.
      {"/Streaming/Channels/102", 0, std::nullopt, "/Streaming/Channels/{ch}02"},
      // A path for another channel than the one probed: not this template.
      {"/Streaming/Channels/202", 1, std::nullopt, std::nullopt},
      // Single cameras: no channel number in their paths.
      {"/stream1", 1, "Tapo / TP-Link", std::nullopt},
      {"/live.sdp", 1, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(channel_template(c.path, c.channel, c.brand), c.tmpl) << c.path;
  EXPECT_EQ(path_for_channel("/Streaming/Channels/{ch}02", 12), "/Streaming/Channels/1202");

  ChannelRequest single{"127.0.0.1", 9, "admin", "x", "/stream1", 1, std::nullopt};
  auto r = run_sync(probe_channels(single));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kChannelsNoNumber);
}

std::vector<std::string> sixteen_channels() {
  std::vector<std::string> paths;
  for (int ch = 1; ch <= 16; ++ch) paths.push_back("/Streaming/Channels/" + std::to_string(ch) + "02");
  return paths;
}

TEST(Channels, SixteenChannelsOfARecorderOnOnePortAreFound) {
  GstServer server("digest", "admin", "Grab-2024", sixteen_channels());
  ASSERT_NE(server.port, 0) << "the GStreamer RTSP server did not start";
  ChannelRequest req{"127.0.0.1", server.port, "admin", "Grab-2024", "/Streaming/Channels/102", 1, "Hikvision"};
  auto scan = run_sync(probe_channels(req));
  ASSERT_TRUE(scan.ok()) << scan.error();
  ASSERT_EQ(scan->channels.size(), 16u) << scan->message;
  for (std::uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(scan->channels[i].channel, i + 1);
    EXPECT_EQ(scan->channels[i].path, "/Streaming/Channels/" + std::to_string(i + 1) + "02");
  }
  // Sixteen that answer, then the run of four misses that ends the search;
  // three at a time (never more than refusals left), so 17 to 21 are asked.
  EXPECT_EQ(scan->tried, 21u);
  EXPECT_FALSE(scan->refused);
  EXPECT_EQ(scan->message, "Encontramos 16 canales.");
}

TEST(Channels, AGapShorterThanTheRunOfMissesDoesNotEndTheSearch) {
  auto paths = sixteen_channels();
  paths.erase(paths.begin() + 4, paths.begin() + 7);  // channels 5, 6, 7 missing
  GstServer server("basic", "admin", "Grab-2024", paths);
  ASSERT_NE(server.port, 0);
  ChannelRequest req{"127.0.0.1", server.port, "admin", "Grab-2024", "/Streaming/Channels/102", 1, "Hikvision"};
  auto scan = run_sync(probe_channels(req));
  ASSERT_TRUE(scan.ok()) << scan.error();
  std::vector<std::uint32_t> got;
  for (const auto& c : scan->channels) got.push_back(c.channel);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

// A recorder that refuses every password, and counts what it is sent.
TEST(Channels, AWrongPasswordCostsTheRecorderThreeRefusalsAtMost) {
  std::atomic<int> authorized{0};
  ScriptedPeer peer([&](int fd, int, const std::string& request) {
    if (mvtest::authorization_of(request)) ++authorized;
    send_all(fd, "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm=\"NVR\"\r\n\r\n");
  });
  ChannelRequest req{"127.0.0.1", peer.port(), "admin", "mala", "/Streaming/Channels/102", 1, "Hikvision"};
  auto scan = run_sync(probe_channels(req));
  ASSERT_TRUE(scan.ok()) << scan.error();
  EXPECT_TRUE(scan->refused);
  EXPECT_EQ(scan->message, kChannelsRefused);
  EXPECT_TRUE(scan->channels.empty());
  EXPECT_EQ(authorized.load(), 3) << "each refusal is one password tried";
  EXPECT_EQ(scan->tried, 3u);
}

// Refusals spread over the search (a recorder whose channels 2 and 5 are
// closed to this user) end it at the third, with what was found kept.
TEST(Channels, RefusalsAddUpAcrossTheSearch) {
  ScriptedPeer peer(
      [&](int fd, int, const std::string& request) {
        const std::string path = mvtest::path_of(request);
        const bool open = path == "/Streaming/Channels/102" || path == "/Streaming/Channels/302" ||
                          path == "/Streaming/Channels/402" || path == "/Streaming/Channels/602";
        if (open) send_all(fd, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
        else if (path == "/Streaming/Channels/202" || path == "/Streaming/Channels/502" ||
                 path == "/Streaming/Channels/702")
          send_all(fd, "RTSP/1.0 403 Forbidden\r\nCSeq: 1\r\n\r\n");
        else send_all(fd, "RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n");
      },
      64);
  ChannelRequest req{"127.0.0.1", peer.port(), "admin", "x", "/Streaming/Channels/102", 1, "Hikvision"};
  auto scan = run_sync(probe_channels(req));
  ASSERT_TRUE(scan.ok()) << scan.error();
  EXPECT_TRUE(scan->refused);
  std::vector<std::uint32_t> got;
  for (const auto& c : scan->channels) got.push_back(c.channel);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 3, 4, 6}));
  // Never more requests than refusals left: nothing after channel 7.
  for (const std::string& r : peer.requests()) {
    const std::string p = mvtest::path_of(r);
    EXPECT_TRUE(p.size() == 23 && p[20] >= '1' && p[20] <= '7') << p;
  }
}

TEST(Channels, ARecorderThatDoesNotAnswerSaysWhy) {
  const std::uint16_t port = mvtest::closed_port();
  ChannelRequest req{"127.0.0.1", port, "admin", "x", "/Streaming/Channels/102", 1, "Hikvision"};
  auto scan = run_sync(probe_channels(req));
  ASSERT_TRUE(scan.ok()) << scan.error();
  EXPECT_TRUE(scan->channels.empty());
  // The words the probe gives for the same recorder.
  auto probe = run_sync(describe_path("127.0.0.1", port, "/Streaming/Channels/102", "admin", "x"));
  ASSERT_FALSE(probe.ok());
  EXPECT_EQ(scan->message, probe.error());
  EXPECT_EQ(scan->tried, 3u);
}

// The chosen channels saved in one change: names "<name> <channel>", the same
// user and password for each, one password entry each, a channel already
// saved left out.
TEST(Channels, TheChosenChannelsAreSavedInOneGo) {
  WorkerPool pool{2};
  mv::test::TempDir tmp;
  AppState state;
  UpdateState updates;
  ShellPort shell;
  CommandEnv env{state, updates, shell};
  CommandRouter router = make_router(pool.executor());
  attach_all_commands(router);
  state.config_path = tmp.path / "config.json";
  state.services = make_supervisor(pool.executor());
  RuntimeLocations rt;
  rt.data_folder = tmp.path;
  rt.hub_python = "/nonexistent/python";  // the agents only need to be planned here
  state.runtime.set(rt);
  state.config.with([](AppConfig& c) {
    Camera existing;
    existing.id = "deposito";
    existing.name = "Depósito";
    existing.ip = "192.168.1.70";
    existing.port = 554;
    existing.path = "/Streaming/Channels/302";
    existing.user = "admin";
    existing.rubro = "tienda";
    c.cameras.push_back(existing);
  });

  json channels = json::array();
  for (int ch : {1, 2, 3, 16})
    channels.push_back({{"channel", ch}, {"path", "/Streaming/Channels/" + std::to_string(ch) + "02"}});
  json args = {{"base",
                {{"name", " Grabadora "},
                 {"ip", "192.168.1.70"},
                 {"port", 554},
                 {"user", "admin"},
                 {"pass", "Grab-2024"},
                 {"brand", "Hikvision"},
                 {"rubro", "tienda"}}},
               {"channels", channels}};
  std::promise<Result<Answer>> done;
  invoke(router, env, "save_channels", args, [&](Result<Answer> r) { done.set_value(std::move(r)); });
  auto r = done.get_future().get();
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::string> names, ids;
  for (const auto& c : (*r)["saved"]) {
    names.push_back(c["name"]);
    ids.push_back(c["id"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Grabadora 1", "Grabadora 2", "Grabadora 16"}));
  EXPECT_EQ(ids, (std::vector<std::string>{"grabadora-1", "grabadora-2", "grabadora-16"}));
  EXPECT_EQ((*r)["already"], json::array({"Depósito"}));
  for (const std::string& id : ids) EXPECT_EQ(read_secret(id), "Grab-2024") << id;
  // One file written, holding every saved channel.
  AppConfig saved = load_config(state.config_path);
  ASSERT_EQ(saved.cameras.size(), 4u);
  EXPECT_EQ(saved.cameras[3].path, "/Streaming/Channels/1602");
  EXPECT_EQ(saved.cameras[3].user, "admin");
  EXPECT_EQ(saved.cameras[3].brand, "Hikvision");

  // A list element of the wrong shape is refused before anything runs.
  args["channels"] = json::array({{{"channel", 0}, {"path", "/x"}}});
  std::promise<Result<Answer>> refused;
  invoke(router, env, "save_channels", args, [&](Result<Answer> r2) { refused.set_value(std::move(r2)); });
  auto bad = refused.get_future().get();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "El dato «channels[0].channel» del comando save_channels no es válido: tiene que ser un número entero.");
  // A recorder has at most 64 channels: a longer list is refused whole.
  json many = json::array();
  for (int i = 0; i < 65; ++i) many.push_back({{"channel", 1 + i % 64}, {"path", "/x"}});
  args["channels"] = many;
  EXPECT_FALSE(check_args(router.commands.at("save_channels"), args).ok());
  stop_all(state.services);
  for (const std::string& id : ids) delete_secret(id);
}

}  // namespace
}  // namespace mv
