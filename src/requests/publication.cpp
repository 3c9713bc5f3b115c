#include "requests/publication.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "util/json_answer.h"
#include "util/json_string.h"
#include "util/quote.h"

namespace debpublish {
namespace {

using Json = nlohmann::json;
using namespace std::string_view_literals;

// The members up to the first passphrase, between the two, and after the second, with the
// quotation marks of the passphrase strings.
constexpr auto kBodyHead = R"({"Architectures":["amd64"],"Passphrase":")"sv;
constexpr auto kBodyMiddle = R"(","Signing":{"Batch":true,"Passphrase":")"sv;
constexpr auto kBodyTail = R"("},"SourceKind":"local"})"sv;

// The text that `object` holds under `name`; empty when it holds no text there.
std::string textOf(const Json& object, const char* name) {
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

// `prefix` of the listing as a publish path writes it: the inverse of listedPrefix.
std::string folderOf(std::string_view prefix) {
  if (prefix == ".") return {};
  std::string folder;
  for (const char c : prefix) {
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
template <typename Items, typename Show>
std::string joinedList(const Items& items, Show show) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + show(item);
  return text;
}

// What the one publication that `wanted` names shows against it.
std::string sourceMismatch(const Json& publication, const PublicationWanted& wanted,
                           const std::string& name, const Redactor& redactor) {
  const std::string kind = textOf(publication, "SourceKind");
  if (kind != "local") {
    return "publication " + name + " is of source kind " +
           shownPlainOrQuoted(redactor.redact(quote(kind))) + ", not \"local\"";
  }
  static const Json kNoSources = Json::array();
  const auto listed = publication.find("Sources");
  const Json& sources = listed != publication.end() && listed->is_array() ? *listed : kNoSources;
  for (const Json& source : sources) {
    if (source.is_object() && textOf(source, "Name") == wanted.repo) return {};
  }
  const std::string names = joinedList(sources, [](const Json& source) {
    return quote(source.is_object() ? textOf(source, "Name") : "");
  });
  return "publication " + name + " publishes " +
         (names.empty() ? std::string("nothing") : shownPlainOrQuoted(redactor.redact(names))) +
         ", not " + quote(wanted.repo);
}

}  // namespace

void encodePublishBody(std::string_view passphrase, Body& body) {
  const std::string escaped = escapeJsonString(passphrase);
  body.content_type = "application/json";
  body.bytes.clear();
  body.bytes.reserve(kBodyHead.size() + kBodyMiddle.size() + kBodyTail.size() + 2 * escaped.size());
  body.bytes += kBodyHead;
  body.bytes += escaped;
  body.bytes += kBodyMiddle;
  body.bytes += escaped;
  body.bytes += kBodyTail;
  body.holds_secret = true;
}

PublishAttempt updatePublication(RepoClient& client, std::string_view repo, std::string_view folder,
                                 std::string_view distro, std::string_view gpg_pass) {
  const auto encode = [gpg_pass](Body& body) {
    encodePublishBody(gpg_pass, body);
    return Error();
  };
  PublishAttempt attempt;
  const std::string path = publicationPath({repo, folder, distro});
  attempt.error = client.send(Method::Put, path, encode, {}, &attempt.outcome);
  return attempt;
}

std::string listedPrefix(std::string_view folder) {
  if (folder.empty()) return ".";
  std::string prefix;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != '_') {
      prefix += folder[i];
    } else if (i + 1 < folder.size() && folder[i + 1] == '_') {
      prefix += '_';
      ++i;
    } else {
      prefix += '/';
    }
  }
  return prefix;
}

std::string publicationMismatch(std::string_view answer, const PublicationWanted& wanted,
                                const Redactor& redactor) {
  const Result<Json> read = readJsonAnswer(answer);
  if (!read.ok()) return read.error();
  const Json& listing = read.value();
  if (!listing.is_array()) return "server answered the publication query with no JSON array";
  const std::string storage = publicationStorage(wanted);
  const std::string prefix = listedPrefix(wanted.folder);
  const std::string name = publicationName(wanted);
  std::vector<const Json*> publications;
  for (const Json& publication : listing) {
    if (!publication.is_object()) continue;
    if (textOf(publication, "Storage") == storage && textOf(publication, "Prefix") == prefix &&
        textOf(publication, "Distribution") == wanted.distro) {
      return sourceMismatch(publication, wanted, name, redactor);
    }
    publications.push_back(&publication);
  }
  const std::string others =
      joinedList(publications, [](const Json* publication) { return listedName(*publication); });
  return "no publication " + name + " on the server; it has " +
         (others.empty() ? std::string("none") : shownPlainOrQuoted(redactor.redact(others)));
}

Error findPublication(RepoClient& client, const PublicationWanted& wanted) {
  return client.send(Method::Get, publicationsPath(), {},
                     [&wanted](std::string_view answer, const Redactor& redactor) {
                       return publicationMismatch(answer, wanted, redactor);
                     });
}

}  // namespace debpublish
