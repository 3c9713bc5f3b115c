#include "app/repair_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/publish_rounds.h"
#include "util/limits.h"

namespace debpublish {
namespace {

using std::chrono::milliseconds;
using Next = RepairDecision::Next;

// The repeats of a run's reads and its rounds on one clock that moves with their waits and by
// the test's hand, with random bits of zero: each first wait is kShortestRepairWait.
class SharedBudget : public ::testing::Test {
 protected:
  RepairClock clock() {
    return {.random = [] { return 0u; },
            .wait = [this](milliseconds wait) { now_ += wait; },
            .now = [this] { return std::chrono::steady_clock::time_point() + now_; },
            .decided = [this](const RoundSeen& seen,
                              const RepairDecision&) { round_failing_for_ = seen.failing_for; }};
  }
  // A read that found no server there, and whether it is made again.
  bool readMeetsRestart() {
    return repeat_(SendOutcome{.kind = SendOutcome::Kind::NoAnswer, .server_gone = true}, 1);
  }
  // A round whose upload met a 503, and what the run does next.
  RepairDecision roundFails() {
    RoundSeen seen{.verify = true,
                   .publish = StepSeen::Passed,
                   .check = CheckSeen::NotMade,
                   .second_look = false,
                   .attempts = 1,
                   .failing_for = {},
                   .upload = StepSeen::FailedMayPass};
    return decideRound(repair_clock_, first_failure_, seen);
  }
  void setTime(milliseconds since_start) { now_ = since_start; }

  milliseconds now_{0};
  milliseconds round_failing_for_{-1};
  std::vector<std::string> notes_;
  FirstFailure first_failure_;
  RepairClock repair_clock_ = clock();
  ReadRepeat repeat_ = readRepeat(/*verify=*/true, repair_clock_, first_failure_,
                                  [this](std::string_view note) { notes_.emplace_back(note); });
};

constexpr std::string_view kReadNote =
    "the server is restarting (no server answered): the read is made again in 1 second";

TEST_F(SharedBudget, ARoundAfterARepeatedReadRepeatsOnlyWithinTheBudgetFromTheRead) {
  const milliseconds t0{5'000};
  const struct {
    milliseconds round_at;  // after t0
    Next next;
    std::string suffix;
  } cases[] = {
      {milliseconds(20'000), Next::RepeatUpload, ""},
      {limits::kRepairBudget - limits::kShortestRepairWait, Next::RepeatUpload, ""},
      {limits::kRepairBudget - limits::kShortestRepairWait + milliseconds(1), Next::Finish,
       " (1 attempt in 4 min 59 s)"},
      {limits::kRepairBudget + std::chrono::minutes(1), Next::Finish, " (1 attempt in 6 min)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.round_at.count());
    first_failure_ = {};
    notes_.clear();
    setTime(t0);
    ASSERT_TRUE(readMeetsRestart());
    EXPECT_EQ(notes_, std::vector<std::string>{std::string(kReadNote)});
    setTime(t0 + c.round_at);
    const RepairDecision decision = roundFails();
    EXPECT_EQ(round_failing_for_, c.round_at);
    EXPECT_EQ(decision.next, c.next);
    EXPECT_EQ(decision.suffix, c.suffix);
    if (c.next == Next::Finish) {
      EXPECT_EQ(decision.blame, Blame::Upload);
    } else {
      EXPECT_EQ(decision.wait, limits::kShortestRepairWait);
    }
  }
}

TEST_F(SharedBudget, AReadAfterAFailedRoundRepeatsOnlyWithinTheBudgetFromTheRound) {
  const milliseconds t0{5'000};
  const struct {
    milliseconds read_at;  // after t0
    bool repeated;
  } cases[] = {
      {milliseconds(20'000), true},
      {limits::kRepairBudget - limits::kShortestRepairWait, true},
      {limits::kRepairBudget - limits::kShortestRepairWait + milliseconds(1), false},
      {limits::kRepairBudget + std::chrono::minutes(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read_at.count());
    first_failure_ = {};
    notes_.clear();
    setTime(t0);
    ASSERT_EQ(roundFails().next, Next::RepeatUpload);
    setTime(t0 + c.read_at);
    EXPECT_EQ(readMeetsRestart(), c.repeated);
    EXPECT_EQ(notes_, c.repeated ? std::vector<std::string>{std::string(kReadNote)}
                                 : std::vector<std::string>{});
    EXPECT_EQ(now_, t0 + c.read_at + (c.repeated ? limits::kShortestRepairWait : milliseconds(0)));
  }
}

TEST_F(SharedBudget, TheFirstFailureIsTheEarliestOfEitherKind) {
  // A read repeated at t0 and a round at t1 count from t0; a later read that met a restart
  // counts from t0 too, not from the round.
  setTime(milliseconds(1'000));
  ASSERT_TRUE(readMeetsRestart());
  setTime(milliseconds(61'000));
  EXPECT_EQ(roundFails().next, Next::RepeatUpload);
  EXPECT_EQ(round_failing_for_, milliseconds(60'000));
  setTime(milliseconds(1'000) + limits::kRepairBudget - limits::kShortestRepairWait +
          milliseconds(1));
  EXPECT_FALSE(readMeetsRestart());
}

}  // namespace
}  // namespace debpublish
