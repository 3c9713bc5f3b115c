#include "app/publish_rounds.h"

#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "requests/add_uploaded_files.h"
#include "requests/publication.h"
#include "requests/repository_checks.h"
#include "requests/upload_package.h"

namespace debpublish {
namespace {

// Checks each package in turn, up to the first that is not kept.
PackageCheck checkAll(RepoClient& client, const PublishJob& job,
                      const std::vector<std::string>& refs) {
  for (const std::string& ref : refs) {
    job.show.step("Checking", ref);
    PackageCheck check = checkPackageKept(client, job.settings.repo, ref);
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

// The clock, the random source and the waits of a run's repair, and when it first failed.
class RepairClock {
 public:
  explicit RepairClock(const RepairWait& pause) : pause_(pause) {}

  // Decides after `seen`, with `seen.failing_for` measured here, and tells pause.decided.
  RepairDecision decide(RoundSeen& seen) {
    const bool failed = seen.publish != PublishSeen::Passed || seen.check == CheckSeen::Lost;
    const auto now = pause_.now ? pause_.now() : std::chrono::steady_clock::now();
    if (failed && !first_failure_) first_failure_ = now;
    seen.failing_for =
        first_failure_
            ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *first_failure_)
            : std::chrono::milliseconds(0);
    RepairDecision decision =
        decideRepair(seen, pause_.random ? pause_.random() : std::random_device{}());
    if (pause_.decided) pause_.decided(seen, decision);
    return decision;
  }

  void wait(std::chrono::milliseconds delay) const {
    if (pause_.wait) {
      pause_.wait(delay);
    } else {
      std::this_thread::sleep_for(delay);
    }
  }

 private:
  const RepairWait& pause_;
  std::optional<std::chrono::steady_clock::time_point> first_failure_;
};

// Uploads and adds; with `verify`, `refs` is set to the packages that the add named.
Error uploadAndAdd(RepoClient& client, const PublishJob& job, std::vector<std::string>& refs) {
  const std::string what =
      job.pkgs.size() == 1 ? job.pkgs.front()
                           : std::to_string(job.pkgs.size()) + " packages from " + job.pkgs.front();
  job.show.step("Uploading", what, /*counts_bytes=*/true);
  if (Error error = uploadPackage(client, job.pkgs, job.upload_dir); !error.empty()) return error;
  job.show.step("Adding to", job.settings.repo);
  if (!job.verify) {
    return addUploadedFiles(client, job.settings.repo, job.upload_dir, job.named_in_add);
  }
  Result<std::vector<std::string>> added =
      addUploadedFilesListingAdded(client, job.settings.repo, job.upload_dir, job.named_in_add);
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
  RepairClock clock(pause);
  std::vector<std::string> refs;
  bool from_start = true;
  for (int attempts = 1;; ++attempts) {
    if (from_start) {
      if (Error error = uploadAndAdd(client, job, refs); !error.empty()) return error;
    }
    job.show.step("Publishing", publicationName({settings.repo, settings.folder, settings.distro}));
    const PublishAttempt published = updatePublication(client, settings.repo, settings.folder,
                                                       settings.distro, settings.gpg_pass);
    RoundSeen seen{job.verify,
                   publishSeen(!published.error.empty(), published.outcome),
                   CheckSeen::NotMade,
                   /*second_look=*/false,
                   attempts,
                   {}};
    RepairDecision decision = clock.decide(seen);
    PackageCheck check;
    while (decision.next == Next::Check || decision.next == Next::LookAgain) {
      if (decision.next == Next::LookAgain) {
        clock.wait(decision.wait);
        seen.second_look = true;
      }
      check = checkAll(client, job, refs);
      seen.check = checkSeen(check);
      decision = clock.decide(seen);
    }
    if (decision.next == Next::Finish) return finalError(decision, published.error, check.error);
    from_start = decision.next == Next::RepeatFromStart;
    clock.wait(decision.wait);
  }
}

}  // namespace debpublish
