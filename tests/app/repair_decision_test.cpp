/*
 * Checks the rules by which a run finishes, checks the repository or repeats work after a failure.
 * The outcome of a request is first sorted into passed, may pass when made again, or failed for
 * good; the state of the round built from such results then gives the next step, the error to
 * blame, a suffix for the message and a wait. Reads have a shorter path, from the outcome straight
 * to an optional wait. Time and random bits come in as plain arguments, so each table row has one
 * exact result and no test sleeps.
 */
#include "app/repair_decision.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "util/limits.h"

namespace debpublish {
namespace {

using Next = RepairDecision::Next;
using Kind = SendOutcome::Kind;

// For a publish, no answer or a status of 500 and above counts as passing trouble, while 499 and
// below is final. A refusal for a pool conflict is the exception: it arrives as a 500, yet it is
// final, so the refusal has to be looked at as well as the status.
TEST(RepairDecision, TellsWhichFailedPublishMayPassAgain) {
  const struct {
    // When this is false the step counts as passed. When it is true, even an answer of 200 counts
    // as a failure for good, since the request itself went through and gives no ground for a
    // repeat.
    bool failed;
    SendOutcome outcome;
    StepSeen seen;
  } cases[] = {
      {false, {Kind::Answered, 200}, StepSeen::Passed},
      {true, {Kind::NoAnswer, 0}, StepSeen::FailedMayPass},
      {true, {Kind::ErrorStatus, 500}, StepSeen::FailedMayPass},
      {true, {Kind::ErrorStatus, 503}, StepSeen::FailedMayPass},
      {true, {Kind::ErrorStatus, 500, SendOutcome::Refusal::CouldNotSign}, StepSeen::FailedMayPass},
      {true, {Kind::ErrorStatus, 500, SendOutcome::Refusal::PoolConflict}, StepSeen::FailedForGood},
      {true, {Kind::ErrorStatus, 499}, StepSeen::FailedForGood},
      {true, {Kind::ErrorStatus, 404}, StepSeen::FailedForGood},
      {true, {Kind::NotSent, 0}, StepSeen::FailedForGood},
      {true, {Kind::BadRedirect, 302}, StepSeen::FailedForGood},
      {true, {Kind::BadBody, 200}, StepSeen::FailedForGood},
      {true, {Kind::Answered, 200}, StepSeen::FailedForGood},
  };
  for (const auto& c : cases) {
    // The kind and the status name the failing row; std::to_string takes no scoped enum, hence the
    // cast.
    SCOPED_TRACE(std::to_string(static_cast<int>(c.outcome.kind)) + " " +
                 std::to_string(c.outcome.status));
    EXPECT_EQ(publishSeen(c.failed, c.outcome), c.seen);
  }
}

// Uploads and adds are judged more strictly than publishes: of the error statuses only 502, 503
// and 504 may pass. A 500 is final here although the same status lets a publish be repeated, so
// the two functions can't share one status test. The rows for 501 and 505 pin both edges of the
// range.
TEST(RepairDecision, TellsWhichFailedUploadOrAddMayPassAgain) {
  const struct {
    bool failed;
    SendOutcome outcome;
    StepSeen seen;
  } cases[] = {
      {false, {Kind::Answered, 200}, StepSeen::Passed},
      {true, {Kind::NoAnswer, 0}, StepSeen::FailedMayPass},
      {true, {Kind::ErrorStatus, 502}, StepSeen::FailedMayPass},
      {true, {Kind::ErrorStatus, 503}, StepSeen::FailedMayPass},
      {true, {Kind::ErrorStatus, 504}, StepSeen::FailedMayPass},
      {true, {Kind::ErrorStatus, 500}, StepSeen::FailedForGood},
      {true, {Kind::ErrorStatus, 501}, StepSeen::FailedForGood},
      {true, {Kind::ErrorStatus, 505}, StepSeen::FailedForGood},
      {true, {Kind::ErrorStatus, 401}, StepSeen::FailedForGood},
      {true, {Kind::NotSent, 0}, StepSeen::FailedForGood},
      {true, {Kind::BadRedirect, 302}, StepSeen::FailedForGood},
      {true, {Kind::BadBody, 200}, StepSeen::FailedForGood},
      {true, {Kind::Answered, 200}, StepSeen::FailedForGood},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.outcome.kind)) + " " +
                 std::to_string(c.outcome.status));
    EXPECT_EQ(uploadSeen(c.failed, c.outcome), c.seen);
  }
}

