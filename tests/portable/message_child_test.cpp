// The JSON-lines link to a child, on Linux and under wine alike: the child
// takes its standard streams for messages (what it prints on standard output
// afterwards must not reach them), messages go and come whole and in order,
// even far larger than a pipe holds, and closing its input ends it.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/runtime/message_child.hpp"
#include "portable_support.hpp"

using namespace mv;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

TEST(MessageChild, MessagesGoAndComeInOrderAndClosingTheInputEndsTheChild) {
  WorkerPool pool(2);
  std::mutex mutex;
  std::vector<json> seen;  // the end as {"ended": why}
  auto copy = [&] {
    std::lock_guard lock(mutex);
    return seen;
  };
  platform::SpawnOptions options;
  options.program = mvtest::heartbeat_child().string();
  options.args = {"eco"};
  MessageChildHooks hooks;
  hooks.on_message = [&](json m) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(m));
  };
  hooks.on_ended = [&](std::string why) {
    std::lock_guard lock(mutex);
    seen.push_back({{"ended", why}});
  };
  auto child = start_message_child(pool.executor(), options, std::move(hooks));
  ASSERT_TRUE(child.ok()) << child.error();

  const std::vector<json> sent = {{{"op", "uno"}},
                                  {{"op", "grande"}, {"payload", std::string(300 * 1024, 'x')}},
                                  {{"op", "tres"}, {"texto", "ñandú \"citado\"\nen dos líneas"}}};
  for (const json& m : sent) send_message(child.value(), m);
  end_message_child(child.value(), 10s);
  send_message(child.value(), {{"op", "tarde"}});  // after the end was asked for: never written
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until && (copy().empty() || !copy().back().contains("ended")))
    std::this_thread::sleep_for(10ms);

  std::vector<json> expected = sent;
  expected.push_back({{"ended", ""}});
  EXPECT_EQ(copy(), expected);
  EXPECT_TRUE(message_child_ended(*child.value()));
}

}  // namespace
