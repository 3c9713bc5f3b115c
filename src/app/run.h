#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/progress.h"
#include "app/repair_decision.h"
#include "app/run_log.h"
#include "app/settings.h"
#include "client/client_config.h"
#include "util/error.h"
#include "util/redact.h"

namespace debpublish {

// The time of a run's repair: what picks and makes its waits before a repeat, the clock its
// budget is measured on, and who hears of each decision.
struct RepairClock {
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

// What a run takes besides its environment.
struct RunOptions {
  // Where the package files are looked for and read from; empty: the working directory.
  std::filesystem::path dir{};
  // Changes the bounds of the run's requests that the settings give (a test program shortens
  // them); empty: the settings' bounds.
  std::function<void(ClientBounds&)> adjust_bounds{};
  RunProgress* progress = nullptr;  // none for a pipeline
  RepairClock repair_clock{};       // with PLUGIN_VERIFY: the time of the repair
  LogSink log{};                    // where the run's log goes; empty: standard error
};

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

// One publishing run in `options.dir`: first writes a line to `options.log` for each PLUGIN_
// variable of `env` that is no setting (ignoredSettings), then reads the settings from `env`
// (failing first on a required one left empty or a flag of another value) and chooses the
// packages: the one entry named *.deb, or with PLUGIN_PACKAGES every entry that its patterns
// match (at most limits::kPackages), a pattern's directory part relative to `options.dir`. Then
// it uploads them together, adds them to the repository and updates the publication, each only
// after the one before succeeded. With PLUGIN_VERIFY it then asks the server whether the
// repository still holds each package that the add named, and carries out decideRepair: it looks
// a second time, repeats the upload, the add and the publish, or repeats the publish alone, each
// time after the decision's wait (through `options.repair_clock`), until decideRepair finishes
// the run. With PLUGIN_PUBLIC_URL as well, a run whose check found every package then checks
// the public tree (awaitPublicTree, through the repair clock): a chain that broke is a publish
// lost, which decideRepair repeats; and a publish that failed in a way that may pass is taken
// for done when the tree lists every package already. After a publication a person watching
// sees a line that stays and names every package (RunProgress::published).
//
// With PLUGIN_DRY_RUN it opens each package file to learn its size, asks the server with read
// requests alone whether the repository exists and takes the credentials (checkRepository) and
// whether it has the publication of the settings (findPublication), and gives the plan of what
// a real run would send, every name through shownPlainOrQuoted; the server's URL as redactedUrl
// shows it; with PLUGIN_PUBLIC_URL, after checking the public tree as it is (checkPublicTree for
// no package), "public tree URL, signed by the key in PLUGIN_SIGNING_KEY"; and last, when
// PLUGIN_PACKAGES left any out, the *.deb entries it left out:
//
//   dry run, nothing changed; a run would send
//     server https://repo.example.test
//     package hello_1.0-1_amd64.deb, 2048 bytes
//     upload directory hello-1.0-1
//     repository main
//     publication s3:main:debian/stable
//     left out hello-dbgsym_1.0-1_amd64.deb
//
// Fails before any request with `no Debian package in the working directory "DIR": no entry
// matches *.deb` (or `... matches PLUGIN_PACKAGES "PATTERNS"`), `cannot read the working directory
// "DIR": CAUSE` or `cannot read the directory "out" of PLUGIN_PACKAGES: CAUSE` when that is why
// nothing matched, `N Debian packages in the working directory (NAMES): set PLUGIN_PACKAGES to
// those to publish, e.g. PLUGIN_PACKAGES="*.deb"` for several without PLUGIN_PACKAGES,
// `PLUGIN_PACKAGES "TEXT" names no pattern` for a list of separators alone,
// `PLUGIN_PACKAGES matches N packages; one publish takes at most M`, `PLUGIN_PACKAGES matches two
// files named NAME (PATH, PATH): one upload directory holds one file of a name`, the errors of
// readSettings, checkUploadNames and clientConfig; later with the first error that no repeat
// mends: that of the upload, the add, or the one that decideRepair blames, with its suffix.
// Whatever the end, the outcome holds what the run knew by then for its result (run_result.h):
// the settings' repository and publication, the packages (with PLUGIN_JSON read once each for
// their size and SHA-256, whose read errors end the run before any request), the requests sent
// and the last check.
RunOutcome run(const EnvLookup& env, const RunOptions& options = {});

}  // namespace debpublish
