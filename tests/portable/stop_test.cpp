// Stops and time limits end the whole process tree at once, on Linux and under
// wine alike: a supervised service and its own child stop writing within a second
// of a stop, a replace or stop_all, and an agent run that never answers is ended,
// child and all, at its limit.
#include <gtest/gtest.h>

#include <functional>

#include "../unit/test_support.hpp"
#include "core/services/agent.hpp"
#include "core/services/supervisor.hpp"
#include "portable_support.hpp"

using namespace mv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

PlannedService tree_service(std::string fingerprint, fs::path file) {
  return PlannedService{"svc:panel", std::move(fingerprint), [file] {
                          LaunchSpec s;
                          s.program = mvtest::heartbeat_child().string();
                          s.args = {"arbol", file.string()};
                          return s;
                        }};
}

bool all_stopped(Supervisor& sup) {
  for (auto& [key, s] : copy_status(*sup.status))
    if (s.running) return false;
  return true;
}

TEST(ServiceStop, EndsTheServiceAndItsChildWithinASecond) {
  struct Case {
    std::string name;
    std::function<void(Supervisor&, const fs::path& next)> stop;
    bool replaced;
  };
  const Case cases[] = {
      {"removed from the plan", [](Supervisor& sup, const fs::path&) { apply_plan(sup, {}); }, false},
      {"replaced (fingerprint change)",
       [](Supervisor& sup, const fs::path& next) { apply_plan(sup, {tree_service("b", next)}); }, true},
      {"stop_all", [](Supervisor& sup, const fs::path&) { stop_all(sup); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    fs::path first = dir.path / "primero.txt", next = dir.path / "segundo.txt";
    WorkerPool pool(2);
    Supervisor sup = make_supervisor(pool.executor());
    apply_plan(sup, {tree_service("a", first)});
    ASSERT_TRUE(mvtest::grows(first));
    ASSERT_TRUE(mvtest::grows(fs::path(first.string() + ".nieto")));

    auto stopped_at = std::chrono::steady_clock::now();
    c.stop(sup, next);
    EXPECT_LT(mvtest::last_growth(first, stopped_at), 1000ms);
    EXPECT_LT(mvtest::last_growth(fs::path(first.string() + ".nieto"), stopped_at), 1000ms);
    if (c.replaced) {
      EXPECT_TRUE(mvtest::grows(next));
      EXPECT_TRUE(mvtest::grows(fs::path(next.string() + ".nieto")));
    }
    stop_all(sup);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!all_stopped(sup) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(all_stopped(sup));
  }
}

TEST(AgentLimit, EndsAHungRunAndItsChildAtTheLimit) {
  test::TempDir dir;
  RuntimeLocations rt;
  rt.panel_python = mvtest::heartbeat_child().string();  // runs as "<it> tools/agente_local.py login"
  rt.dashboard_folder = dir.path;
  rt.data_folder = dir.path / "datos";
  rt.hub_folder = dir.path / "hub";
  WorkerPool pool(2);
  fs::path agent = dir.path / "agente.txt", child = dir.path / "agente.txt.nieto";

  auto begin = std::chrono::steady_clock::now();
  // The call is made here, outside any coroutine: g++ 12 mishandles braced
  // temporaries inside a co_await expression.
  auto work = run_agent(rt, AppConfig{}, "login", nlohmann::json::object(), 5000ms);
  auto pending = boost::asio::co_spawn(
      pool.executor(),
      [work = std::move(work)]() mutable -> boost::asio::awaitable<std::optional<Result<nlohmann::json>>> {
        co_return co_await std::move(work);
      },
      boost::asio::use_future);
  // Both run (starting a process under wine on a loaded machine takes a while).
  EXPECT_TRUE(mvtest::grows(agent, 4500ms));
  EXPECT_TRUE(mvtest::grows(child, 4500ms));
  auto reply = std::move(*pending.get());
  auto answered = std::chrono::steady_clock::now();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), kAgentSlow);
  EXPECT_GE(answered - begin, 5000ms);
  EXPECT_LT(answered - begin, 6500ms);
  // Once answered, neither writes again.
  EXPECT_LT(mvtest::last_growth(agent, answered, 1000ms), 200ms);
  EXPECT_LT(mvtest::last_growth(child, answered, 1000ms), 200ms);
}

}  // namespace
