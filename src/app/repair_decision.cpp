#include "app/repair_decision.h"

#include <algorithm>

#include "util/limits.h"
#include "util/units.h"

namespace debpublish {
namespace {

using std::chrono::milliseconds;

// The suffix of a run that gave up after `seen` with the error of `blame`.
std::string gaveUpSuffix(const RoundSeen& seen, Blame blame) {
  // One attempt when the repeats of reads that met a restart spent the budget before the first
  // round failed.
  std::string suffix = " (" + std::to_string(seen.attempts) +
                       (seen.attempts == 1 ? " attempt in " : " attempts in ") +
                       elapsedText(seen.failing_for);
  if (blame == Blame::Check && !seen.public_tree_broken) {
    suffix += "; pipelines publishing to this repository at once";
  }
  if (blame == Blame::Publish && seen.could_not_sign == seen.attempts) {
    suffix +=
        "; each time the server could not sign: check PLUGIN_GPG_PASSWORD and the server's "
        "signing key";
  }
  return suffix + ")";
}

// The repeat of `next` after `seen`, or the end of the run with the error of `blame` when it
// would begin past the budget.
RepairDecision repeatWithin(const RoundSeen& seen, RepairDecision::Next next, Blame blame,
                            std::uint32_t random_bits) {
  const milliseconds wait = repairDelay(seen.attempts, random_bits);
  if (seen.failing_for + wait > limits::kRepairBudget) {
    return {RepairDecision::Next::Finish, blame, gaveUpSuffix(seen, blame)};
  }
  return {.next = next, .wait = wait};
}

// The wait before the `repeat`-th repeat that `random_bits` pick, with full jitter: from
// `shortest` to the smaller of `longest` and `shortest` doubled `repeat` times.
milliseconds jitteredDelay(int repeat, std::uint32_t random_bits, milliseconds shortest,
                           milliseconds longest) {
  // Doubled only while below the longest wait, so that no repeat count overflows it.
  milliseconds ceiling = shortest;
  for (int doubled = 0; doubled < repeat && ceiling < longest; ++doubled) ceiling *= 2;
  ceiling = std::min(ceiling, longest);
  const auto spread = static_cast<std::uint32_t>((ceiling - shortest).count());
  return shortest + milliseconds(random_bits % (spread + 1));
}

}  // namespace

StepSeen publishSeen(bool failed, const SendOutcome& outcome) {
  using Kind = SendOutcome::Kind;
  if (!failed) return StepSeen::Passed;
  if (outcome.refusal == SendOutcome::Refusal::PoolConflict) return StepSeen::FailedForGood;
  const bool may_pass = outcome.kind == Kind::NoAnswer ||
                        (outcome.kind == Kind::ErrorStatus && outcome.status >= 500);
  return may_pass ? StepSeen::FailedMayPass : StepSeen::FailedForGood;
}

StepSeen uploadSeen(bool failed, const SendOutcome& outcome) {
  using Kind = SendOutcome::Kind;
  if (!failed) return StepSeen::Passed;
  const bool may_pass =
      outcome.kind == Kind::NoAnswer ||
      (outcome.kind == Kind::ErrorStatus && outcome.status >= 502 && outcome.status <= 504);
  return may_pass ? StepSeen::FailedMayPass : StepSeen::FailedForGood;
}

RepairDecision decideRepair(const RoundSeen& seen, std::uint32_t random_bits) {
  using Next = RepairDecision::Next;
  if (seen.upload != StepSeen::Passed) {
    if (!seen.verify || seen.upload == StepSeen::FailedForGood) {
      return {Next::Finish, Blame::Upload};
    }
    return repeatWithin(seen, Next::RepeatUpload, Blame::Upload, random_bits);
  }
  const bool published = seen.publish == StepSeen::Passed;
  const Blame publish_blame = published ? Blame::None : Blame::Publish;
  if (!seen.verify || seen.publish == StepSeen::FailedForGood) {
    return {Next::Finish, publish_blame};
  }
  switch (seen.check) {
    case CheckSeen::NotMade:
      return {Next::Check};
    case CheckSeen::Failed:
      return {Next::Finish, published ? Blame::Check : Blame::Publish};
    case CheckSeen::Kept:
      if (published && seen.second_look) return {Next::Finish};
      if (published) return {.next = Next::LookAgain, .wait = limits::kSecondLookWait};
      break;
    case CheckSeen::Lost:
      break;
  }
  const bool lost = seen.check == CheckSeen::Lost;
  const bool from_start = lost && !seen.public_tree_broken;
  return repeatWithin(seen, from_start ? Next::RepeatFromStart : Next::RepeatPublish,
                      lost ? Blame::Check : Blame::Publish, random_bits);
}

milliseconds repairDelay(int repeat, std::uint32_t random_bits) {
  return jitteredDelay(repeat, random_bits, limits::kShortestRepairWait,
                       limits::kLongestRepairWait);
}

bool isBusy(const SendOutcome& outcome) { return outcome.refusal == SendOutcome::Refusal::Busy; }

bool metRestart(const SendOutcome& outcome) {
  using Kind = SendOutcome::Kind;
  return (outcome.kind == Kind::NoAnswer && outcome.server_gone) ||
         (outcome.kind == Kind::ErrorStatus && outcome.status >= 502 && outcome.status <= 504);
}

std::optional<milliseconds> readRepeatWait(bool verify, const SendOutcome& outcome, int repeat,
                                           milliseconds failing_for, std::uint32_t random_bits) {
  if (!verify || !metRestart(outcome)) return std::nullopt;
  const milliseconds wait = repairDelay(repeat, random_bits);
  if (failing_for + wait > limits::kRepairBudget) return std::nullopt;
  return wait;
}

milliseconds busyDelay(int repeat, std::uint32_t random_bits) {
  return jitteredDelay(repeat, random_bits, limits::kShortestBusyWait, limits::kLongestBusyWait);
}

}  // namespace debpublish
