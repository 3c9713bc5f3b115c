#include "app/publish_rounds.h"

#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/repair_decision.h"
#include "requests/add_uploaded_files.h"
#include "requests/check_package_kept.h"
#include "requests/update_publication.h"
#include "requests/upload_package.h"

namespace debpublish {
namespace {

// Checks each package in turn, up to the first that is not kept.
PackageCheck checkAll(RepoClient& client, std::string_view repo,
                      const std::vector<std::string>& refs) {
  for (const std::string& ref : refs) {
    PackageCheck check = checkPackageKept(client, repo, ref);
    if (check.state != PackageCheck::State::Kept) return check;
  }
  return {};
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

void waitBeforeRepeat(const RepairWait& pause) {
  const std::chrono::milliseconds delay =
      repairDelay(pause.random ? pause.random() : std::random_device{}());
  if (pause.wait) {
    pause.wait(delay);
  } else {
    std::this_thread::sleep_for(delay);
  }
}

// Uploads and adds; with `verify`, `refs` is set to the packages that the add named.
Error uploadAndAdd(RepoClient& client, const PublishJob& job, std::vector<std::string>& refs) {
  job.show.step("Uploading", job.pkg, /*counts_bytes=*/true);
  const std::string pkgs[] = {std::string(job.pkg)};
  if (Error error = uploadPackage(client, pkgs, job.upload_dir); !error.empty()) return error;
  job.show.step("Adding to", job.settings.repo);
  if (!job.verify) return addUploadedFiles(client, job.settings.repo, job.upload_dir);
  Result<std::vector<std::string>> added =
      addUploadedFilesListingAdded(client, job.settings.repo, job.upload_dir);
  if (!added.ok()) return added.error();
  refs = std::move(added.value());
  return {};
}

// The error that a run finishes with after `decision`.
Error finalError(const RepairDecision& decision, const Error& publish_error,
                 const Error& check_error) {
  switch (decision.blame) {
    case Blame::Publish:
      return publish_error + decision.suffix;
    case Blame::Check:
      return check_error + decision.suffix;
    case Blame::None:
      break;
  }
  return {};
}

}  // namespace

Error publishRounds(RepoClient& client, const PublishJob& job, const RepairWait& pause) {
  using Next = RepairDecision::Next;
  const Settings& settings = job.settings;
  std::vector<std::string> refs;
  bool from_start = true;
  for (int round = 1;; ++round) {
    if (from_start) {
      if (Error error = uploadAndAdd(client, job, refs); !error.empty()) return error;
    }
    job.show.step("Publishing",
                  "s3:" + settings.repo + ":" + settings.folder + "/" + settings.distro);
    const PublishAttempt published = updatePublication(client, settings.repo, settings.folder,
                                                       settings.distro, settings.gpg_pass);
    RoundSeen seen{job.verify, publishSeen(!published.error.empty(), published.outcome),
                   CheckSeen::NotMade, round};
    RepairDecision decision = decideRepair(seen);
    PackageCheck check;
    if (decision.next == Next::Check) {
      job.show.step("Checking", settings.repo);
      check = checkAll(client, settings.repo, refs);
      seen.check = checkSeen(check);
      decision = decideRepair(seen);
    }
    if (decision.next == Next::Finish) return finalError(decision, published.error, check.error);
    from_start = decision.next == Next::RepeatFromStart;
    waitBeforeRepeat(pause);
  }
}

}  // namespace debpublish
