#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "client/repo_client.h"

namespace debpublish {

// How the publish of a round ended.
enum class PublishSeen {
  Passed,
  // The server failed in itself (a status of 500 or above), or the exchange broke before any
  // answer: the same publish may pass when made again.
  FailedMayPass,
  FailedForGood,  // any other failure
};

// What the check of the packages that the add named found; NotMade before it was made.
enum class CheckSeen { NotMade, Kept, Lost, Failed };

// What a run has seen when it decides its next step.
struct RoundSeen {
  bool verify;  // PLUGIN_VERIFY: the run checks and repairs
  PublishSeen publish;
  CheckSeen check;
  bool second_look;  // `check` is the look made a while after a check that found every package
  int attempts;      // publishes made so far, this one included
  // Since the run's first failed publish or lost package; zero while there was none.
  std::chrono::milliseconds failing_for;
};

// Whose error a finished run returns.
enum class Blame { None, Publish, Check };

// What a run does after what it saw.
struct RepairDecision {
  enum class Next {
    Finish,           // end the run with the error of `blame` (none: success) and `suffix`
    Check,            // check the packages that the add named, then decide again
    LookAgain,        // wait, then check the packages once more, then decide again
    RepeatFromStart,  // wait, then upload, add, publish and check again
    RepeatPublish,    // wait, then publish and check again
  };
  Next next;
  Blame blame = Blame::None;
  std::string suffix{};
  std::chrono::milliseconds wait{0};  // before the next step
};

// How a publish that failed with `outcome` ended, for decideRepair.
PublishSeen publishSeen(bool failed, const SendOutcome& outcome);

// The repair policy. Without the check the run finishes with the publish's error. With it, a
// publish that failed for good finishes the run with its error, and any other publish is
// followed by the check. A failed check finishes the run with the check's error, or the
// publish's when that failed too. A check that found every package after a publish that passed
// is followed, after limits::kSecondLookWait, by a second look; when that finds every package
// too, the run succeeds.
//
// A lost package (at either look) repeats the run from the start; a publish that may pass again
// is repeated alone. Before a repeat the run waits repairDelay(attempts, random_bits). A repeat
// that would begin more than limits::kRepairBudget after the first failure is not made: the run
// finishes with the check's error and " (N attempts in T; pipelines publishing to this
// repository at once)" for a lost package, or the publish's error and " (N attempts in T)", with
// N = attempts and T = failing_for (elapsedText).
RepairDecision decideRepair(const RoundSeen& seen, std::uint32_t random_bits);

// The wait before the `repeat`-th repeat (from 1) that `random_bits` pick, with full jitter: from
// limits::kShortestRepairWait to the smaller of kLongestRepairWait and kShortestRepairWait doubled
// `repeat` times, in whole milliseconds.
std::chrono::milliseconds repairDelay(int repeat, std::uint32_t random_bits);

}  // namespace debpublish
