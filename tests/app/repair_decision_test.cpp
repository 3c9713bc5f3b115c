#include "app/repair_decision.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "util/limits.h"

namespace debpublish {
namespace {

using Next = RepairDecision::Next;
using Kind = SendOutcome::Kind;

TEST(RepairDecision, TellsWhichFailedPublishMayPassAgain) {
  const struct {
    bool failed;
    SendOutcome outcome;
    PublishSeen seen;
  } cases[] = {
      {false, {Kind::Answered, 200}, PublishSeen::Passed},
      {true, {Kind::NoAnswer, 0}, PublishSeen::FailedMayPass},
      {true, {Kind::ErrorStatus, 500}, PublishSeen::FailedMayPass},
      {true, {Kind::ErrorStatus, 503}, PublishSeen::FailedMayPass},
      {true, {Kind::ErrorStatus, 499}, PublishSeen::FailedForGood},
      {true, {Kind::ErrorStatus, 404}, PublishSeen::FailedForGood},
      {true, {Kind::NotSent, 0}, PublishSeen::FailedForGood},
      {true, {Kind::BadRedirect, 302}, PublishSeen::FailedForGood},
      {true, {Kind::BadBody, 200}, PublishSeen::FailedForGood},
      {true, {Kind::Answered, 200}, PublishSeen::FailedForGood},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.outcome.kind)) + " " +
                 std::to_string(c.outcome.status));
    EXPECT_EQ(publishSeen(c.failed, c.outcome), c.seen);
  }
}

TEST(RepairDecision, ChecksFinishesOrRepeatsAfterWhatARoundSaw) {
  constexpr int kLast = limits::kPublishRounds;
  const std::string lost_suffix =
      " (" + std::to_string(kLast) + " attempts; pipelines publishing to this repository at once)";
  const std::string failed_suffix = " (" + std::to_string(kLast) + " attempts)";
  using P = PublishSeen;
  using C = CheckSeen;
  const struct {
    RoundSeen seen;
    RepairDecision decision;
  } cases[] = {
      // Without the check the publish's outcome is the run's.
      {{false, P::Passed, C::NotMade, 1}, {Next::Finish, Blame::None}},
      {{false, P::FailedMayPass, C::NotMade, 1}, {Next::Finish, Blame::Publish}},
      {{false, P::FailedForGood, C::NotMade, 1}, {Next::Finish, Blame::Publish}},
      // With it, every publish but one that failed for good is checked.
      {{true, P::Passed, C::NotMade, 1}, {Next::Check}},
      {{true, P::FailedMayPass, C::NotMade, 1}, {Next::Check}},
      {{true, P::FailedMayPass, C::NotMade, kLast}, {Next::Check}},
      {{true, P::FailedForGood, C::NotMade, 1}, {Next::Finish, Blame::Publish}},
      // A check that failed ends the run; the publish's error wins when it failed too.
      {{true, P::Passed, C::Failed, 1}, {Next::Finish, Blame::Check}},
      {{true, P::FailedMayPass, C::Failed, 2}, {Next::Finish, Blame::Publish}},
      // Kept after a publish that passed: done, in any round.
      {{true, P::Passed, C::Kept, 1}, {Next::Finish, Blame::None}},
      {{true, P::Passed, C::Kept, kLast}, {Next::Finish, Blame::None}},
      // Lost: from the start, whatever the publish did.
      {{true, P::Passed, C::Lost, 1}, {Next::RepeatFromStart}},
      {{true, P::FailedMayPass, C::Lost, kLast - 1}, {Next::RepeatFromStart}},
      // Kept, but the publish failed in a way that may pass: the publish alone.
      {{true, P::FailedMayPass, C::Kept, 1}, {Next::RepeatPublish}},
      {{true, P::FailedMayPass, C::Kept, kLast - 1}, {Next::RepeatPublish}},
      // The last round ends with what it saw.
      {{true, P::Passed, C::Lost, kLast}, {Next::Finish, Blame::Check, lost_suffix}},
      {{true, P::FailedMayPass, C::Lost, kLast}, {Next::Finish, Blame::Check, lost_suffix}},
      {{true, P::FailedMayPass, C::Kept, kLast}, {Next::Finish, Blame::Publish, failed_suffix}},
  };
  for (const auto& c : cases) {
    const RoundSeen& s = c.seen;
    SCOPED_TRACE(std::to_string(s.verify) + " publish " +
                 std::to_string(static_cast<int>(s.publish)) + " check " +
                 std::to_string(static_cast<int>(s.check)) + " round " + std::to_string(s.round));
    const RepairDecision decision = decideRepair(s);
    EXPECT_EQ(static_cast<int>(decision.next), static_cast<int>(c.decision.next));
    EXPECT_EQ(static_cast<int>(decision.blame), static_cast<int>(c.decision.blame));
    EXPECT_EQ(decision.suffix, c.decision.suffix);
  }
}

TEST(RepairDecision, WaitsFromOneToFiveSeconds) {
  const std::pair<std::uint32_t, long> cases[] = {
      {0, 1'000}, {1, 1'001}, {4'000, 5'000}, {4'001, 1'000}, {4'294'967'295u, 2'822},
  };
  for (const auto& [bits, ms] : cases) {
    SCOPED_TRACE(bits);
    EXPECT_EQ(repairDelay(bits), std::chrono::milliseconds(ms));
  }
}

}  // namespace
}  // namespace debpublish
