#include "requests/prune_versions.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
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

constexpr std::string_view kNotFound = "key not found";

// The four fields of `ref` joined by single spaces, or none.
bool parseRef(std::string_view ref, ListedRef& into) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t space = ref.find(' ', start);
    fields.push_back(ref.substr(start, space == std::string_view::npos ? space : space - start));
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
  into = {std::string(ref), std::string(fields[1]), std::string(fields[2]),
          std::string(fields[0].substr(1))};
  return true;
}

std::string packageOf(const AddedPackage& added) { return added.name + " " + added.architecture; }

}  // namespace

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
  const Result<Json> read = readJsonAnswer(answer);
  if (!read.ok()) return Failure{read.error()};
  const Json& refs = read.value();
  if (!refs.is_array()) {
    return Failure{"server answered the version listing of " + packageOf(added) +
                   " with no JSON array"};
  }
  if (refs.size() > limits::kListedVersions) {
    return Failure{"server listed more than " + std::to_string(limits::kListedVersions) +
                   " references for " + packageOf(added)};
  }
  std::vector<ListedRef> listed;
  listed.reserve(refs.size());
  for (const Json& item : refs) {
    ListedRef ref;
    if (!item.is_string() || !parseRef(item.get_ref<const std::string&>(), ref)) {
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

std::vector<ListedRef> versionsToRemove(std::vector<ListedRef> listed, const AddedPackage& added,
                                        std::size_t keep) {
  std::erase_if(listed, [&added](const ListedRef& ref) {
    return ref.name != added.name || ref.architecture != added.architecture;
  });
  std::stable_sort(listed.begin(), listed.end(), [](const ListedRef& a, const ListedRef& b) {
    return compareDebianVersions(a.version, b.version) > 0;
  });
  std::vector<ListedRef> removed;
  for (std::size_t i = keep; i < listed.size(); ++i) {
    if (compareDebianVersions(listed[i].version, added.version) == 0) continue;
    removed.push_back(std::move(listed[i]));
  }
  return removed;
}

Result<std::vector<ListedRef>> oldVersions(RepoClient& client, std::string_view repo,
                                           std::span<const AddedPackage> added, std::size_t keep,
                                           const PruneStep& step, SendOutcome* outcome,
                                           bool not_added_yet) {
  std::vector<ListedRef> old;
  for (const AddedPackage& package : added) {
    std::vector<ListedRef> listed;
    const auto check = [&](std::string_view answer, const Redactor& redactor) {
      Result<std::vector<ListedRef>> read = readVersionListing(answer, package, redactor);
      if (!read.ok()) return read.error();
      listed = std::move(read.value());
      return std::string();
    };
    const std::string path = packageVersionsPath(repo, package.name, package.architecture);
    if (step) step("Listing versions of", packageOf(package));
    if (Error error = client.send(Method::Get, path, {}, check, outcome); !error.empty()) {
      return Failure{std::move(error)};
    }
    const bool listed_already =
        std::any_of(listed.begin(), listed.end(), [&package](const ListedRef& ref) {
          return ref.name == package.name && ref.architecture == package.architecture &&
                 compareDebianVersions(ref.version, package.version) == 0;
        });
    if (not_added_yet && !listed_already) {
      listed.push_back({{}, package.name, package.version, package.architecture});
    }
    for (ListedRef& ref : versionsToRemove(std::move(listed), package, keep)) {
      old.push_back(std::move(ref));
    }
  }
  return old;
}

std::string shownVersions(std::span<const ListedRef> listed) {
  std::string shown;
  for (const ListedRef& ref : listed) {
    if (!shown.empty()) shown += ", ";
    shown += shownVersion(ref);
  }
  return shown.empty() ? "nothing" : shown;
}

Result<std::vector<ListedRef>> removeOldVersions(RepoClient& client, std::string_view repo,
                                                 std::span<const AddedPackage> added,
                                                 std::size_t keep, const PruneStep& step,
                                                 SendOutcome* outcome) {
  for (int round = 1;; ++round) {
    Result<std::vector<ListedRef>> old = oldVersions(client, repo, added, keep, step, outcome);
    if (!old.ok() || old.value().empty()) return old;
    Json refs = Json::array();
    for (const ListedRef& ref : old.value()) refs.push_back(ref.ref);
    const std::string bytes = Json{{"PackageRefs", std::move(refs)}}.dump();
    const auto body = [&bytes](Body& into) {
      into.content_type = "application/json";
      into.bytes = bytes;
      return Error{};
    };
    const std::size_t count = old.value().size();
    if (step)
      step("Removing", std::to_string(count) + (count == 1 ? " old version" : " old versions"));
    SendOutcome sent;
    Error error = client.send(Method::Delete, repoPackagesPath(repo), body, {}, &sent);
    if (outcome != nullptr) *outcome = sent;
    if (error.empty()) return old;
    const bool gone = sent.kind == SendOutcome::Kind::ErrorStatus && sent.status == 404 &&
                      error.find(kNotFound) != std::string::npos;
    if (!gone || round == limits::kPruneRounds) return Failure{std::move(error)};
  }
}

}  // namespace debpublish
