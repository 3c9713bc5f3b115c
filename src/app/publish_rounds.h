#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/repair_decision.h"
#include "app/settings.h"
#include "app/shown_steps.h"
#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// How a repair waits before it repeats requests, and who hears of each decision.
struct RepairWait {
  // Random bits that pick the wait; empty: the system's random source.
  std::function<std::uint32_t()> random{};
  // Waits that long; empty: the thread sleeps.
  std::function<void(std::chrono::milliseconds)> wait{};
  // The time that the repair budget is measured on; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now{};
  // Called with what the run saw and what it decided, before it acts on the decision; the
  // request log of PLUGIN_DEBUG hears the decisions this way too.
  std::function<void(const RoundSeen&, const RepairDecision&)> decided{};
};

// The packages of a run, where they go, and who watches.
struct PublishJob {
  std::span<const std::string> pkgs;          // uploaded together, in this order
  std::span<const std::string> named_in_add;  // what the add answer must name as added
  std::string_view upload_dir;                // as it goes into paths
  const Settings& settings;
  bool verify;  // PLUGIN_VERIFY: check the outcome and repair what the server lost
  ShownSteps& show;
};

// Uploads, adds and publishes, each only after the one before succeeded. With `job.verify` it
// then asks the server whether the repository still holds each package that the add named, and
// carries out decideRepair: it looks a second time, repeats the upload, the add and the publish,
// or repeats the publish alone, each time after the decision's wait (through `pause`), until
// decideRepair finishes the run.
//
// Returns the first error that no repeat mends: that of the upload, the add, or the one that
// decideRepair blames, with its suffix.
Error publishRounds(RepoClient& client, const PublishJob& job, const RepairWait& pause);

}  // namespace debpublish
