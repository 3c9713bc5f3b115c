#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// The removal of old versions of the packages that a run added (PLUGIN_KEEP): the listing of
// each package's versions, the choice of those to remove and the one request that removes them.

// A package that a run added, as the add named it (NAME_VERSION_ARCH).
struct AddedPackage {
  std::string name;
  std::string version;
  std::string architecture;
};

// The package of the add's reference `ref`, an isPackageRef: its parts between the first and the
// last "_".
AddedPackage addedPackage(std::string_view ref);

// One reference of a version listing, "P<arch> <name> <version> <hash>".
struct ListedRef {
  std::string ref;  // as listed, which the removal names
  std::string name;
  std::string version;
  std::string architecture;
};

// "hello 0.9-1 amd64": the package of a listed reference as messages show it.
std::string shownVersion(const ListedRef& listed);

// Reads an answer to the listing of packageVersionsPath: a JSON array of at most
// limits::kListedVersions references, each a text of four fields joined by single spaces: "P" and
// an architecture, a name, a version (isArchitecture, isPackageName, isPackageVersion) and a hash
// of lower-case hexadecimal digits. Fails with readJsonAnswer's failure for an answer that nests
// too deep, `server answered the version listing of NAME ARCH with no JSON array`,
// `server listed more than N references for NAME ARCH`, or
// `server listed a reference that is no "P<arch> <name> <version> <hash>": REF`, the first such
// REF (its JSON text when it is no string) through shownQuoted with secrets hidden.
Result<std::vector<ListedRef>> readVersionListing(std::string_view answer,
                                                  const AddedPackage& added,
                                                  const Redactor& redactor);

// What the removal of old versions does with the versions of the added packages.
struct Pruning {
  std::vector<ListedRef> removed;
  std::vector<ListedRef> kept;  // listed and not removed; of the added packages alone
};

// The references of `listed` to remove when the newest `keep` (1 or more) versions of each
// package of `added` (a name and an architecture) stay, and those that stay: of those whose name
// and architecture are exactly a package's, each reference once, in the order of their versions by
// compareDebianVersions, newest first, all after the first `keep` are removed, except the versions
// of `added` (all that the run added), which always stay. Grouped by package, in the order of
// `added`. Others than the packages' are neither removed nor kept.
Pruning splitVersions(const std::vector<ListedRef>& listed, std::span<const AddedPackage> added,
                      std::size_t keep);

// Told before each request of removeOldVersions what it does: ("Listing versions of",
// "hello amd64"), ("Removing", "2 old versions").
using PruneStep = std::function<void(std::string_view action, std::string_view what)>;

// How oldVersions and removeOldVersions make their requests.
struct PruneOptions {
  PruneStep step{};                // told before each request
  SendOutcome* outcome = nullptr;  // told how the last request ended
  // The dry run (oldVersions alone): each of `added` counts among the versions listed when the
  // listing lacks it (and is kept, with an empty `ref`).
  bool not_added_yet = false;
};

// Lists the versions of each package of `added` (a name and an architecture) once, with a GET to
// packageVersionsPath (readVersionListing), and gives their splitVersions: what a run removes, and
// the dry run's plan of it. Fails with the first listing's error.
Result<Pruning> oldVersions(RepoClient& client, std::string_view repo,
                            std::span<const AddedPackage> added, std::size_t keep,
                            const PruneOptions& options = {});

// "hello 0.9-1 amd64, hello 0.8-1 amd64": each of `listed` through shownVersion, or "nothing".
std::string shownVersions(std::span<const ListedRef> listed);

// Removes the oldVersions of `added`, when there are any, in one DELETE to repoPackagesPath with
// the body {"PackageRefs":[REF,...]}. When the server answers 404 with "key not found" (another
// run removed one of them first), lists again and removes what is left, in at most
// limits::kPruneRounds rounds (a server removes none of a delete that names a missing reference).
// Gives what the delete removed and what the listing kept, or the error of a listing or of the
// delete (the last round's, when every round met a 404).
Result<Pruning> removeOldVersions(RepoClient& client, std::string_view repo,
                                  std::span<const AddedPackage> added, std::size_t keep,
                                  const PruneOptions& options = {});

// The check after the publish, with PLUGIN_VERIFY, of what removeOldVersions did (`pruning`,
// keeping `keep`): lists each package of `added` again, once, and gives the empty text when no
// removed reference is listed and each kept one is, or is gone with `keep` newer versions listed
// (another run's removal took it rightly). Otherwise the error of the listing, or
// `Get "URL": server still holds the removed hello 0.9-1 amd64` or
// `Get "URL": server lost the kept hello 1.0-1 amd64`, the first such.
// `step` is told before each listing.
Error checkPruning(RepoClient& client, std::string_view repo, std::span<const AddedPackage> added,
                   const Pruning& pruning, std::size_t keep, const PruneStep& step = {});

}  // namespace debpublish
