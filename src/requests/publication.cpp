#include "requests/publication.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "requests/server_task.h"
#include "util/json_answer.h"
#include "util/json_string.h"
#include "util/quote.h"

namespace debpublish {
namespace {

using Json = nlohmann::json;
using namespace std::string_view_literals;

// The members up to the first passphrase, between the two, and after the second, with the
// quotation marks of the passphrase strings.
constexpr auto kBodyArchitectures = R"({"Architectures":["amd64"],)"sv;
constexpr auto kBodyForceOverwrite = R"("ForceOverwrite":true,)"sv;
constexpr auto kBodyHead = R"("Passphrase":")"sv;
constexpr auto kBodyMiddle = R"(","Signing":{"Batch":true,"Passphrase":")"sv;
constexpr auto kBodyTail = R"("},"SourceKind":"local"})"sv;

// The text that `object` holds under `name`; empty when it holds no text there.
std::string textOf(const Json& object, const char* name) {
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

// `prefix` of the listing as a publish path writes it: the inverse of listedPrefix.
std::string folderOf(std::string_view prefix) {
  return prefix == "." ? std::string() : prefixSegment(prefix);
}

// The prefix that the listing shows for the publication that `wanted` names.
std::string wantedPrefix(const PublicationWanted& wanted) {
  if (wanted.storage.kind == StorageName::Kind::RepositoryS3) return listedPrefix(wanted.folder);
  return wanted.folder.empty() ? "." : std::string(wanted.folder);
}

// The cause of a publish that the server refused because the publication's pool holds another
// file of a name that the publish writes; the empty text for any other refusal.
std::string poolConflictCause(const SendOutcome& refused, const Redactor& redactor) {
  if (refused.refusal != SendOutcome::Refusal::PoolConflict) return {};
  return "the publication's pool holds another file named " +
         shownPlainOrQuoted(redactor.redact(refused.conflicting_file)) +
         " (a package of the same version was replaced): publish once with PLUGIN_REPLACE=true";
}

// A listed publication as a publish path names it; one of the server's own storage at the root
// as ":.".
std::string listedName(const Json& publication) {
  const std::string storage = textOf(publication, "Storage");
  const std::string prefix = textOf(publication, "Prefix");
  const std::string folder = storage.empty() && prefix == "." ? ":." : folderOf(prefix);
  return (storage.empty() ? "" : storage + ":") + folder + "/" +
         textOf(publication, "Distribution");
}

// Each item of `items` shown as `show` gives it, joined with ", ".
template <typename Items, typename Show>
std::string joinedList(const Items& items, Show show) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + show(item);
  return text;
}

// What the one publication that `wanted` names shows against it; `component`, when given, is set
// to the component that it publishes REPO in.
std::string sourceMismatch(const Json& publication, const PublicationWanted& wanted,
                           const std::string& name, const Redactor& redactor,
                           std::string* component) {
  const std::string kind = textOf(publication, "SourceKind");
  if (kind != "local") {
    return "publication " + name + " is of source kind " +
           shownPlainOrQuoted(redactor.redact(quote(kind))) + ", not \"local\"";
  }
  static const Json kNoSources = Json::array();
  const auto listed = publication.find("Sources");
  const Json& sources = listed != publication.end() && listed->is_array() ? *listed : kNoSources;
  for (const Json& source : sources) {
    if (source.is_object() && textOf(source, "Name") == wanted.repo) {
      if (component != nullptr) *component = textOf(source, "Component");
      return {};
    }
  }
  const std::string names = joinedList(sources, [](const Json& source) {
    return quote(source.is_object() ? textOf(source, "Name") : "");
  });
  return "publication " + name + " publishes " +
         (names.empty() ? std::string("nothing") : shownPlainOrQuoted(redactor.redact(names))) +
         ", not " + quote(wanted.repo);
}

// Whether `publication` of the listing is the one with `storage`, `prefix` and `distro`.
bool isWanted(const Json& publication, std::string_view storage, std::string_view prefix,
              std::string_view distro) {
  return textOf(publication, "Storage") == storage && textOf(publication, "Prefix") == prefix &&
         textOf(publication, "Distribution") == distro;
}

