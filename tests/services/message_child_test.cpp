// The JSON-lines child link with shell children that misbehave (the well-behaved
// child is checked on both systems, in tests/portable).
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/runtime/line_splitter.hpp"
#include "core/runtime/message_child.hpp"
#include "helpers.hpp"

using namespace mv;
using namespace std::chrono_literals;
using mvtest::eventually;
using nlohmann::json;

namespace {

// What the hooks saw, in order; the end as {"ended": why}.
struct Seen {
  std::mutex mutex;
  std::vector<json> events;
  void add(json e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  std::vector<json> copy() {
    std::lock_guard lock(mutex);
    return events;
  }
  bool ended() {
    auto all = copy();
    return !all.empty() && all.back().contains("ended");
  }
};

std::shared_ptr<MessageChild> start(WorkerPool& pool, Seen& seen, std::vector<std::string> command) {
  platform::SpawnOptions options;
  options.program = command.front();
  options.args.assign(command.begin() + 1, command.end());
  MessageChildHooks hooks;
  hooks.on_message = [&seen](json m) { seen.add(std::move(m)); };
  hooks.on_ended = [&seen](std::string why) { seen.add({{"ended", why}}); };
  auto child = start_message_child(pool.executor(), options, std::move(hooks));
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error());
  return child.ok() ? child.value() : nullptr;
}

TEST(MessageChild, LinesThatAreNoMessageAreSkippedAndAnExitCodeIsReported) {
  WorkerPool pool(2);
  Seen seen;
  auto child = start(pool, seen, {"/bin/sh", "-c", R"(printf 'no es json\n[1,2]\n{"a":1}\n'; exit 3)"});
  ASSERT_TRUE(child);
  ASSERT_TRUE(eventually([&] { return seen.ended(); }));
  EXPECT_EQ(seen.copy(), (std::vector<json>{{{"a", 1}}, {{"ended", "terminó con el código 3"}}}));
  send_message(child, {{"op", "nadie escucha"}});  // dropped, harmless
}

// A line longer than any message is dropped whole: what comes after the limit on
// that same line (here an object behind a run of blanks) is not a message.
TEST(MessageChild, ALineLongerThanTheLimitIsDroppedUpToItsEnd) {
  WorkerPool pool(2);
  Seen seen;
  const std::string blanks = std::to_string(kMaxMessageLine + 4096);
  auto child = start(pool, seen,
                     {"/bin/sh", "-c",
                      "head -c " + blanks + R"( /dev/zero | tr '\0' ' '; )" + R"(printf '{"forged":1}\n{"a":1}\n')"});
  ASSERT_TRUE(child);
  ASSERT_TRUE(eventually([&] { return seen.ended(); }, 20s));
  EXPECT_EQ(seen.copy(), (std::vector<json>{{{"a", 1}}, {{"ended", ""}}}));
}

// Both ends of the link cut lines alike, whatever the chunks the pipe delivers.
TEST(MessageLineSplitter, LinesAcrossChunksAndLinesOverTheLimit) {
  struct Case {
    std::string what;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::size_t dropped;
  };
  const std::vector<Case> cases = {
      {"whole lines in one chunk", {"ab\ncd\n"}, {"ab", "cd"}, 0},
      {"a line across chunks", {"a", "b", "c\nd", "\n"}, {"abc", "d"}, 0},
      {"an unfinished line waits", {"abc"}, {}, 0},
      {"exactly the limit", {"12345678\n"}, {"12345678"}, 0},
      {"one over the limit, in one chunk", {"123456789\nok\n"}, {"ok"}, 1},
      {"over the limit across chunks, tail after it", {"12345", "6789{\"x\":1}", "{}\nok\n"}, {"ok"}, 1},
      {"the newline of a dropped line in a later chunk", {"123456789", "\n", "ok\n"}, {"ok"}, 1},
      {"two long lines", {"123456789\n123456789\nok\n"}, {"ok"}, 2},
      {"empty lines pass", {"\n\n"}, {"", ""}, 0},
  };
  for (const Case& c : cases) {
    MessageLineSplitter lines{8};
    std::vector<std::string> seen;
    std::size_t dropped = 0;
    for (const std::string& chunk : c.chunks)
      dropped += split_message_lines(lines, chunk, [&](std::string_view line) { seen.emplace_back(line); });
    EXPECT_EQ(seen, c.lines) << c.what;
    EXPECT_EQ(dropped, c.dropped) << c.what;
  }
}

TEST(MessageChild, AChildThatIgnoresTheEndIsKilledWithItsWholeTreeAfterTheGrace) {
  WorkerPool pool(2);
  Seen seen;
  auto child = start(pool, seen, {"/bin/sh", "-c", R"(exec </dev/null; sleep 60 & echo "{\"pid\":$!}"; wait)"});
  ASSERT_TRUE(child);
  ASSERT_TRUE(eventually([&] { return !seen.copy().empty(); }));
  const long grandchild = seen.copy().front().value("pid", 0L);
  ASSERT_TRUE(mvtest::process_alive(grandchild));
  end_message_child(child, 200ms);
  ASSERT_TRUE(eventually([&] { return seen.ended(); }));
  const std::string why = seen.copy().back()["ended"];
  EXPECT_EQ(why, "terminó con el código -9");
  EXPECT_TRUE(eventually([&] { return !mvtest::process_alive(grandchild); }));
}

// A window put away gets a long grace to keep its cookies; a quit that follows
// cannot wait that long.
TEST(MessageChild, ASecondEndWithAShorterGraceKillsSooner) {
  WorkerPool pool(2);
  Seen seen;
  auto child = start(pool, seen, {"/bin/sh", "-c", R"(exec </dev/null; echo '{"up":1}'; sleep 60)"});
  ASSERT_TRUE(child);
  ASSERT_TRUE(eventually([&] { return !seen.copy().empty(); }));
  end_message_child(child, 60s);
  end_message_child(child, 100ms);
  end_message_child(child, 30s);  // a later, longer one changes nothing
  ASSERT_TRUE(eventually([&] { return seen.ended(); }, 5s)) << "still waiting for the first, longer grace";
  EXPECT_EQ(seen.copy().back()["ended"], "terminó con el código -9");
}

}  // namespace
