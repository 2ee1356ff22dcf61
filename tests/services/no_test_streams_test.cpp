// A build given no test-stream addresses (the default, and every release made
// without them): the wizard is offered none and no address is taken as one.
// Linked with release settings whose test streams are empty, whatever build/
// was configured with.
#include <gtest/gtest.h>

#include <future>

#include "core/cameras/registry.hpp"
#include "core/commands/core_commands.hpp"
#include "helpers.hpp"

using namespace mv;
using nlohmann::json;

TEST(NoTestStreams, NoneListedAndNoneSaved) {
  WorkerPool pool{2};
  mvtest::TempDir tmp;
  AppState state;
  UpdateState updates;
  ShellPort shell;
  CommandEnv env{state, updates, shell};
  CommandRouter router = make_router(pool.executor());
  state.config_path = tmp.path / "config.json";
  state.services = make_supervisor(pool.executor());
  attach_all_commands(router);
  auto call = [&](const std::string& name, json args) {
    std::promise<Result<json>> done;
    auto fut = done.get_future();
    invoke(router, env, name, std::move(args), [&](Result<json> r) { done.set_value(std::move(r)); });
    if (fut.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return Result<json>(fail("sin respuesta"));
    return fut.get();
  };

  auto list = call("test_cameras", json::object());
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(*list, json::array());

  for (const char* url : {"", "https://www.youtube.com/@restaurante-en-vivo/live",
                          "https://www.youtube.com/@bar-en-vivo/live", "rtsp://127.0.0.1:9/restaurante"}) {
    auto r = call("save_test_camera", json{{"name", "Prueba"}, {"url", url}, {"rubro", "tienda"}});
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), kNotATestStream) << url;
  }
  EXPECT_TRUE(state.config.with([](const AppConfig& c) { return c.cameras.empty(); }));
  EXPECT_FALSE(std::filesystem::exists(state.config_path));
  stop_all(state.services);
}
