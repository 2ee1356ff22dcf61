// One app per user (shell/common/instance_claim.hpp): the decisions both
// desktops take around their own lock and channel, against stand-ins.
#include <gtest/gtest.h>

#include <atomic>

#include "shell/common/instance_claim.hpp"

using namespace mv;
using namespace mv::shell;
using namespace std::chrono_literals;

namespace {

// Runs claim_instance_with against scripted steps in place of a real lock, channel and holder
// process. A test sets free, holder_stopped and answers, makes the claim, then reads from listened
// and attempts which steps were taken. The step lambdas capture this, so a Steps must stay where
// it was built. A test that lets the claim reach hand_over has to fill answers first or replace
// that step.
struct Steps {
  bool free = false;
  int listened = 0;
  int attempts = 0;
  bool holder_stopped = false;
  std::vector<HandOver> answers;  // what each attempt at the one place gets; the last repeats
  ClaimSteps steps;
  Steps() {
    // Kept short, because a test whose holder never answers has to sit out the whole patience.
    steps.patience = 300ms;
    steps.pause = 10ms;
    steps.try_lock = [this]() -> Result<bool> { return free; };
    steps.listen = [this]() -> Status {
      ++listened;
      return {};
    };
    steps.holder = [] { return std::int64_t{4242}; };
    steps.stopped = [this](std::int64_t pid) { return pid == 4242 && holder_stopped; };
    steps.hand_over.push_back([this](std::int64_t) {
      // The count goes up after it is read, so three answers are given at indexes 0, 1 and 2, and
      // index 2 again from the fourth attempt on.
      const std::size_t i = std::min<std::size_t>(attempts++, answers.size() - 1);
      return answers[i];
    });
  }
};

TEST(InstanceClaim, AFreeLockMakesTheFirstInstanceWhichListens) {
  Steps s;
  s.free = true;
  auto r = claim_instance_with(s.steps);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value(), Claimed::first);
  EXPECT_EQ(s.listened, 1);
  EXPECT_EQ(s.attempts, 0);
}

TEST(InstanceClaim, AHolderThatAnswersTakesTheLaunch) {
  Steps s;
  // Neither nobody nor no_answer ends the claim while patience lasts; only the third attempt,
  // done, settles it.
  s.answers = {HandOver::nobody, HandOver::no_answer, HandOver::done};
  auto r = claim_instance_with(s.steps);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value(), Claimed::handed_over);
  EXPECT_EQ(s.attempts, 3) << "a holder still starting is waited for";
  EXPECT_EQ(s.listened, 0);
}

TEST(InstanceClaim, AHolderThatNeverAnswersIsReportedNotTakenForAHandOver) {
  Steps s;
  s.answers = {HandOver::no_answer};
  auto r = claim_instance_with(s.steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), holder_not_answering(4242, false));
  // rfind from position 0 can match only at the very start, so this asks whether the message
  // begins with the text, whatever follows it.
  EXPECT_EQ(r.error().rfind("otra copia de MV Cuentra está abierta pero no responde: cerrala", 0), 0u);
}

TEST(InstanceClaim, AStoppedHolderIsReportedAtOnce) {
  Steps s;
  s.holder_stopped = true;
  s.answers = {HandOver::no_answer};
  auto r = claim_instance_with(s.steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("otra copia de MV Cuentra (proceso 4242) está detenida: cerrala", 0), 0u);
  // The stopped check comes before any attempt, so no patience is spent on a process that cannot
  // answer.
  EXPECT_EQ(s.attempts, 0);
}

TEST(InstanceClaim, AHolderThatEndsMeanwhileLeavesTheLockToThisLaunch) {
  Steps s;
  s.answers = {HandOver::nobody};
  // Attempts 1 and 2 leave the lock held and the third frees it, so the claim succeeds only if
  // try_lock is asked again after a failed hand-over.
  s.steps.hand_over.back() = [&s](std::int64_t) {
    s.free = ++s.attempts >= 3;  // it ended: the lock is free at the next look
    return HandOver::nobody;
  };
  auto r = claim_instance_with(s.steps);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value(), Claimed::first);
  EXPECT_EQ(s.listened, 1);
}

TEST(InstanceClaim, ALockOrListenErrorEndsTheClaim) {
  Steps s;
  s.steps.try_lock = []() -> Result<bool> { return fail("sin bloqueo"); };
  EXPECT_EQ(claim_instance_with(s.steps).error(), "sin bloqueo");
  Steps t;
  t.free = true;
  t.steps.listen = []() -> Status { return fail("no se pudo escuchar"); };
  EXPECT_EQ(claim_instance_with(t.steps).error(), "no se pudo escuchar");
}

}  // namespace
