#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/settings.h"
#include "app/shown_steps.h"
#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// How a repair waits before it repeats requests.
struct RepairWait {
  // Random bits that pick the wait; empty: the system's random source.
  std::function<std::uint32_t()> random{};
  // Waits that long; empty: the thread sleeps.
  std::function<void(std::chrono::milliseconds)> wait{};
};

// The wait that `random_bits` pick: from limits::kShortestRepairWait to kLongestRepairWait, in
// whole milliseconds.
std::chrono::milliseconds repairDelay(std::uint32_t random_bits);

// The package of a run, where it goes, and who watches.
struct PublishJob {
  std::string_view pkg;
  std::string_view upload_dir;  // as it goes into paths
  const Settings& settings;
  bool verify;  // PLUGIN_VERIFY: check the outcome and repair what the server lost
  ShownSteps& show;
};

// Uploads, adds and publishes, each only after the one before succeeded. With `job.verify` it
// then asks the server whether the repository still holds each package that the add named. When it
// lost one, the three requests are made again from the start; when the publish failed with a status
// of 500 or above or before any answer, and the repository holds every package, the publish alone
// is made again. Each repeat follows a wait of `pause`, and there are at most
// limits::kPublishRounds publishes.
//
// Returns the first error that no repeat mends: that of the upload, the add, a publish that
// failed otherwise, or the check (when the publish before it failed, the publish's error). After
// the last round: the check's error and " (N attempts; pipelines publishing to this repository
// at once)" when the package was lost, or the last publish's error and " (N attempts)", with
// N = limits::kPublishRounds.
Error publishRounds(RepoClient& client, const PublishJob& job, const RepairWait& pause);

}  // namespace debpublish
