#include "requests/public_tree.h"

#include <apt-pkg/strutl.h>
#include <apt-pkg/tagfile.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "util/gpgv.h"
#include "util/quote.h"

namespace debpublish {
namespace {

// One index file as Release lists it under SHA256.
struct ListedIndex {
  std::string path;  // relative to dists/DISTRO/
  std::uint64_t size = 0;
  std::string sha256;
};

// What the Release text says that the check reads.
struct ReleaseFields {
  std::vector<std::string> architectures;
  std::vector<std::string> components;
  std::vector<ListedIndex> sha256;
  std::string valid_until;
};

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t\n\r", pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t\n\r", start), text.size());
    out.emplace_back(text.substr(start, end - start));
    pos = end;
  }
  return out;
}

// The fields of a Release text, parsed with apt's tag-file reader; none when it reads no stanza
// or a line of its SHA256 is no "HASH SIZE PATH".
std::optional<ReleaseFields> releaseFields(std::string_view release) {
  std::string text(release);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  text += "\n\n";
  pkgTagSection section;
  if (!section.Scan(text.data(), text.size())) return std::nullopt;
  ReleaseFields fields;
  fields.architectures = words(section.FindS("Architectures"));
  fields.components = words(section.FindS("Components"));
  fields.valid_until = section.FindS("Valid-Until");
  const std::vector<std::string> listed = words(section.FindS("SHA256"));
  if (listed.size() % 3 != 0) return std::nullopt;
  for (std::size_t i = 0; i < listed.size(); i += 3) {
    const std::string& size = listed[i + 1];
    if (size.empty() || size.size() >= 20 ||
        size.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    fields.sha256.push_back({listed[i + 2], std::stoull(size), listed[i]});
  }
  return fields;
}

// One check of the tree: the requests it makes, and the texts of the links that broke.
class TreeCheck {
 public:
  TreeCheck(RepoClient& client, const PublicTree& tree)
      : client_(client),
        tree_(tree),
        prefix_("public tree at " + std::string(tree.shown_url) + ": ") {}

  PublicTreeCheck run(std::span<const PublicPackage> packages,
                      std::span<const std::string> architectures, std::time_t now);

 private:
  using State = PublicTreeCheck::State;
  PublicTreeCheck fail(State state, std::string_view link) const {
    return {state, prefix_ + std::string(link)};
  }
  // The body of a GET of `path`, at most the client's body limit; `outcome` tells how it ended.
  Result<std::string> fetch(const std::string& path, SendOutcome& outcome) {
    std::string body;
    const AnswerCheck keep = [&body](std::string_view answer, const Redactor&) {
      body = answer;
      return std::string();
    };
    if (Error error = client_.send(Method::Get, path, {.check = keep, .outcome = &outcome});
        !error.empty()) {
      return Failure{std::move(error)};
    }
    return body;
  }
  // The Release text that the key signs; none when `failure` is set to why there is none.
  std::optional<std::string> signedRelease(PublicTreeCheck& failure);
  // Checks one index and the packages it lists; `found` is set for each package it lists.
  std::optional<PublicTreeCheck> checkIndex(const ListedIndex& index,
                                            std::span<const PublicPackage> packages,
                                            std::vector<bool>& found);

  RepoClient& client_;
  const PublicTree& tree_;
  const std::string prefix_;
  std::string release_name_;               // dists/DISTRO/InRelease, or dists/DISTRO/Release
  std::vector<std::string> pool_checked_;  // the pool files whose size was asked for
};

std::optional<std::string> TreeCheck::signedRelease(PublicTreeCheck& failure) {
  const std::string dists = "dists/" + std::string(tree_.distro) + "/";
  SendOutcome outcome;
  Result<std::string> in_release = fetch("/" + dists + "InRelease", outcome);
  std::optional<Result<SignatureVerdict>> verdict;
  std::string release_text;
  std::string signature_name = dists + "InRelease";
  if (in_release.ok()) {
    release_name_ = signature_name;
    verdict = verifyClearSigned(tree_.key, in_release.value());
  } else if (outcome.kind == SendOutcome::Kind::ErrorStatus && outcome.status == 404) {
    // A tree without InRelease: Release, and its detached signature.
    Result<std::string> release = fetch("/" + dists + "Release", outcome);
    if (!release.ok()) {
      failure = {State::Failed, release.error()};
      return std::nullopt;
    }
    Result<std::string> signature = fetch("/" + dists + "Release.gpg", outcome);
    if (!signature.ok()) {
      failure = {State::Failed, signature.error()};
      return std::nullopt;
    }
    release_name_ = dists + "Release";
    signature_name = dists + "Release.gpg";
    verdict = verifyDetached(tree_.key, release.value(), signature.value());
    release_text = std::move(release.value());
  } else {
    failure = {State::Failed, in_release.error()};
    return std::nullopt;
  }
  if (!verdict->ok()) {
    failure = {State::Failed, verdict->error()};
    return std::nullopt;
  }
  SignatureVerdict& judged = verdict->value();
  const std::string detail = " (gpgv: " + shownPlainOrQuoted(judged.detail) + ")";
  switch (judged.kind) {
    case SignatureVerdict::Kind::Good:
      break;
    case SignatureVerdict::Kind::Bad:
      failure = fail(State::Broken, signature_name + " has a bad signature" + detail);
      return std::nullopt;
    case SignatureVerdict::Kind::NotTheKey:
      failure = fail(State::WrongKey,
                     signature_name + " is not signed by the key in PLUGIN_SIGNING_KEY" + detail);
      return std::nullopt;
  }
  return release_text.empty() ? std::move(judged.signed_text) : std::move(release_text);
}

std::optional<PublicTreeCheck> TreeCheck::checkIndex(const ListedIndex& index,
                                                     std::span<const PublicPackage> packages,
                                                     std::vector<bool>& found) {
  const IndexCoding coding = index.path.ends_with(".gz")   ? IndexCoding::Gzip
                             : index.path.ends_with(".xz") ? IndexCoding::Xz
                                                           : IndexCoding::None;
  Result<PackagesReader> made = PackagesReader::make(coding, {packages.begin(), packages.end()});
  if (!made.ok()) return PublicTreeCheck{State::Failed, made.error()};
  PackagesReader& reader = made.value();
  // The reader's error stops the transfer, and is the request's error.
  Error read_error;
  const BodyReader take = [&reader, &read_error](std::string_view piece) {
    read_error = reader.add(piece);
    return read_error;
  };
  const std::string path = "/dists/" + std::string(tree_.distro) + "/" + index.path;
  if (Error error = client_.receive(path, take); !error.empty()) {
    if (!read_error.empty()) return fail(State::Broken, index.path + ": " + read_error);
    return PublicTreeCheck{State::Failed, std::move(error)};
  }
  if (Error error = reader.finish(); !error.empty()) {
    return fail(State::Broken, index.path + ": " + error);
  }
  if (reader.size() != index.size) {
    return fail(State::Broken, index.path + " has " + std::to_string(reader.size()) +
                                   " bytes, Release says " + std::to_string(index.size));
  }
  if (const std::string sha256 = reader.sha256(); sha256 != index.sha256) {
    return fail(State::Broken, index.path + " has SHA256 " + sha256 + ", Release says " +
                                   shownPlainOrQuoted(index.sha256));
  }
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const std::optional<IndexedPackage>& listed = reader.found()[i];
    if (!listed) continue;
    const PublicPackage& package = packages[i];
    const std::string lists = index.path + " lists " + shownPackage(package);
    if (listed->sha256 != package.sha256) {
      return fail(State::Broken, lists + " with SHA256 " + shownPlainOrQuoted(listed->sha256) +
                                     ", the uploaded file has " + package.sha256);
    }
    if (!listed->has_size || listed->size != package.size) {
      return fail(State::Broken, lists + " with Size " +
                                     (listed->has_size ? std::to_string(listed->size) : "none") +
                                     ", the uploaded file has " + std::to_string(package.size));
    }
    found[i] = true;
    if (std::find(pool_checked_.begin(), pool_checked_.end(), listed->filename) !=
        pool_checked_.end()) {
      continue;
    }
    pool_checked_.push_back(listed->filename);
    Result<std::uint64_t> pool_size = client_.contentLength("/" + listed->filename);
    if (!pool_size.ok()) return PublicTreeCheck{State::Failed, pool_size.error()};
    if (pool_size.value() != listed->size) {
      return fail(State::Broken, shownPlainOrQuoted(listed->filename) + " has " +
                                     std::to_string(pool_size.value()) + " bytes, Packages says " +
                                     std::to_string(listed->size));
    }
  }
  return std::nullopt;
}