// Keeps of the publication listing only the first publication with `storage`, `prefix` and
// `distro`, and of it only what sourceMismatch reads (its sources' names and components); the names
// of the other publications before it (listedName) go into `others`, joined with ", ", so that a
// listing of any length is held no further than that.
class ListingKeep {
 public:
  ListingKeep(std::string storage, std::string prefix, std::string distro, std::string& others)
      : storage_(std::move(storage)),
        prefix_(std::move(prefix)),
        distro_(std::move(distro)),
        others_(&others) {}

  bool operator()(int depth, nlohmann::json::parse_event_t event, Json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    path_.follow(depth, event, parsed);
    if (path_.at({})) return true;
    if (path_.at({"[]"})) {
      if (event != Event::object_end) return event == Event::object_start && !found_;
      if (isWanted(parsed, storage_, prefix_, distro_)) return found_ = true;
      *others_ += (others_->empty() ? "" : ", ") + listedName(parsed);
      return false;
    }
    // The texts of a publication, and the name and component of each of its sources.
    for (const std::string_view name : {"Storage", "Prefix", "Distribution", "SourceKind"}) {
      if (path_.at({"[]", name})) return event == Event::key || event == Event::value;
    }
    if (path_.at({"[]", "Sources"}) || path_.at({"[]", "Sources", "[]"})) return true;
    return (path_.at({"[]", "Sources", "[]", "Name"}) ||
            path_.at({"[]", "Sources", "[]", "Component"})) &&
           (event == Event::key || event == Event::value);
  }

 private:
  std::string storage_, prefix_, distro_;
  std::string* others_;
  bool found_ = false;
  JsonPath path_;
};

}  // namespace

void encodePublishBody(std::string_view passphrase, Body& body, bool force_overwrite) {
  const std::string escaped = escapeJsonString(passphrase);
  const std::string_view force = force_overwrite ? kBodyForceOverwrite : ""sv;
  body.content_type = "application/json";
  body.bytes.clear();
  body.bytes.reserve(kBodyArchitectures.size() + force.size() + kBodyHead.size() +
                     kBodyMiddle.size() + kBodyTail.size() + 2 * escaped.size());
  body.bytes += kBodyArchitectures;
  body.bytes += force;
  body.bytes += kBodyHead;
  body.bytes += escaped;
  body.bytes += kBodyMiddle;
  body.bytes += escaped;
  body.bytes += kBodyTail;
  body.holds_secret = true;
}

PublishAttempt updatePublication(RepoClient& client, const PublicationWanted& wanted,
                                 std::string_view gpg_pass, const PublishRequest& request) {
  const auto encode = [gpg_pass, force_overwrite = request.force_overwrite](Body& body) {
    encodePublishBody(gpg_pass, body, force_overwrite);
    return Error();
  };
  PublishAttempt attempt;
  attempt.error = client.send(Method::Put, publicationPath(wanted, {.as_task = request.as_task}),
                              {.body = encode,
                               .outcome = &attempt.outcome,
                               .follow = request.as_task ? taskFollower(client) : AnswerFollow(),
                               .refusal_cause = poolConflictCause});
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
                                const Redactor& redactor, std::string* component) {
  const std::string storage = publicationStorage(wanted);
  const std::string prefix = wantedPrefix(wanted);
  const std::string name = publicationName(wanted);
  std::string others;
  const Result<Json> read =
      readJsonAnswer(answer, ListingKeep(storage, prefix, std::string(wanted.distro), others));
  if (!read.ok()) return read.error();
  const Json& listing = read.value();
  if (!listing.is_array()) return "server answered the publication query with no JSON array";
  // The listing holds the wanted publication alone, when it lists it.
  for (const Json& publication : listing) {
    if (publication.is_object() && isWanted(publication, storage, prefix, wanted.distro)) {
      return sourceMismatch(publication, wanted, name, redactor, component);
    }
  }
  return "no publication " + name + " on the server; it has " +
         (others.empty() ? std::string("none") : shownPlainOrQuoted(redactor.redact(others)));
}

Error findPublication(RepoClient& client, const PublicationWanted& wanted, std::string* component) {
  return client.send(
      Method::Get, publicationsPath(),
      {.check = [&wanted, component](std::string_view answer, const Redactor& redactor) {
        return publicationMismatch(answer, wanted, redactor, component);
      }});
}

}  // namespace debpublish
