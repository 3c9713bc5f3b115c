#include "app/repair_decision.h"

#include "util/limits.h"

namespace debpublish {

PublishSeen publishSeen(bool failed, const SendOutcome& outcome) {
  using Kind = SendOutcome::Kind;
  if (!failed) return PublishSeen::Passed;
  const bool may_pass = outcome.kind == Kind::NoAnswer ||
                        (outcome.kind == Kind::ErrorStatus && outcome.status >= 500);
  return may_pass ? PublishSeen::FailedMayPass : PublishSeen::FailedForGood;
}

RepairDecision decideRepair(const RoundSeen& seen) {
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
      if (published) return {Next::Finish};
      break;
    case CheckSeen::Lost:
      break;
  }
  const bool lost = seen.check == CheckSeen::Lost;
  if (seen.round >= limits::kPublishRounds) {
    const std::string attempts = " (" + std::to_string(limits::kPublishRounds) + " attempts";
    return lost ? RepairDecision{Next::Finish, Blame::Check,
                                 attempts + "; pipelines publishing to this repository at once)"}
                : RepairDecision{Next::Finish, Blame::Publish, attempts + ")"};
  }
  return {lost ? Next::RepeatFromStart : Next::RepeatPublish};
}

std::chrono::milliseconds repairDelay(std::uint32_t random_bits) {
  using limits::kLongestRepairWait;
  using limits::kShortestRepairWait;
  const auto spread =
      static_cast<std::uint32_t>((kLongestRepairWait - kShortestRepairWait).count());
  return kShortestRepairWait + std::chrono::milliseconds(random_bits % (spread + 1));
}

}  // namespace debpublish
