#include "app/publish_rounds.h"

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/send_outcome.h"
#include "requests/add_uploaded_files.h"
#include "requests/check_package_kept.h"
#include "requests/update_publication.h"
#include "requests/upload_package.h"
#include "util/limits.h"

namespace debpublish {
namespace {

// Whether a failed publish may pass when made again: the server failed in itself (500 or above),
// or the exchange broke before any answer.
bool mayPassAgain(const SendOutcome& outcome) {
  using Kind = SendOutcome::Kind;
  return outcome.kind == Kind::NoAnswer ||
         (outcome.kind == Kind::ErrorStatus && outcome.status >= 500);
}

// Checks each package in turn, up to the first that is lost or whose check fails.
Error checkAll(RepoClient& client, std::string_view repo, const std::vector<std::string>& refs,
               bool& lost) {
  for (const std::string& ref : refs) {
    if (Error error = checkPackageKept(client, repo, ref, lost); !error.empty()) return error;
  }
  return {};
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

}  // namespace

std::chrono::milliseconds repairDelay(std::uint32_t random_bits) {
  using limits::kLongestRepairWait;
  using limits::kShortestRepairWait;
  const auto spread =
      static_cast<std::uint32_t>((kLongestRepairWait - kShortestRepairWait).count());
  return kShortestRepairWait + std::chrono::milliseconds(random_bits % (spread + 1));
}

Error publishRounds(RepoClient& client, const PublishJob& job, const RepairWait& pause) {
  const Settings& settings = job.settings;
  const std::string attempts = " (" + std::to_string(limits::kPublishRounds) + " attempts";
  std::vector<std::string> refs;
  bool from_start = true;
  for (int round = 1;; ++round) {
    if (from_start) {
      job.show.step("Uploading", job.pkg, /*counts_bytes=*/true);
      if (Error error = uploadPackage(client, job.pkg, job.upload_dir); !error.empty()) {
        return error;
      }
      job.show.step("Adding to", settings.repo);
      if (Error error =
              addUploadedFiles(client, settings.repo, job.upload_dir, job.verify ? &refs : nullptr);
          !error.empty()) {
        return error;
      }
    }
    job.show.step("Publishing",
                  "s3:" + settings.repo + ":" + settings.folder + "/" + settings.distro);
    SendOutcome published;
    Error publish_error = updatePublication(client, settings.repo, settings.folder, settings.distro,
                                            settings.gpg_pass, &published);
    if (!job.verify) return publish_error;
    if (!publish_error.empty() && !mayPassAgain(published)) return publish_error;
    bool lost = false;
    job.show.step("Checking", settings.repo);
    Error check_error = checkAll(client, settings.repo, refs, lost);
    if (!check_error.empty() && !lost) return publish_error.empty() ? check_error : publish_error;
    if (check_error.empty() && publish_error.empty()) return {};
    if (round == limits::kPublishRounds) {
      return lost ? check_error + attempts + "; pipelines publishing to this repository at once)"
                  : publish_error + attempts + ")";
    }
    from_start = lost;
    waitBeforeRepeat(pause);
  }
}

}  // namespace debpublish