TEST(RepairDecision, TellsARequestThatMetAServerBusyWithAnotherTask) {
  using Refusal = SendOutcome::Refusal;
  // The status alone does not decide: a 409 counts as busy only together with the refusal Busy,
  // and a 409 without it is an ordinary error.
  const struct {
    SendOutcome outcome;
    bool busy;
  } cases[] = {
      {{Kind::ErrorStatus, 409, Refusal::Busy}, true},
      {{Kind::ErrorStatus, 409, Refusal::None}, false},
      {{Kind::ErrorStatus, 500, Refusal::CouldNotSign}, false},
      {{Kind::NoAnswer, 0}, false},
      {{Kind::Answered, 200}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.outcome.status) + " " +
                 std::to_string(static_cast<int>(c.outcome.refusal)));
    EXPECT_EQ(isBusy(c.outcome), c.busy);
  }
}

TEST(RepairDecision, TellsARequestThatMetARestartingServer) {
  // Two things count as a restart: a gateway status from 502 to 504, or no answer with server_gone
  // set. The flag has no weight with other kinds, which the BadBody and NotSent rows show by
  // setting it and still expecting false.
  const struct {
    SendOutcome outcome;
    bool restart;
  } cases[] = {
      {{.kind = Kind::NoAnswer, .status = 0, .server_gone = true},
       true},  // refused, or closed before any answer
      {{Kind::ErrorStatus, 502}, true},
      {{Kind::ErrorStatus, 503}, true},
      {{Kind::ErrorStatus, 504}, true},
      {{.kind = Kind::NoAnswer, .status = 0, .server_gone = false},
       false},  // a time-out, a TLS failure
      {{Kind::ErrorStatus, 500}, false},
      {{Kind::ErrorStatus, 501}, false},
      {{Kind::ErrorStatus, 505}, false},
      {{Kind::ErrorStatus, 404}, false},
      {{.kind = Kind::BadBody, .status = 200, .server_gone = true}, false},
      {{.kind = Kind::NotSent, .status = 0, .server_gone = true}, false},
      {{Kind::Answered, 200}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.outcome.kind)) + " " +
                 std::to_string(c.outcome.status) + " " + std::to_string(c.outcome.server_gone));
    EXPECT_EQ(metRestart(c.outcome), c.restart);
  }
}

