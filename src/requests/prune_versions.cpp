/*
 * Finds which versions of the added packages go beyond the number to keep, deletes their
 * references from the repository, and checks the result against new listings. oldVersions lists
 * each distinct package, and splitVersions ranks what came back and divides it into kept and
 * removed. removeOldVersions runs both again before each DELETE, so a repeated round never works
 * from a stale listing. The Pruning it returns is what checkPruning compares with the server's
 * later state. Listings are parsed by readVersionListing, which refuses the whole answer over one
 * malformed reference.
 */
#include "requests/prune_versions.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <utility>

#include "package/debian_version.h"
#include "requests/add_uploaded_files.h"
#include "requests/routes.h"
#include "util/json_answer.h"
#include "util/limits.h"
#include "util/quote.h"

namespace debpublish {
namespace {

using Json = nlohmann::json;

// Reads `ref` into `into` when it is "P<arch> <name> <version> <hash>", four fields joined by
// single spaces, each of the bytes its part allows; false otherwise.
bool parseRef(std::string_view ref, ListedRef& into) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t space = ref.find(' ', start);
    fields.push_back(ref.substr(start, space == std::string_view::npos ? space : space - start));
    // Five fields are enough to refuse the text, so a long one is not split to its end. Two spaces
    // in a row make an empty field: "Pamd64 a  1 ff" has five.
    if (space == std::string_view::npos || fields.size() > 4) break;
    start = space + 1;
  }
  if (fields.size() != 4 || !fields[0].starts_with('P')) return false;
  const std::string_view hash = fields[3];
  const bool hex = !hash.empty() && std::all_of(hash.begin(), hash.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (!isArchitecture(fields[0].substr(1)) || !isPackageName(fields[1]) ||
      !isPackageVersion(fields[2]) || !hex) {
    return false;
  }
  // The whole text is kept beside its parts, since removeOldVersions sends it back as it came and
  // splitVersions tells duplicates by it.
  into = {std::string(ref), std::string(fields[1]), std::string(fields[2]),
          std::string(fields[0].substr(1))};
  return true;
}

std::string packageOf(const AddedPackage& added) { return added.name + " " + added.architecture; }

// Whether `ref` is a version of the package `added`.
bool isOf(const ListedRef& ref, const AddedPackage& added) {
  return ref.name == added.name && ref.architecture == added.architecture;
}

// Whether `ref` is one of the versions of `added`.
bool isAdded(const ListedRef& ref, std::span<const AddedPackage> added) {
  return std::any_of(added.begin(), added.end(), [&ref](const AddedPackage& package) {
    return isOf(ref, package) && compareDebianVersions(ref.version, package.version) == 0;
  });
}

// The packages (a name and an architecture) of `added`, each once, in the order of `added`.
std::vector<AddedPackage> distinctPackages(std::span<const AddedPackage> added) {
  // An entry keeps the version of the first package with its name and architecture, but the
  // callers here go only by those two.
  std::vector<AddedPackage> packages;
  for (const AddedPackage& package : added) {
    const bool seen =
        std::any_of(packages.begin(), packages.end(), [&package](const AddedPackage& other) {
          return other.name == package.name && other.architecture == package.architecture;
        });
    if (!seen) packages.push_back(package);
  }
  return packages;
}

void appended(std::vector<ListedRef>& to, std::vector<ListedRef> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// What a listing shows that fails a check of it; empty when it passes.
using ListingCheck = std::function<std::string(const std::vector<ListedRef>& listed)>;

// Lists the versions of `package` with a GET to packageVersionsPath into `listed`, which `judge`,
// when given, then checks; `step` and `outcome` as oldVersions has them.
Error listVersions(RepoClient& client, std::string_view repo, const AddedPackage& package,
                   std::vector<ListedRef>& listed, const PruneStep& step = {},
                   SendOutcome* outcome = nullptr, const ListingCheck& judge = {}) {
  const auto check = [&](std::string_view answer, const Redactor& redactor) {
    Result<std::vector<ListedRef>> read = readVersionListing(answer, package, redactor);
    if (!read.ok()) return read.error();
    // Replaces `listed` as a whole, so a second call of the check cannot add to an earlier answer.
    // `judge` sees only listings that parsed in full.
    listed = std::move(read.value());
    return judge ? judge(listed) : std::string();
  };
  if (step) step("Listing versions of", packageOf(package));
  return client.send(Method::Get, packageVersionsPath(repo, package.name, package.architecture),
                     {.check = check, .outcome = outcome});
}

}  // namespace

// Needs a reference with two underscores, of the form isPackageRef accepts. "hello_1.0-1_amd64" is
// cut at 5 and 11, which gives a version of 11 - 5 - 1 = 5 bytes.
AddedPackage addedPackage(std::string_view ref) {
  const std::size_t first = ref.find('_');
  const std::size_t last = ref.rfind('_');
  return {std::string(ref.substr(0, first)), std::string(ref.substr(first + 1, last - first - 1)),
          std::string(ref.substr(last + 1))};
}

std::string shownVersion(const ListedRef& listed) {
  return listed.name + " " + listed.version + " " + listed.architecture;
}

Result<std::vector<ListedRef>> readVersionListing(std::string_view answer,
                                                  const AddedPackage& added,
                                                  const Redactor& redactor) {
  // One item more than the bound tells a listing beyond it.
  const Result<Json> read = readJsonAnswer(answer, firstItems(limits::kListedVersions + 1));
  if (!read.ok()) return Failure{read.error()};
  const Json& refs = read.value();
  if (!refs.is_array()) {
    return Failure{"server answered the version listing of " + packageOf(added) +
                   " with no JSON array"};
  }
  // Too long a listing is refused and not cut, because versions missing from it would shift the
  // ranking that decides what is removed.
  if (refs.size() > limits::kListedVersions) {
    return Failure{"server listed more than " + std::to_string(limits::kListedVersions) +
                   " references for " + packageOf(added)};
  }
  std::vector<ListedRef> listed;
  listed.reserve(refs.size());
  for (const Json& item : refs) {
    ListedRef ref;
    if (!item.is_string() || !parseRef(item.get_ref<const std::string&>(), ref)) {
      // The replace handler keeps dump() from throwing on invalid UTF-8 while the error message is
      // being made.
      const std::string text = item.is_string()
                                   ? item.get_ref<const std::string&>()
                                   : item.dump(-1, ' ', false, Json::error_handler_t::replace);
      return Failure{R"(server listed a reference that is no "P<arch> <name> <version> <hash>": )" +
                     shownQuoted(redactor.redact(text))};
    }
    listed.push_back(std::move(ref));
  }
  return listed;
}

Pruning splitVersions(const std::vector<ListedRef>& listed, std::span<const AddedPackage> added,
                      std::size_t keep) {
  Pruning pruning;
  for (const AddedPackage& package : distinctPackages(added)) {
    std::vector<ListedRef> versions;
    std::unordered_set<std::string_view> seen;
    for (const ListedRef& ref : listed) {
      // A reference listed twice counts once, or it would take two of the `keep` places. Entries
      // with an empty reference, which oldVersions makes, are not compared, as they would all look
      // alike.
      if (!isOf(ref, package) || (!ref.ref.empty() && !seen.insert(ref.ref).second)) continue;
      versions.push_back(ref);
    }
    // Stable, so references with equal versions but different hashes keep the listing's order.
    std::stable_sort(versions.begin(), versions.end(), [](const ListedRef& a, const ListedRef& b) {
      return compareDebianVersions(a.version, b.version) > 0;
    });
    for (std::size_t i = 0; i < versions.size(); ++i) {
      const bool stays = i < keep || isAdded(versions[i], added);
      (stays ? pruning.kept : pruning.removed).push_back(std::move(versions[i]));
    }
  }
  return pruning;
}

Result<Pruning> oldVersions(RepoClient& client, std::string_view repo,
                            std::span<const AddedPackage> added, std::size_t keep,
                            const PruneOptions& options) {
  std::vector<ListedRef> all;
  for (const AddedPackage& package : distinctPackages(added)) {
    std::vector<ListedRef> listed;
    if (Error error = listVersions(client, repo, package, listed, options.step, options.outcome);
        !error.empty()) {
      return Failure{std::move(error)};
    }
    appended(all, std::move(listed));
  }
  // Counts packages the server does not list yet as if they were there. With 1.0 and 1.1 listed,
  // `keep` 2 and 1.2 to come, 1.0 is shown as old; by the listing alone nothing would be.
  if (options.not_added_yet) {
    for (const AddedPackage& package : added) {
      const bool listed_already =
          std::any_of(all.begin(), all.end(), [&package](const ListedRef& ref) {
            return isAdded(ref, {&package, 1});
          });
      // The entry has no reference to delete, but it matches an added version, so splitVersions
      // always puts it among the kept. A repeat in `added` then finds it in `all` and adds
      // nothing.
      if (!listed_already) all.push_back({{}, package.name, package.version, package.architecture});
    }
  }
  return splitVersions(all, added, keep);
}

std::string shownVersions(std::span<const ListedRef> listed) {
  std::string shown;
  for (const ListedRef& ref : listed) {
    if (!shown.empty()) shown += ", ";
    shown += shownVersion(ref);
  }
  return shown.empty() ? "nothing" : shown;
}

Result<Pruning> removeOldVersions(RepoClient& client, std::string_view repo,
                                  std::span<const AddedPackage> added, std::size_t keep,
                                  const PruneOptions& options) {
  const PruneStep& step = options.step;
  SendOutcome* outcome = options.outcome;
  for (int round = 1;; ++round) {
    // not_added_yet is left out, so the versions to delete are chosen from what the server lists
    // now, and each carries a reference.
    Result<Pruning> old =
        oldVersions(client, repo, added, keep, {.step = step, .outcome = outcome});
    // Either the listing failed or nothing is old; both end the call without a DELETE.
    if (!old.ok() || old.value().removed.empty()) return old;
    Json refs = Json::array();
    for (const ListedRef& ref : old.value().removed) refs.push_back(ref.ref);
    const std::string bytes = Json{{"PackageRefs", std::move(refs)}}.dump();
    // Copies `bytes` and does not move it, so the body is the same however often it is asked for.
    // `bytes` must outlive the send below.
    const auto body = [&bytes](Body& into) {
      into.content_type = "application/json";
      into.bytes = bytes;
      return Error{};
    };
    const std::size_t count = old.value().removed.size();
    if (step)
      step("Removing", std::to_string(count) + (count == 1 ? " old version" : " old versions"));
    // Kept locally because the refusal is needed below even when the caller asked for no outcome.
    SendOutcome sent;
    Error error =
        client.send(Method::Delete, repoPackagesPath(repo), {.body = body, .outcome = &sent});
    if (outcome != nullptr) *outcome = sent;
    if (error.empty()) return old;
    const bool gone = sent.refusal == SendOutcome::Refusal::KeyNotFound;
    // Only a KeyNotFound refusal leads to another round, which lists afresh and builds a new set
    // of references. Other errors end the call, and so does that refusal in round
    // limits::kPruneRounds, which is why the loop needs no condition of its own.
    if (!gone || round == limits::kPruneRounds) return Failure{std::move(error)};
  }
}

Error checkPruning(RepoClient& client, std::string_view repo, std::span<const AddedPackage> added,
                   const Pruning& pruning, std::size_t keep, const PruneStep& step) {
  for (const AddedPackage& package : distinctPackages(added)) {
    const auto judge = [&](const std::vector<ListedRef>& listed) {
      // Compares whole references, hash included, so the same version with another hash does not
      // count as the one removed or kept.
      const auto holds = [&listed](const ListedRef& ref) {
        return std::any_of(listed.begin(), listed.end(),
                           [&ref](const ListedRef& item) { return item.ref == ref.ref; });
      };
      const auto newer = [&listed, &package](const ListedRef& ref) {
        return static_cast<std::size_t>(
            std::count_if(listed.begin(), listed.end(), [&](const ListedRef& item) {
              return isOf(item, package) && compareDebianVersions(item.version, ref.version) > 0;
            }));
      };
      for (const ListedRef& ref : pruning.removed) {
        if (isOf(ref, package) && holds(ref)) {
          return "server still holds the removed " + shownVersion(ref);
        }
      }
      for (const ListedRef& ref : pruning.kept) {
        // A kept version may be missing once at least `keep` newer ones are listed, since a later
        // pruning would drop it too. With `keep` 2 and 1.1 missing, a listing of 1.2 and 1.3
        // passes, while 1.2 alone means that 1.1 was lost.
        if (isOf(ref, package) && !holds(ref) && newer(ref) < keep) {
          return "server lost the kept " + shownVersion(ref);
        }
      }
      return std::string();
    };
    std::vector<ListedRef> listed;
    // Listed anew for each package, with `judge` run on the answer; the first package that fails
    // ends the check.
    if (Error error = listVersions(client, repo, package, listed, step, nullptr, judge);
        !error.empty()) {
      return error;
    }
  }
  return {};
}

}  // namespace debpublish
