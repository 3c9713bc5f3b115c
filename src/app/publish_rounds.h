#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/progress.h"
#include "app/repair_clock.h"
#include "app/repair_decision.h"
#include "client/repo_client.h"
#include "requests/prune_versions.h"
#include "requests/public_tree.h"
#include "requests/routes.h"
#include "util/error.h"
#include "util/quote.h"
#include "util/redact.h"

// The rounds of requests of a publish: the upload, the add (and, with PLUGIN_KEEP, the removal of
// old versions), the publish, and with PLUGIN_VERIFY the check and the repair that decideRepair
// asks for; with what they share with the rest of the run.
namespace debpublish {

// Shows the steps of a run to whoever watches it (nothing without a RunProgress), and clears
// what it showed when it goes. Each step is one request of the run; a redirect that the server
// answers adds a request but no step.
class ShownSteps {
 public:
  ShownSteps(RunProgress* progress, const Redactor& redactor)
      : progress_(progress), redactor_(redactor) {}
  ~ShownSteps() {
    if (progress_ != nullptr) progress_->finish();
  }
  ShownSteps(const ShownSteps&) = delete;
  ShownSteps& operator=(const ShownSteps&) = delete;

  // "Uploading hello_1.0-1_amd64.deb": `what` quoted when it is no plain text, secrets hidden.
  // The bytes of a request body that goes out are shown only for a step that `counts_bytes`.
  void step(std::string_view action, std::string_view what, bool counts_bytes = false) {
    counts_bytes_ = counts_bytes;
    ++steps_;
    if (progress_ != nullptr) {
      progress_->step(redactor_.redact(std::string(action) + " " + shownPlainOrQuoted(what)));
    }
  }
  // A step for each request of the removal of old versions.
  PruneStep pruneStep() {
    return [this](std::string_view action, std::string_view what) { step(action, what); };
  }
  void uploaded(std::uint64_t sent, std::uint64_t total) const {
    if (progress_ != nullptr && counts_bytes_) progress_->uploaded(sent, total);
  }
  // The run has published `what` in the steps shown so far; secrets hidden.
  void published(std::string_view what) const {
    if (progress_ != nullptr) progress_->published(redactor_.redact(what), steps_);
  }

 private:
  RunProgress* progress_;
  const Redactor& redactor_;
  bool counts_bytes_ = false;
  int steps_ = 0;
};

// The packages of a run and where they go.
struct PackageSet {
  // As found in the run's directory, with the directory part of their pattern, in byte order.
  std::vector<std::string> names;
  std::vector<std::string> file_names;  // each name's last path element: the file's own name
  std::vector<std::string> paths;       // the names joined to the run's directory, for reading
  std::string upload_dir;               // the name, named after the first package's file
  std::vector<std::string> left;        // the *.deb entries that the patterns left out
};

// The repeat of a client's reads that met a restart (readRepeatWait, with PLUGIN_VERIFY when
// `verify`), its budget counted from the run's `first_failure`, which the first repeated read
// marks when it is the first; its waits on `repair_clock`; each repeat told to `note` before its
// wait. `first_failure` outlives the clients that the repeat is given to.
ReadRepeat readRepeat(bool verify, const RepairClock& repair_clock, FirstFailure& first_failure,
                      std::function<void(std::string_view)> note);

// decideRepair after `seen`, with `seen.failing_for` measured on `repair_clock` from the run's
// `first_failure`, which a failed round marks when it is the first; tells repair_clock.decided.
RepairDecision decideRound(const RepairClock& repair_clock, FirstFailure& first_failure,
                           RoundSeen& seen);

// Checks the public tree (PLUGIN_PUBLIC_URL) for the packages that the add named, waiting while it
// does not list them yet when `wait` (awaitPublicTree), else looking once.
using PublicTreeLook = std::function<PublicTreeCheck(std::span<const std::string> refs, bool wait)>;

// What the rounds of a publish work on: the packages, and the values of the settings they use.
// The add answer must name exactly the packages of `pkgs`.
struct PublishJob {
  const PackageSet& pkgs;
  // The one package of a run without PLUGIN_PACKAGES: an add answer that names none passes
  // (AddRequest's `may_name_none`).
  bool may_name_none;
  std::string_view repo;          // PLUGIN_REPO
  PublicationWanted publication;  // the publication of the settings
  std::string_view gpg_pass;      // PLUGIN_GPG_PASSWORD
  std::string_view public_url;    // PLUGIN_PUBLIC_URL
  std::size_t keep;               // PLUGIN_KEEP
  bool replace;                   // PLUGIN_REPLACE
  bool as_task;                   // PLUGIN_ASYNC
  bool verify;                    // PLUGIN_VERIFY
  ShownSteps& show;
  CheckSeen& last_check;  // what the last check saw
  // With PLUGIN_PUBLIC_URL and PLUGIN_VERIFY: the check of the public tree; null without.
  const PublicTreeLook* public_tree = nullptr;
  // Takes a line for the run's user while the run goes on (signingFailuresLine); may be empty.
  std::function<void(std::string_view line)> warn{};
};

// Uploads, adds and publishes, and with PLUGIN_VERIFY checks and repairs, as decideRepair says;
// with `job.public_tree` it checks the public tree once the server's check found every package
// (a broken chain is repaired by publishing again), and takes a publish that failed in a way that
// may pass for done when the tree lists every package already. The repeats' budget counts from
// the run's `first_failure` (decideRound). Gives the first error that no repeat mends.
// `uploaded` is set once an upload passed.
Error publishRounds(RepoClient& client, const PublishJob& job, const RepairClock& repair_clock,
                    FirstFailure& first_failure, bool& uploaded, Pruning& pruning);

}  // namespace debpublish
