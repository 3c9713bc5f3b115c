/*
 * Looks for one wanted publication in the server's listing and words what differs. The answer
 * callback hands the listing to publicationMismatch, which compares storage, prefix and
 * distribution, then leaves kind and sources of the match to sourceMismatch. Folders are
 * translated to the listing's prefix form for comparing, and listed prefixes back to path form for
 * messages. An empty text means success throughout.
 */
#include "requests/find_publication.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "util/clip.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace debpublish {
namespace {

using Json = nlohmann::json;

// The text that `object` holds under `name`; empty when it holds no text there.
std::string textOf(const Json& object, const char* name) {
  // Requires `object` to be a JSON object; callers test is_object first. A missing member and one
  // of another type both give the empty text, so neither throws.
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

// `prefix` of the listing as a publish path writes it: the inverse of listedPrefix.
std::string folderOf(std::string_view prefix) {
  if (prefix == ".") return {};
  std::string folder;
  for (const char c : prefix) {
    // Doubling "_" keeps it apart from the "_" that stands for "/": "a/b_c" becomes "a_b__c".
    if (c == '_') {
      folder += "__";
    } else {
      folder += c == '/' ? '_' : c;
    }
  }
  return folder;
}

// A listed publication as a publish path names it.
std::string listedName(const Json& publication) {
  const std::string storage = textOf(publication, "Storage");
  return (storage.empty() ? "" : storage + ":") + folderOf(textOf(publication, "Prefix")) + "/" +
         textOf(publication, "Distribution");
}

// Each item of `items` shown as `show` gives it, joined with ", ".
template <typename Show>
std::string joinedList(const std::vector<Json>& items, Show show) {
  std::string text;
  for (const Json& item : items) text += (text.empty() ? "" : ", ") + show(item);
  return text;
}

// What the one publication that `wanted` names shows against it.
std::string sourceMismatch(const Json& publication, const PublicationWanted& wanted,
                           const std::string& name, const Redactor& redactor) {
  const std::string kind = textOf(publication, "SourceKind");
  if (kind != "local") {
    // Redacted before clipping, since a cut through a secret could leave a part that no longer
    // matches it.
    return "publication " + name + " is of source kind " +
           clipForMessage(redactor.redact(quote(kind))) + ", not \"local\"";
  }
  std::vector<Json> sources;
  if (const auto listed = publication.find("Sources"); listed != publication.end()) {
    // A missing or non-array "Sources" leaves the list empty, which the message below words as
    // "nothing".
    if (listed->is_array()) sources.assign(listed->begin(), listed->end());
  }
  for (const Json& source : sources) {
    if (source.is_object() && textOf(source, "Name") == wanted.repo) return {};
  }
  const std::string names = joinedList(sources, [](const Json& source) {
    // An item that is no object shows as a quoted empty name, so the list still tells that a
    // source was there.
    return quote(source.is_object() ? textOf(source, "Name") : "");
  });
  return "publication " + name + " publishes " +
         (names.empty() ? std::string("nothing") : clipForMessage(redactor.redact(names))) +
         ", not " + quote(wanted.repo);
}

}  // namespace

std::string publicationName(const PublicationWanted& wanted) {
  return "s3:" + std::string(wanted.repo) + ":" + std::string(wanted.folder) + "/" +
         std::string(wanted.distro);
}

std::string listedPrefix(std::string_view folder) {
  if (folder.empty()) return ".";
  std::string prefix;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != '_') {
      // Pairs are taken from left to right: "a_b__c" gives "a/b_c", and "a___b" gives "a_/b".
      prefix += folder[i];
    } else if (i + 1 < folder.size() && folder[i + 1] == '_') {
      prefix += '_';
      // Skips the second "_" of the pair, which would otherwise be read again as a "/".
      ++i;
    } else {
      prefix += '/';
    }
  }
  return prefix;
}

std::string publicationMismatch(std::string_view answer, const PublicationWanted& wanted,
                                const Redactor& redactor) {
  const Json listing = Json::parse(repairUtf8(answer), nullptr, false);
  if (!listing.is_array()) return "server answered the publication query with no JSON array";
  const std::string storage = "s3:" + std::string(wanted.repo);
  const std::string prefix = listedPrefix(wanted.folder);
  const std::string name = publicationName(wanted);
  std::vector<Json> publications;
  for (const Json& publication : listing) {
    if (!publication.is_object()) continue;
    if (textOf(publication, "Storage") == storage && textOf(publication, "Prefix") == prefix &&
        textOf(publication, "Distribution") == wanted.distro) {
      // The first publication that matches all three decides the result; later items are not
      // looked at.
      return sourceMismatch(publication, wanted, name, redactor);
    }
    // Kept for the message that lists what the server has instead; items that are no objects are
    // left out of it.
    publications.push_back(publication);
  }
  const std::string others = joinedList(publications, listedName);
  return "no publication " + name + " on the server; it has " +
         (others.empty() ? std::string("none") : clipForMessage(redactor.redact(others)));
}

Error findPublication(RepoClient& client, const PublicationWanted& wanted) {
  return client.send(Method::Get, "/api/publish", {},
                     [&wanted](std::string_view answer, const Redactor& redactor) {
                       return publicationMismatch(answer, wanted, redactor);
                     });
}

}  // namespace debpublish
