#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "client/send_outcome.h"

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

// What one round of a run saw, counted from 1.
struct RoundSeen {
  bool verify;  // PLUGIN_VERIFY: the run checks and repairs
  PublishSeen publish;
  CheckSeen check;
  int round;
};

// Whose error a finished run returns.
enum class Blame { None, Publish, Check };

// What a run does after what it saw.
struct RepairDecision {
  enum class Next {
    Finish,           // end the run with the error of `blame` (none: success) and `suffix`
    Check,            // check the packages that the add named, then decide again
    RepeatFromStart,  // wait, then upload, add, publish and check again
    RepeatPublish,    // wait, then publish and check again
  };
  Next next;
  Blame blame = Blame::None;
  std::string suffix{};
};

// How a publish that failed with `outcome` ended, for decideRepair.
PublishSeen publishSeen(bool failed, const SendOutcome& outcome);

// The repair policy. Without the check the run finishes with the publish's error. With it, a
// publish that failed for good finishes the run with its error, and any other publish is
// followed by the check. A failed check finishes the run with the check's error, or the
// publish's when that failed too. A check that found every package after a publish that passed
// finishes the run with success. A lost package repeats the run from the start; a publish that
// may pass again is repeated alone. Round limits::kPublishRounds is the last: then a lost package
// finishes with the check's error and " (N attempts; pipelines publishing to this repository at
// once)", and a failed publish with the publish's error and " (N attempts)", with
// N = limits::kPublishRounds.
RepairDecision decideRepair(const RoundSeen& seen);

// The wait before a repeat that `random_bits` pick: from limits::kShortestRepairWait to
// kLongestRepairWait, in whole milliseconds.
std::chrono::milliseconds repairDelay(std::uint32_t random_bits);

}  // namespace debpublish