// Three conditions must hold together for a read to be repeated: the check is on, the outcome is
// that of a restarting server, and the time already spent failing plus the new wait stays within
// the budget. If one is missing the result is nullopt, and not a wait of zero.
TEST(RepairDecision, RepeatsAReadThatMetARestartOnlyWithTheCheckAndWithinTheBudget) {
  using std::chrono::milliseconds;
  const SendOutcome gone{.kind = Kind::NoAnswer, .status = 0, .server_gone = true};
  const SendOutcome gateway{Kind::ErrorStatus, 502};
  // The edge of the budget is inclusive. With 30,000 ms left, the bits 29,000 give a wait of
  // 30,000 ms, which just fits; with 29,999 ms left the same wait is one millisecond too long.
  // With nothing left even the shortest wait of 1000 ms is refused.
  const struct {
    bool verify;
    SendOutcome outcome;
    // Counts from 1 for the first repeat; it sets how far the wait may grow, so the bits 7000 at
    // the third repeat give 8000 ms.
    int repeat;
    milliseconds failing_for;
    std::uint32_t bits;
    std::optional<milliseconds> wait;
  } cases[] = {
      {true, gone, 1, milliseconds(0), 0, milliseconds(1'000)},
      {true, gateway, 1, milliseconds(0), 1'000, milliseconds(2'000)},
      {true, gateway, 3, milliseconds(60'000), 7'000, milliseconds(8'000)},
      {true, gone, 9, limits::kRepairBudget - milliseconds(30'000), 29'000, milliseconds(30'000)},
      {true, gone, 9, limits::kRepairBudget - milliseconds(29'999), 29'000, std::nullopt},
      {true, gone, 9, limits::kRepairBudget, 0, std::nullopt},
      {false, gone, 1, milliseconds(0), 0, std::nullopt},
      {false, gateway, 1, milliseconds(0), 0, std::nullopt},
      {true,
       {.kind = Kind::NoAnswer, .status = 0, .server_gone = false},
       1,
       milliseconds(0),
       0,
       std::nullopt},
      {true, {Kind::ErrorStatus, 500}, 1, milliseconds(0), 0, std::nullopt},
      {true, {Kind::ErrorStatus, 404}, 1, milliseconds(0), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.verify) + " " + std::to_string(c.outcome.status) + " " +
                 std::to_string(c.repeat) + " " + std::to_string(c.failing_for.count()));
    EXPECT_EQ(readRepeatWait(c.verify, c.outcome, c.repeat, c.failing_for, c.bits), c.wait);
  }
}

// The name of a decision's step, for messages.
const char* nextName(Next next) {
  // There is no default, and RepeatPublish leaves the switch to reach the return below, so that
  // each path returns a name. A new step needs a case of its own, or messages would show it as
  // RepeatPublish.
  switch (next) {
    case Next::Finish:
      return "Finish";
    case Next::Check:
      return "Check";
    case Next::LookAgain:
      return "LookAgain";
    case Next::RepeatFromStart:
      return "RepeatFromStart";
    case Next::RepeatUpload:
      return "RepeatUpload";
    case Next::RepeatPublish:
      break;
  }
  return "RepeatPublish";
}

TEST(RepairDecision, ChecksLooksAgainFinishesOrRepeatsAfterWhatTheRunSaw) {
  using std::chrono::milliseconds;
  using std::chrono::minutes;
  using std::chrono::seconds;
  // Names for the second_look member, which tell in each row whether the check was the first after
  // the publish or the later one.
  constexpr bool kFirst = false, kSecond = true;
  const milliseconds kLook = limits::kSecondLookWait;
  const milliseconds kBudget = limits::kRepairBudget;
  // Both endings carry the closing parenthesis, because they continue a suffix that already gives
  // the attempts and the time, as in " (12 attempts in 5 min". A suffix without such an ending
  // closes itself.
  const std::string kCrowd = "; pipelines publishing to this repository at once)";
  const std::string kSigning =
      "; each time the server could not sign: check PLUGIN_GPG_PASSWORD and the server's signing "
      "key)";
  // These fill the upload member, which stands after failing_for; rows that leave it out describe
  // a round whose upload and add passed.
  constexpr StepSeen kUploadMayPass = StepSeen::FailedMayPass;
  constexpr StepSeen kUploadFailed = StepSeen::FailedForGood;
  using P = StepSeen;
  using C = CheckSeen;
  // Rows fill RoundSeen by position: verify, publish, check, second_look, attempts, failing_for,
  // upload, could_not_sign, public_tree_broken. A member put in between would shift the values of
  // the rows. A suffix is expected only where the budget stops a repeat that was otherwise due; a
  // failure for good has none, even after 3 attempts.
  const struct {
    RoundSeen seen;
    // Added to the shortest wait, so it can decide whether a repeat still fits. After 4 min 40 s,
    // the bits 29000 ask for 30 s and would end at 5 min 10 s, so the run finishes; 18999 ask for
    // 19.999 s and end one millisecond inside the budget. A second look ignores the bits: 77 still
    // gives the fixed wait.
    std::uint32_t random_bits;
    // A finish is written by position, while a repeat names its wait, which comes after the blame
    // and the suffix and leaves both at their defaults.
    RepairDecision decision;
  } cases[] = {
      // Without the check the publish's outcome is the run's.
      {{false, P::Passed, C::NotMade, kFirst, 1, {}}, 0, {Next::Finish, Blame::None}},
      {{false, P::FailedMayPass, C::NotMade, kFirst, 1, {}}, 0, {Next::Finish, Blame::Publish}},
      {{false, P::FailedForGood, C::NotMade, kFirst, 1, {}}, 0, {Next::Finish, Blame::Publish}},
      // With it, every publish but one that failed for good is checked.
      {{true, P::Passed, C::NotMade, kFirst, 1, {}}, 0, {Next::Check}},
      {{true, P::FailedMayPass, C::NotMade, kFirst, 1, {}}, 0, {Next::Check}},
      {{true, P::FailedMayPass, C::NotMade, kFirst, 30, kBudget}, 0, {Next::Check}},
      {{true, P::FailedForGood, C::NotMade, kFirst, 1, {}}, 0, {Next::Finish, Blame::Publish}},
      {{true, P::FailedForGood, C::NotMade, kFirst, 3, seconds(4)},
       0,
       {Next::Finish, Blame::Publish}},
      // A check that failed ends the run; the publish's error wins when it failed too.
      {{true, P::Passed, C::Failed, kFirst, 1, {}}, 0, {Next::Finish, Blame::Check}},
      {{true, P::Passed, C::Failed, kSecond, 1, {}}, 0, {Next::Finish, Blame::Check}},
      {{true, P::FailedMayPass, C::Failed, kFirst, 2, seconds(2)},
       0,
       {Next::Finish, Blame::Publish}},
      // Kept after a publish that passed: a second look after a while, then done.
      {{true, P::Passed, C::Kept, kFirst, 1, {}}, 77, {.next = Next::LookAgain, .wait = kLook}},
      {{true, P::Passed, C::Kept, kFirst, 9, minutes(6)},
       0,
       {.next = Next::LookAgain, .wait = kLook}},
      {{true, P::Passed, C::Kept, kSecond, 1, {}}, 0, {Next::Finish, Blame::None}},
      {{true, P::Passed, C::Kept, kSecond, 9, minutes(6)}, 0, {Next::Finish, Blame::None}},
      // Lost, at either look: from the start, whatever the publish did, after the backoff.
      {{true, P::Passed, C::Lost, kFirst, 1, {}},
       0,
       {.next = Next::RepeatFromStart, .wait = milliseconds(1000)}},
      {{true, P::Passed, C::Lost, kSecond, 1, {}},
       1000,
       {.next = Next::RepeatFromStart, .wait = milliseconds(2000)}},
      {{true, P::FailedMayPass, C::Lost, kFirst, 3, seconds(5)},
       7000,
       {.next = Next::RepeatFromStart, .wait = milliseconds(8000)}},
      // Kept, but the publish failed in a way that may pass: the publish alone.
      {{true, P::FailedMayPass, C::Kept, kFirst, 1, {}},
       1,
       {.next = Next::RepeatPublish, .wait = milliseconds(1001)}},
      {{true, P::FailedMayPass, C::Kept, kFirst, 2, seconds(3)},
       3000,
       {.next = Next::RepeatPublish, .wait = milliseconds(4000)}},
      // A repeat that begins just within the budget is made; one that would begin past it is not,
      // and the run ends with its attempts and the time since the first failure.
      {{true, P::FailedMayPass, C::Kept, kFirst, 9, kBudget - seconds(1)},
       0,
       {.next = Next::RepeatPublish, .wait = milliseconds(1000)}},
      {{true, P::FailedMayPass, C::Kept, kFirst, 9, kBudget - seconds(1)},
       1,
       {Next::Finish, Blame::Publish, " (9 attempts in 4 min 59 s)"}},
      {{true, P::FailedMayPass, C::Kept, kFirst, 14, kBudget},
       0,
       {Next::Finish, Blame::Publish, " (14 attempts in 5 min)"}},
      {{true, P::Passed, C::Lost, kFirst, 12, minutes(4) + seconds(40)},
       29000,
       {Next::Finish, Blame::Check, " (12 attempts in 4 min 40 s" + kCrowd}},
      {{true, P::Passed, C::Lost, kFirst, 12, minutes(4) + seconds(40)},
       18999,
       {.next = Next::RepeatFromStart, .wait = milliseconds(19999)}},
      {{true, P::Passed, C::Lost, kSecond, 10, kBudget + milliseconds(1)},
       0,
       {Next::Finish, Blame::Check, " (10 attempts in 5 min" + kCrowd}},
      {{true, P::FailedMayPass, C::Lost, kFirst, 11, minutes(7)},
       0,
       {Next::Finish, Blame::Check, " (11 attempts in 7 min" + kCrowd}},
      // When every round was a publish that the server could not sign, the run says what that
      // most likely means; not when one round failed otherwise, nor for a lost package.
      {{true, P::FailedMayPass, C::Kept, kFirst, 22, minutes(4) + seconds(46), P::Passed, 22},
       29000,
       {Next::Finish, Blame::Publish, " (22 attempts in 4 min 46 s" + kSigning}},
      {{true, P::FailedMayPass, C::Kept, kFirst, 22, minutes(4) + seconds(46), P::Passed, 21},
       29000,
       {Next::Finish, Blame::Publish, " (22 attempts in 4 min 46 s)"}},
      {{true, P::FailedMayPass, C::Kept, kFirst, 5, seconds(20), P::Passed, 5},
       0,
       {.next = Next::RepeatPublish, .wait = milliseconds(1000)}},
      {{true, P::FailedMayPass, C::Lost, kFirst, 12, minutes(5), P::Passed, 12},
       0,
       {Next::Finish, Blame::Check, " (12 attempts in 5 min" + kCrowd}},
      {{false, P::FailedMayPass, C::NotMade, kFirst, 1, {}, P::Passed, 1},
       0,
       {Next::Finish, Blame::Publish}},
      // A failed upload or add: repeated from the start when it may pass, within the budget,
      // with the check on; otherwise its error ends the run. The publish and the check were not
      // made.
      {{false, P::Passed, C::NotMade, kFirst, 1, {}, kUploadMayPass},
       0,
       {Next::Finish, Blame::Upload}},
      {{false, P::Passed, C::NotMade, kFirst, 1, {}, kUploadFailed},
       0,
       {Next::Finish, Blame::Upload}},
      {{true, P::Passed, C::NotMade, kFirst, 1, {}, kUploadFailed},
       0,
       {Next::Finish, Blame::Upload}},
      {{true, P::Passed, C::NotMade, kFirst, 4, seconds(9), kUploadFailed},
       0,
       {Next::Finish, Blame::Upload}},
      {{true, P::Passed, C::NotMade, kFirst, 1, {}, kUploadMayPass},
       0,
       {.next = Next::RepeatUpload, .wait = milliseconds(1000)}},
      {{true, P::Passed, C::NotMade, kFirst, 3, seconds(5), kUploadMayPass},
       7000,
       {.next = Next::RepeatUpload, .wait = milliseconds(8000)}},
      {{true, P::Passed, C::NotMade, kFirst, 9, kBudget - seconds(1), kUploadMayPass},
       0,
       {.next = Next::RepeatUpload, .wait = milliseconds(1000)}},
      {{true, P::Passed, C::NotMade, kFirst, 9, kBudget - seconds(1), kUploadMayPass},
       1,
       {Next::Finish, Blame::Upload, " (9 attempts in 4 min 59 s)"}},
      {{true, P::Passed, C::NotMade, kFirst, 9, kBudget - seconds(1), kUploadMayPass, 8},
       1,
       {Next::Finish, Blame::Upload, " (9 attempts in 4 min 59 s)"}},
      // The public tree's chain broke after a publish that passed: the publish alone, within the
      // budget, and no word of other pipelines when it is spent.
      {{true, P::Passed, C::Lost, kSecond, 1, {}, P::Passed, 0, true},
       0,
       {.next = Next::RepeatPublish, .wait = milliseconds(1000)}},
      {{true, P::Passed, C::Lost, kSecond, 3, seconds(5), P::Passed, 0, true},
       7000,
       {.next = Next::RepeatPublish, .wait = milliseconds(8000)}},
      {{true, P::Passed, C::Lost, kSecond, 12, minutes(4) + seconds(40), P::Passed, 0, true},
       29000,
       {Next::Finish, Blame::Check, " (12 attempts in 4 min 40 s)"}},
  };
  for (const auto& c : cases) {
    const RoundSeen& s = c.seen;
    // Most rows differ in one or two values only, so the trace spells out the whole round and the
    // bits.
    SCOPED_TRACE(std::to_string(s.verify) + " publish " +
                 std::to_string(static_cast<int>(s.publish)) + " check " +
                 std::to_string(static_cast<int>(s.check)) + (s.second_look ? " second" : "") +
                 " attempts " + std::to_string(s.attempts) + " failing for " +
                 std::to_string(s.failing_for.count()) + " ms, upload " +
                 std::to_string(static_cast<int>(s.upload)) + ", unsigned " +
                 std::to_string(s.could_not_sign) + (s.public_tree_broken ? ", tree broken" : "") +
                 ", bits " + std::to_string(c.random_bits));
    const RepairDecision decision = decideRepair(s, c.random_bits);
    // Comparing names instead of enum values makes a mismatch readable; EXPECT_STREQ compares the
    // characters, not the pointers.
    EXPECT_STREQ(nextName(decision.next), nextName(c.decision.next));
    EXPECT_EQ(static_cast<int>(decision.blame), static_cast<int>(c.decision.blame));
    // The time in a suffix is cut to whole units: a budget of 5 minutes and 1 ms reads "5 min".
    EXPECT_EQ(decision.suffix, c.decision.suffix);
    // Compared for finishing rows too, so a decision to finish must leave the wait at its default
    // and not keep the one that was too long.
    EXPECT_EQ(decision.wait, c.decision.wait);
  }
}

// The upper end doubles with each repeat, 2, 4, 8 and 16 s, and is held at 30 s from the fifth on;
// the lower end stays at 1 s. The wait is 1000 ms plus the bits modulo the number of milliseconds
// in that range, both ends included: the first repeat has 1001 values, so the bits 1001 wrap round
// to 1000 ms.
TEST(RepairDecision, WaitsWithAFullJitterBackoffFromOneToThirtySeconds) {
  const struct {
    // The row of 1,000,000 repeats shows that the doubling is capped and does not overflow. With
    // the largest bits, 4,294,967,295 modulo 29,001 is 6198, which gives 7198 ms.
    int repeat;
    std::uint32_t bits;
    long ms;
  } cases[] = {
      {1, 0, 1'000},       {1, 1'000, 2'000},    {1, 1'001, 1'000},
      {2, 3'000, 4'000},   {2, 3'001, 1'000},    {3, 7'000, 8'000},
      {4, 15'000, 16'000}, {4, 15'001, 1'000},   {5, 29'000, 30'000},
      {5, 29'001, 1'000},  {40, 29'000, 30'000}, {1'000'000, 4'294'967'295u, 7'198},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.repeat) + " " + std::to_string(c.bits));
    EXPECT_EQ(repairDelay(c.repeat, c.bits), std::chrono::milliseconds(c.ms));
  }
}

// The same scheme on a shorter scale: from 200 ms up to 400, 800, 1600 and 3200 ms, then held at
// 5000 ms.
TEST(RepairDecision, WaitsForABusyServerWithAFullJitterBackoffFromAFifthOfASecondToFiveSeconds) {
  const struct {
    // At the fifth repeat the range has 4801 values, so the bits 4800 reach 5000 ms and 4801 fall
    // back to 200 ms. For the largest bits the remainder is 2297, hence 2497 ms.
    int repeat;
    std::uint32_t bits;
    long ms;
  } cases[] = {
      {1, 0, 200},        {1, 200, 400},
      {1, 201, 200},      {2, 600, 800},
      {2, 601, 200},      {4, 3'000, 3'200},
      {5, 4'800, 5'000},  {5, 4'801, 200},
      {40, 4'800, 5'000}, {1'000'000, 4'294'967'295u, 2'497},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.repeat) + " " + std::to_string(c.bits));
    EXPECT_EQ(busyDelay(c.repeat, c.bits), std::chrono::milliseconds(c.ms));
  }
}

}  // namespace
}  // namespace debpublish
