/*
 * Pairs the references of an add with the run's files, then looks at the public tree until it
 * lists those packages, a look ends in another state or the wait is spent. Only NotListed leads to
 * another look. The clock passed in gives both the time and the waits.
 */
#include "app/public_check.h"

#include <algorithm>

#include "app/publish_rounds.h"
#include "app/repair_decision.h"
#include "requests/prune_versions.h"
#include "util/units.h"

namespace debpublish {
namespace {

// `version` without its epoch ("1:1.0-1" gives "1.0-1").
std::string_view withoutEpoch(std::string_view version) {
  const std::size_t colon = version.find(':');
  return colon == std::string_view::npos ? version : version.substr(colon + 1);
}

}  // namespace

std::vector<PublicPackage> publicPackages(std::span<const std::string> refs,
                                          std::span<const PackageResult> files) {
  std::vector<PublicPackage> packages;
  for (const std::string& ref : refs) {
    const AddedPackage added = addedPackage(ref);
    const auto file = std::find_if(files.begin(), files.end(), [&](const PackageResult& result) {
      return files.size() == 1 ||
             (result.name == added.name && result.architecture == added.architecture &&
              (result.version == added.version || result.version == withoutEpoch(added.version)));
    });
    if (file == files.end()) continue;
    // The name, version and architecture come from the reference, epoch included; the file gives
    // only its hash and size.
    packages.push_back({added.name, added.version, added.architecture, file->sha256, file->size});
  }
  return packages;
}

PublicTreeCheck awaitPublicTree(const PublicTree& tree, std::span<const PublicPackage> packages,
                                std::chrono::milliseconds wait, const RepairClock& clock,
                                const std::function<void(std::string_view)>& told) {
  using std::chrono::milliseconds;
  const auto started = clockNow(clock);
  for (int looks = 1;; ++looks) {
    // apt has the rest of the wait.
    const auto before = std::chrono::duration_cast<milliseconds>(clockNow(clock) - started);
    // With a wait of 600 s and 20 s gone, this look is given 580 s.
    PublicTreeCheck check = checkPublicTree(tree, packages, wait - before);
    if (check.state != PublicTreeCheck::State::NotListed) return check;
    const auto spent = std::chrono::duration_cast<milliseconds>(clockNow(clock) - started);
    // The time is read again because the look itself takes some; past this return, wait - spent is
    // above zero.
    if (spent >= wait) {
      check.error = "public tree at " + std::string(tree.shown_url) + ": " + check.error +
                    " not listed after " + elapsedText(wait);
      return check;
    }
    // Cut to the time left: at 595 s of 600 s, a delay of 8 s becomes 5 s, and one more look
    // follows it.
    const milliseconds delay = std::min(repairDelay(looks, clockBits(clock)), wait - spent);
    if (told) {
      told("public tree does not list " + check.error + " yet: looking again in " +
           secondsText(static_cast<double>(delay.count()) / 1000.0));
    }
    waitOn(clock, delay);
  }
}

}  // namespace debpublish
