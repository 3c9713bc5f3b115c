#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/repo_client.h"

namespace debpublish {

// How the publish of a round ended, or its upload and add.
enum class StepSeen {
  Passed,
  // The server failed in itself (for the publish a status of 500 or above, for the upload and the
  // add a 502, 503 or 504), or the exchange broke before any answer: the same request may pass
  // when made again.
  FailedMayPass,
  FailedForGood,  // any other failure
};

// What the check of the packages that the add named found; NotMade before it was made.
enum class CheckSeen { NotMade, Kept, Lost, Failed };

// What a run has seen when it decides its next step.
struct RoundSeen {
  bool verify;  // PLUGIN_VERIFY: the run checks and repairs
  StepSeen publish;
  CheckSeen check;
  bool second_look;  // `check` is the look made a while after a check that found every package
  // Rounds made so far, this one included: each an upload and add, a publish, or both.
  int attempts;
  // Since the run's first failed request or lost package; zero while there was none.
  std::chrono::milliseconds failing_for;
  // How the upload and the add of this round ended; when they failed, the round made no publish
  // and `publish` and `check` say nothing. A round that repeats the publish alone made neither.
  StepSeen upload = StepSeen::Passed;
  // The rounds so far, this one included, whose publish failed because the server could not sign
  // (SendOutcome::Refusal::CouldNotSign; a server answers so both a wrong passphrase and a
  // signing that another publish of the publication disturbed).
  int could_not_sign = 0;
  // With `check` Lost: what was lost is the public tree's chain (PLUGIN_PUBLIC_URL), which the
  // publish alone mends, not a package of the repository.
  bool public_tree_broken = false;
};

// Whose error a finished run returns.
enum class Blame { None, Upload, Publish, Check };

// What a run does after what it saw.
struct RepairDecision {
  enum class Next {
    Finish,           // end the run with the error of `blame` (none: success) and `suffix`
    Check,            // check the packages that the add named, then decide again
    LookAgain,        // wait, then check the packages once more, then decide again
    RepeatFromStart,  // wait, then upload, add, publish and check again
    RepeatUpload,     // the same, after a failed upload or add
    RepeatPublish,    // wait, then publish and check again
  };
  Next next;
  Blame blame = Blame::None;
  std::string suffix{};
  std::chrono::milliseconds wait{0};  // before the next step
};

// How a publish that failed with `outcome` ended, for decideRepair: it may pass again after a
// status of 500 or above or an exchange that broke before any answer, unless the server refused
// it for a conflict in the publication's pool (SendOutcome::Refusal::PoolConflict).
StepSeen publishSeen(bool failed, const SendOutcome& outcome);

// How an upload or an add that failed with `outcome` ended, for decideRepair: it may pass again
// after a 502, 503 or 504 (a gateway or an overloaded server in front of the repository server)
// or an exchange that broke before any answer.
StepSeen uploadSeen(bool failed, const SendOutcome& outcome);

// The repair policy. Without the check the run finishes with the error of its failed upload or
// add, or else with the publish's. With it, an upload or add that may pass again is repeated from
// the start (RepeatUpload), and one that failed for good finishes the run with its error. A
// publish that failed for good finishes the run with its error, and any other publish is
// followed by the check. A failed check finishes the run with the check's error, or the
// publish's when that failed too. A check that found every package after a publish that passed
// is followed, after limits::kSecondLookWait, by a second look; when that finds every package
// too, the run succeeds.
//
// A lost package (at either look) repeats the run from the start; a publish that may pass again,
// or whose public tree's chain was found broken (public_tree_broken), is repeated alone. Before a
// repeat the run waits repairDelay(attempts, random_bits). A repeat that would begin more than
// limits::kRepairBudget after the first failure is not made: the run finishes with the check's
// error and " (N attempts in T; pipelines publishing to this repository at once)" for a lost
// package (" (N attempts in T)" for a broken public tree), or the error of the upload or the add or
// the publish and " (N attempts in T)", with N = attempts and T = failing_for (elapsedText); " (1
// attempt in T)" when the reads' repeats spent the budget before the first round. When
// every round was a publish that could not sign (could_not_sign == attempts), the publish's suffix
// is " (N attempts in T; each time the server could not sign: check PLUGIN_GPG_PASSWORD and the
// server's signing key)".
RepairDecision decideRepair(const RoundSeen& seen, std::uint32_t random_bits);

// The wait before the `repeat`-th repeat (from 1) that `random_bits` pick, with full jitter: from
// limits::kShortestRepairWait to the smaller of kLongestRepairWait and kShortestRepairWait doubled
// `repeat` times, in whole milliseconds.
std::chrono::milliseconds repairDelay(int repeat, std::uint32_t random_bits);

// Whether a request that ended with `outcome` met a server busy with another pipeline's task
// (SendOutcome::Refusal::Busy). The server did nothing, so the same request may be sent again.
bool isBusy(const SendOutcome& outcome);

// Whether a request that ended with `outcome` met a server that is restarting, or the proxy in
// front of one while it does: a 502, 503 or 504, or no server there to answer (a connection
// refused, or one that ended before any answer: SendOutcome::server_gone).
bool metRestart(const SendOutcome& outcome);

// The wait before the `repeat`-th repeat (from 1) of a read (a GET or a HEAD) that ended with
// `outcome`, `failing_for` after the run's first failure (a read that met a restart or a failed
// round, FirstFailure): with PLUGIN_VERIFY
// (`verify`) and metRestart, repairDelay(repeat, random_bits); none without PLUGIN_VERIFY, after
// any other failure, or when the repeat would begin more than limits::kRepairBudget after that
// first one. A read changes nothing, so it is made again at once after the wait.
std::optional<std::chrono::milliseconds> readRepeatWait(bool verify, const SendOutcome& outcome,
                                                        int repeat,
                                                        std::chrono::milliseconds failing_for,
                                                        std::uint32_t random_bits);

// The wait before the `repeat`-th repeat (from 1) of a request that a busy server refused, with
// full jitter as repairDelay, from limits::kShortestBusyWait to kLongestBusyWait.
std::chrono::milliseconds busyDelay(int repeat, std::uint32_t random_bits);

}  // namespace debpublish
