#include "app/repair_decision.h"

#include <algorithm>

#include "util/limits.h"
#include "util/units.h"

namespace debpublish {
namespace {

using std::chrono::milliseconds;

// The suffix of a run that gave up after `seen`.
std::string gaveUpSuffix(const RoundSeen& seen, bool lost) {
  // A run gives up only after repeats, so the attempts are never one.
  std::string suffix =
      " (" + std::to_string(seen.attempts) + " attempts in " + elapsedText(seen.failing_for);
  if (lost) suffix += "; pipelines publishing to this repository at once";
  return suffix + ")";
}

}  // namespace

PublishSeen publishSeen(bool failed, const SendOutcome& outcome) {
  using Kind = SendOutcome::Kind;
  if (!failed) return PublishSeen::Passed;
  const bool may_pass = outcome.kind == Kind::NoAnswer ||
                        (outcome.kind == Kind::ErrorStatus && outcome.status >= 500);
  return may_pass ? PublishSeen::FailedMayPass : PublishSeen::FailedForGood;
}

RepairDecision decideRepair(const RoundSeen& seen, std::uint32_t random_bits) {
  using Next = RepairDecision::Next;
  const bool published = seen.publish == PublishSeen::Passed;
  const Blame publish_blame = published ? Blame::None : Blame::Publish;
  if (!seen.verify || seen.publish == PublishSeen::FailedForGood) {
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
  const milliseconds wait = repairDelay(seen.attempts, random_bits);
  if (seen.failing_for + wait > limits::kRepairBudget) {
    return {Next::Finish, lost ? Blame::Check : Blame::Publish, gaveUpSuffix(seen, lost)};
  }
  return {.next = lost ? Next::RepeatFromStart : Next::RepeatPublish, .wait = wait};
}

milliseconds repairDelay(int repeat, std::uint32_t random_bits) {
  using limits::kLongestRepairWait;
  using limits::kShortestRepairWait;
  // Doubled only while below the longest wait, so that no repeat count overflows it.
  milliseconds ceiling = kShortestRepairWait;
  for (int doubled = 0; doubled < repeat && ceiling < kLongestRepairWait; ++doubled) ceiling *= 2;
  ceiling = std::min(ceiling, kLongestRepairWait);
  const auto spread = static_cast<std::uint32_t>((ceiling - kShortestRepairWait).count());
  return kShortestRepairWait + milliseconds(random_bits % (spread + 1));
}

}  // namespace debpublish