PublicTreeCheck TreeCheck::run(std::span<const PublicPackage> packages,
                               std::span<const std::string> architectures, std::time_t now) {
  PublicTreeCheck failure;
  const std::optional<std::string> release = signedRelease(failure);
  if (!release) return failure;
  const std::optional<ReleaseFields> fields = releaseFields(*release);
  if (!fields) return fail(State::Broken, release_name_ + " cannot be read as a Release file");
  if (!fields->valid_until.empty()) {
    std::time_t valid_until = 0;
    if (!RFC1123StrToTime(fields->valid_until, valid_until)) {
      return fail(State::Broken, release_name_ + " cannot be read as a Release file");
    }
    if (valid_until < now) {
      return fail(State::Broken, release_name_ + " expired on " +
                                     shownPlainOrQuoted(fields->valid_until) + " (Valid-Until)");
    }
  }
  // The architectures whose indexes are read: "all" stands for each of Release's.
  std::vector<std::string> arches;
  for (const std::string& arch : architectures) {
    const std::vector<std::string> each =
        arch == "all" ? fields->architectures : std::vector<std::string>{arch};
    for (const std::string& one : each) {
      if (one != "all" && std::find(arches.begin(), arches.end(), one) == arches.end()) {
        arches.push_back(one);
      }
    }
  }
  std::vector<bool> listed_everywhere(packages.size(), true);
  for (const std::string& arch : arches) {
    std::vector<bool> found(packages.size(), false);
    bool any_index = false;
    for (const std::string& component : fields->components) {
      std::string stem = component;
      stem += "/binary-";
      stem += arch;
      stem += "/Packages";
      const ListedIndex* chosen = nullptr;
      for (const std::string_view suffix : {"", ".gz", ".xz"}) {
        const std::string name = stem + std::string(suffix);
        const auto it =
            std::find_if(fields->sha256.begin(), fields->sha256.end(),
                         [&name](const ListedIndex& index) { return index.path == name; });
        if (it != fields->sha256.end()) {
          chosen = &*it;
          break;
        }
      }
      if (chosen == nullptr) continue;
      any_index = true;
      if (std::optional<PublicTreeCheck> broken = checkIndex(*chosen, packages, found)) {
        return *broken;
      }
    }
    if (!any_index) {
      return fail(State::Broken, release_name_ + " lists no Packages index of " + arch);
    }
    for (std::size_t i = 0; i < packages.size(); ++i) {
      const std::string& own = packages[i].architecture;
      if ((own == arch || own == "all") && !found[i]) listed_everywhere[i] = false;
    }
  }
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (!listed_everywhere[i]) return {State::NotListed, shownPackage(packages[i])};
  }
  return {};
}

}  // namespace

PublicTreeCheck checkPublicTree(RepoClient& client, const PublicTree& tree,
                                std::span<const PublicPackage> packages,
                                std::span<const std::string> architectures, std::time_t now) {
  return TreeCheck(client, tree).run(packages, architectures, now);
}

}  // namespace debpublish
