#include "app/publish_rounds.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/publish_hints.h"
#include "requests/add_uploaded_files.h"
#include "requests/publication.h"
#include "requests/repository_checks.h"
#include "requests/upload_package.h"
#include "util/limits.h"
#include "util/units.h"

namespace debpublish {
namespace {

// The packages of the add's references.
std::vector<AddedPackage> addedPackages(const std::vector<std::string>& refs) {
  std::vector<AddedPackage> packages;
  packages.reserve(refs.size());
  for (const std::string& ref : refs) packages.push_back(addedPackage(ref));
  return packages;
}

// Checks each package in turn, up to the first that is not kept; then, with PLUGIN_KEEP, that the
// removal of old versions holds (checkPruning), which fails the check when it does not.
PackageCheck checkAll(RepoClient& client, const PublishJob& job,
                      const std::vector<std::string>& refs, const Pruning& pruning) {
  for (const std::string& ref : refs) {
    job.show.step("Checking", ref);
    PackageCheck check = checkPackageKept(client, job.repo, ref);
    if (check.state != PackageCheck::State::Kept) return check;
  }
  if (job.keep == 0) return {};
  Error error =
      checkPruning(client, job.repo, addedPackages(refs), pruning, job.keep, job.show.pruneStep());
  if (error.empty()) return {};
  return {PackageCheck::State::Failed, std::move(error)};
}

CheckSeen checkSeen(const PackageCheck& check) {
  switch (check.state) {
    case PackageCheck::State::Kept:
      return CheckSeen::Kept;
    case PackageCheck::State::Lost:
      return CheckSeen::Lost;
    case PackageCheck::State::Failed:
      break;
  }
  return CheckSeen::Failed;
}

// Calls `send`, which sends one request and tells whether a server busy with another task refused
// it (isBusy), until the server took it, waiting busyDelay before each repeat, as long as the
// repeat begins within limits::kRepairBudget of the first refusal.
void sendWhileBusy(const RepairClock& repair_clock, const std::function<bool()>& send) {
  std::optional<std::chrono::steady_clock::time_point> first_refusal;
  for (int repeat = 1; send(); ++repeat) {
    const auto now = clockNow(repair_clock);
    if (!first_refusal) first_refusal = now;
    const std::chrono::milliseconds wait = busyDelay(repeat, clockBits(repair_clock));
    if (now - *first_refusal + wait > limits::kRepairBudget) return;
    waitOn(repair_clock, wait);
  }
}

// How the upload and the add of a round ended: the error of the one that failed and how its
// request ended; `uploaded` once the upload passed.
struct UploadAttempt {
  Error error{};
  SendOutcome outcome{};
  bool uploaded = false;
};

// Uploads and adds, the add sent again while the server is busy with another task; with
// PLUGIN_VERIFY or PLUGIN_KEEP, `refs` is set to the packages that the add named, and with
// PLUGIN_KEEP their old versions are removed, which `pruning` is set to.
UploadAttempt uploadAndAdd(RepoClient& client, const PublishJob& job,
                           const RepairClock& repair_clock, std::vector<std::string>& refs,
                           Pruning& pruning) {
  const std::vector<std::string>& names = job.pkgs.names;
  const std::string what = names.size() == 1
                               ? names.front()
                               : std::to_string(names.size()) + " packages from " + names.front();
  UploadAttempt attempt;
  job.show.step("Uploading", what, /*counts_bytes=*/true);
  attempt.error = uploadPackage(client, job.pkgs.paths, job.pkgs.upload_dir, &attempt.outcome);
  if (!attempt.error.empty()) return attempt;
  attempt.uploaded = true;
  const std::string_view repo = job.repo;
  job.show.step("Adding to", repo);
  const AddRequest add{.pkgs = job.pkgs.file_names,
                       .may_name_none = job.may_name_none,
                       .replace = job.replace,
                       .as_task = job.as_task,
                       .outcome = &attempt.outcome};
  if (!job.verify && job.keep == 0) {
    sendWhileBusy(repair_clock, [&] {
      attempt.error = addUploadedFiles(client, repo, job.pkgs.upload_dir, add);
      return isBusy(attempt.outcome);
    });
    return attempt;
  }
  Result<std::vector<std::string>> added = Failure{};
  sendWhileBusy(repair_clock, [&] {
    added = addUploadedFilesListingAdded(client, repo, job.pkgs.upload_dir, add);
    return !added.ok() && isBusy(attempt.outcome);
  });
  if (!added.ok()) {
    attempt.error = added.error();
    return attempt;
  }
  refs = std::move(added.value());
  if (job.keep == 0) return attempt;
  Result<Pruning> old =
      removeOldVersions(client, repo, addedPackages(refs), job.keep,
                        {.step = job.show.pruneStep(), .outcome = &attempt.outcome});
  if (!old.ok()) {
    attempt.error = old.error();
  } else {
    pruning = std::move(old.value());
  }
  return attempt;
}

// The errors of the last round, one of which a finished run returns.
struct RoundErrors {
  Error upload{};
  Error publish{};
  Error check{};
};

// The error that a run finishes with after `decision`.
Error finalError(const RepairDecision& decision, const RoundErrors& errors) {
  switch (decision.blame) {
    case Blame::Upload:
      return errors.upload + decision.suffix;
    case Blame::Publish:
      return errors.publish + decision.suffix;
    case Blame::Check:
      return errors.check + decision.suffix;
    case Blame::None:
      break;
  }
  return {};
}

}  // namespace

RepairDecision decideRound(const RepairClock& repair_clock, FirstFailure& first_failure,
                           RoundSeen& seen) {
  const bool failed = seen.upload != StepSeen::Passed || seen.publish != StepSeen::Passed ||
                      seen.check == CheckSeen::Lost;
  const auto now = clockNow(repair_clock);
  if (failed) first_failure.mark(now);
  seen.failing_for = first_failure.since(now);
  RepairDecision decision = decideRepair(seen, clockBits(repair_clock));
  if (repair_clock.decided) repair_clock.decided(seen, decision);
  return decision;
}

ReadRepeat readRepeat(bool verify, const RepairClock& repair_clock, FirstFailure& first_failure,
                      std::function<void(std::string_view)> note) {
  return [verify, repair_clock, &first_failure, note = std::move(note)](const SendOutcome& ended,
                                                                        int repeat) {
    const auto now = clockNow(repair_clock);
    const std::optional<std::chrono::milliseconds> wait =
        readRepeatWait(verify, ended, repeat, first_failure.since(now), clockBits(repair_clock));
    if (!wait) return false;
    first_failure.mark(now);
    note("the server is restarting (" +
         (ended.status != 0 ? statusText(ended.status) : std::string("no server answered")) +
         "): the read is made again in " + durationText(*wait));
    waitOn(repair_clock, *wait);
    return true;
  };
}

// Uploads, adds and publishes, and with PLUGIN_VERIFY checks and repairs, as decideRepair says;
// gives the first error that no repeat mends. `uploaded` is set once an upload passed.
Error publishRounds(RepoClient& client, const PublishJob& job, const RepairClock& repair_clock,
                    FirstFailure& first_failure, bool& uploaded, Pruning& pruning) {
  using Next = RepairDecision::Next;
  std::vector<std::string> refs;
  bool from_start = true;
  int could_not_sign = 0;
  int could_not_sign_in_a_row = 0;
  for (int attempts = 1;; ++attempts) {
    RoundErrors errors;
    RoundSeen seen{.verify = job.verify,
                   .publish = StepSeen::Passed,
                   .check = CheckSeen::NotMade,
                   .second_look = false,
                   .attempts = attempts,
                   .failing_for = {}};
    if (from_start) {
      UploadAttempt sent = uploadAndAdd(client, job, repair_clock, refs, pruning);
      uploaded = uploaded || sent.uploaded;
      errors.upload = std::move(sent.error);
      seen.upload = uploadSeen(!errors.upload.empty(), sent.outcome);
    }
    if (seen.upload == StepSeen::Passed) {
      job.show.step("Publishing", publicationName(job.publication));
      PublishAttempt published;
      sendWhileBusy(repair_clock, [&] {
        published = updatePublication(client, job.publication, job.gpg_pass,
                                      {.force_overwrite = job.replace, .as_task = job.as_task});
        return isBusy(published.outcome);
      });
      errors.publish = std::move(published.error);
      if (!job.verify && published.outcome.kind == SendOutcome::Kind::ErrorStatus &&
          published.outcome.status == 404) {
        errors.publish = unpublishedHint(job.pkgs.names.size()) + ": " + errors.publish;
      }
      seen.publish = publishSeen(!errors.publish.empty(), published.outcome);
      const bool unsigned_publish = published.outcome.refusal == SendOutcome::Refusal::CouldNotSign;
      could_not_sign += unsigned_publish ? 1 : 0;
      could_not_sign_in_a_row = unsigned_publish ? could_not_sign_in_a_row + 1 : 0;
      if (could_not_sign_in_a_row == limits::kSigningFailuresNoted && job.warn) {
        job.warn(signingFailuresLine(could_not_sign_in_a_row));
      }
      // Another pipeline's publish may have carried this run's packages to the public tree; but
      // the versions that this run removed leave the tree only with a publish of its own.
      if (seen.publish == StepSeen::FailedMayPass && job.public_tree != nullptr &&
          pruning.removed.empty() &&
          (*job.public_tree)(refs, false).state == PublicTreeCheck::State::Listed) {
        seen.publish = StepSeen::Passed;
        errors.publish.clear();
      }
    }
    seen.could_not_sign = could_not_sign;
    RepairDecision decision = decideRound(repair_clock, first_failure, seen);
    PackageCheck check;
    while (decision.next == Next::Check || decision.next == Next::LookAgain) {
      if (decision.next == Next::LookAgain) {
        waitOn(repair_clock, decision.wait);
        seen.second_look = true;
      }
      check = checkAll(client, job, refs, pruning);
      seen.check = checkSeen(check);
      job.last_check = seen.check;
      decision = decideRound(repair_clock, first_failure, seen);
    }
    if (decision.next == Next::Finish && decision.blame == Blame::None &&
        job.public_tree != nullptr) {
      job.show.step("Checking the public tree at", job.public_url);
      PublicTreeCheck tree = (*job.public_tree)(refs, true);
      if (tree.state != PublicTreeCheck::State::Listed) {
        seen.public_tree_broken = tree.state == PublicTreeCheck::State::Broken;
        seen.check = seen.public_tree_broken ? CheckSeen::Lost : CheckSeen::Failed;
        job.last_check = seen.check;
        check.error = std::move(tree.error);
        decision = decideRound(repair_clock, first_failure, seen);
      }
    }
    errors.check = std::move(check.error);
    if (decision.next == Next::Finish) return finalError(decision, errors);
    from_start = decision.next != Next::RepeatPublish;
    waitOn(repair_clock, decision.wait);
  }
}

}  // namespace debpublish
