#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/repair_clock.h"
#include "app/run_outcome.h"
#include "requests/public_tree.h"

// The check of the public tree (PLUGIN_PUBLIC_URL) in a run: which packages it looks for, and
// its waits while the tree lags behind the server.
namespace debpublish {

// The packages that the add named (`refs`, NAME_VERSION_ARCH) as the public tree should list
// them, each with the size and SHA-256 of the run's file of that name, version and architecture
// (a version of the reference with its epoch, "1:1.0-1", names the file's "1.0-1"); the file
// alone when the run has one. A reference of no file of the run is left out.
std::vector<PublicPackage> publicPackages(std::span<const std::string> refs,
                                          std::span<const PackageResult> files);

// Checks the public tree (checkPublicTree, apt given the rest of `wait`) for `packages`; while
// apt takes the tree but does not find them, again after repairDelay's waits (through `clock`, the
// k-th wait after the k-th check), the last when `wait` is spent since the first check. A tree
// still without a package then fails with "public tree at URL: hello 1.0-1 amd64 not listed after
// 10 min" (elapsedText of `wait`); the state stays NotListed. `told`, when set, hears of each wait
// before it begins: "public tree does not list hello 1.0-1 amd64 yet: looking again in 2.00 s".
PublicTreeCheck awaitPublicTree(const PublicTree& tree, std::span<const PublicPackage> packages,
                                std::chrono::milliseconds wait, const RepairClock& clock,
                                const std::function<void(std::string_view)>& told = {});

}  // namespace debpublish
