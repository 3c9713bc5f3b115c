#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/repair_decision.h"
#include "util/error.h"
#include "util/redact.h"

// What a run gives back: how it ended and what it knew by then, for its result (run_result.h).
namespace debpublish {

// One package of a run, as its result shows it.
struct PackageResult {
  std::string file{};  // as found, with the directory part of its pattern
  // The pieces of the file's own name NAME_VERSION_ARCH.deb (packageNameParts).
  std::string name{};
  std::string version{};
  std::string architecture{};
  // With PLUGIN_JSON: the size and the SHA-256 (lower-case hex) of one read of the whole file.
  std::uint64_t size = 0;
  std::string sha256{};
};

// How a run ended: its error and plan with every secret of the run hidden; every text made of
// the other fields goes through `redactor`.
struct RunOutcome {
  Error error{};       // the first error; empty when every request succeeded
  std::string plan{};  // what a dry run found that a run would send; empty for any other run
  // What the run knew when it ended, for its machine-readable result (run_result.h).
  bool json = false;     // PLUGIN_JSON (also when the settings could not be read)
  bool dry_run = false;  // PLUGIN_DRY_RUN
  bool verify = false;   // PLUGIN_VERIFY
  // Once the settings were read:
  std::optional<std::string> repository{};
  std::optional<std::string> publication{};  // as publicationName writes it
  // Once the packages were chosen (and with PLUGIN_JSON read):
  std::vector<PackageResult> packages{};
  int requests = 0;                      // every request sent, each redirect's too
  CheckSeen check = CheckSeen::NotMade;  // the last check of PLUGIN_VERIFY
  Redactor redactor{};                   // the run's, for every text made of the above
};

}  // namespace debpublish
