// A camera as the overview tells it, with a counting agent that does only what
// the panel suite promises (it keeps running and prints nothing) and GStreamer's
// RTSP server as the camera, stopped and started again; the app's own check runs
// with its period shortened.
#include <gtest/gtest.h>

#include <future>

#include "../cameras/test_support.hpp"
#include "core/overview/overview.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/services/plan.hpp"
#include "core/state/app_state.hpp"
#include "core/updates/update_state.hpp"
#include "helpers.hpp"

using namespace mv;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr auto kPeriod = 300ms;

struct CameraCheckOverview : ::testing::Test {
  WorkerPool pool{2};
  mvtest::TempDir tmp;
  AppState state;
  UpdateState updates;
  RuntimeLocations rt;

  void SetUp() override {
    // The agent: silent, running, and printing a hint only when a flag file says so.
    const std::string d = tmp.path.string();
    mvtest::write_file(tmp.path / "agente.sh",
                       "#!/bin/sh\n"
                       "while [ ! -e " +
                           d +
                           "/para ]; do sleep 0.02; done\n"
                           "echo 'La cámara no manda imagen desde hace 4 s; la sigo esperando.'\n"
                           "while [ ! -e " +
                           d +
                           "/sigue ]; do sleep 0.02; done\n"
                           "echo 'Contando en la cámara frente.'\n"
                           "exec sleep 600\n",
                       true);
    rt.hub_python = tmp.path / "agente.sh";
    rt.hub_folder = tmp.path / "hub";
    std::filesystem::create_directories(rt.hub_folder / "configs");  // no zone file of its own
    rt.data_folder = tmp.path / "datos";
    state.runtime.set(rt);
    state.config_path = tmp.path / "config.json";
    SupervisorTiming timing;
    timing.checks = CameraCheckTiming{kPeriod};
    state.services = make_supervisor(pool.executor(), timing);
  }
  void TearDown() override {
    stop_all(state.services);
    delete_secret("frente");
  }

  json entry() {
    json o = overview(state, updates, 1000);
    return o["status"].value("cam:frente", json::object());
  }
  // Applied on a worker thread, as the camera commands do.
  void plan(std::uint16_t port, bool enabled = true) {
    Camera cam{"frente", "Frente",     "127.0.0.1", port,    "/frente",
               "admin",  std::nullopt, "tienda",    enabled, std::nullopt};
    state.config.with([&](AppConfig& c) { c.cameras = {cam}; });
    auto apply = [this]() -> boost::asio::awaitable<int> {
      apply_plan(state.services, build_plan(rt, state.config.get()));
      co_return 0;
    };
    auto done = std::async(std::launch::async, [&] { return mvtest::run_on(pool, apply()); });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "applying the plan on a worker thread hung";
  }
};

}  // namespace

TEST_F(CameraCheckOverview, ASilentAgentCountsUntilItsCameraStopsAnswering) {
  auto server = std::make_unique<mvtest::GstServer>("digest", "admin", "Clave-2024",
                                                    std::vector<std::string>{"/frente"});
  ASSERT_NE(server->port, 0) << "the GStreamer RTSP server did not start";
  const std::uint16_t port = server->port;
  ASSERT_TRUE(store_secret("frente", "Clave-2024"));
  plan(port);

  // Running is counting, before any check and without a word from the agent;
  // with no zone file of its own the camera waits for its zones.
  ASSERT_TRUE(mvtest::eventually([&] { return entry().value("running", false); }, 5s)) << entry().dump();
  json e = entry();
  EXPECT_EQ(e["counting"], true) << e.dump();
  EXPECT_EQ(e["needs_zones"], true);
  EXPECT_EQ(e["check"], nullptr);
  ASSERT_TRUE(mvtest::eventually([&] { return entry()["check"].is_object(); }, 5s));
  e = entry();
  EXPECT_EQ(e["check"], (json{{"answers", true}, {"failing_since", nullptr}, {"failure", nullptr}, {"refused", false}}))
      << e.dump();
  EXPECT_EQ(e["counting"], true);

  // The agent says its frames stopped: not counting, though the camera answers,
  // until it says it counts again.
  mvtest::write_file(tmp.path / "para", "");
  ASSERT_TRUE(mvtest::eventually([&] { return entry()["counting"] == false; }, 5s));
  EXPECT_EQ(entry()["check"]["answers"], true);
  EXPECT_EQ(entry()["running"], true);
  mvtest::write_file(tmp.path / "sigue", "");
  ASSERT_TRUE(mvtest::eventually([&] { return entry()["counting"] == true; }, 5s));

  // The camera goes away; the agent keeps running and says nothing.
  server.reset();
  const auto down = std::chrono::steady_clock::now();
  ASSERT_TRUE(mvtest::eventually([&] { return entry()["counting"] == false; }, 5s)) << entry().dump();
  EXPECT_LT(std::chrono::steady_clock::now() - down, kPeriod + 1500ms);
  e = entry();
  EXPECT_EQ(e["running"], true);
  EXPECT_EQ(e["check"]["answers"], false);
  EXPECT_EQ(e["check"]["refused"], false);
  ASSERT_TRUE(e["check"]["failure"].is_string());
  const std::string failure = e["check"]["failure"];
  // The client's own sentence, then what to do on its own line.
  EXPECT_EQ(failure.rfind("No se pudo conectar: ", 0), 0u) << failure;
  EXPECT_NE(failure.find("\nEn esa dirección hay un equipo, pero no atiende video en el puerto " +
                         std::to_string(port)),
            std::string::npos)
      << failure;
  EXPECT_TRUE(e["check"]["failing_since"].is_number_integer());
  // The same words in the camera's technical detail.
  const std::string logged = e["log"].back();
  EXPECT_EQ(logged.rfind("Revisión de MV Cuentra: No se pudo conectar: ", 0), 0u) << logged;
  EXPECT_NE(logged.find(" En esa dirección hay un equipo"), std::string::npos) << logged;

  // Back on its port: counting again.
  mvtest::GstServer back("digest", "admin", "Clave-2024", {"/frente"}, {"--port", std::to_string(port)});
  ASSERT_EQ(back.port, port);
  ASSERT_TRUE(mvtest::eventually([&] { return entry()["counting"] == true; }, 2 * kPeriod + 5s)) << entry().dump();
  EXPECT_EQ(entry()["check"]["answers"], true);
  EXPECT_EQ(std::string(entry()["log"].back()), "Revisión de MV Cuentra: la cámara responde de nuevo.");

  // Switched off: its check ends with its agent; quitting ends them all.
  plan(port, false);
  EXPECT_FALSE(camera_health_of(*state.services.health, "frente"));
  plan(port, true);
  EXPECT_TRUE(camera_health_of(*state.services.health, "frente"));
  stop_all(state.services);
  EXPECT_TRUE(camera_health_copy(*state.services.health).empty());
}

// A wrong password: the camera answers, but it counts for nobody, and the
// owner reads why.
TEST_F(CameraCheckOverview, ARefusedPasswordIsNotCounting) {
  mvtest::GstServer server("basic", "admin", "Clave-2024", {"/frente"});
  ASSERT_NE(server.port, 0);
  ASSERT_TRUE(store_secret("frente", "otra"));
  plan(server.port);
  ASSERT_TRUE(mvtest::eventually([&] { return entry()["check"].is_object(); }, 5s)) << entry().dump();
  json e = entry();
  EXPECT_EQ(e["running"], true);
  EXPECT_EQ(e["counting"], false);
  EXPECT_EQ(e["check"]["failure"], "La cámara rechaza el usuario o la clave.");
  EXPECT_EQ(e["check"]["refused"], true);
}
