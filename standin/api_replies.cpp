/*
 * Answers the HTTP operations of a repository server. Each request first meets the failures set in
 * the options, then the credential check, and is then matched by method and path segments; what
 * matches nothing gets a 404. Uploads, additions, searches and removals work on the repository,
 * and a publish hands the repository's current keys to the publication. Adding and publishing go
 * through lasting, which may run them as a task or under a proxy timeout, so their work owns
 * copies of what it needs from the request.
 */
#include "api_replies.h"

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "json_reply.h"
#include "multipart.h"
#include "target.h"

namespace standin {
namespace {

using Json = nlohmann::json;
using testsupport::Reply;

// Error answers carry a JSON body, but are labelled as plain text, as real servers do.
Reply errorReply(int status, const std::string& message) {
  return Reply{.status = status,
               .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
               .body = jsonOf(Json{{"error", message}})};
}

// The bytes that `text` encodes in base64 (RFC 4648: the standard alphabet, padded with "=" to a
// multiple of four characters, unused bits zero); nullopt when it is not such a text. The stand-in
// decodes what it is sent, as a server does, rather than encode the expected credentials with
// the client's own encoder.
std::optional<std::string> decodeBase64(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // An empty text passes and decodes to no bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two "=" are taken off; one that remains is not in the alphabet, so the loop refuses
  // it, as in "T===".
  text.remove_suffix(text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0);
  std::string bytes;
  std::uint32_t bits = 0;
  int pending = 0;  // bits taken in and not yet a byte
  for (const char digit : text) {
    const size_t value = kAlphabet.find(digit);
    if (value == std::string_view::npos) return std::nullopt;
    // Older bits may be shifted out at the top: only the lowest `pending` bits still count. "TWE="
    // brings 19, 22 and 4: after 22 there are 12 bits, which give "M" and leave 4; after 4 there
    // are 10, which give "a" and leave 2.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      bytes += static_cast<char>((bits >> pending) & 0xFFu);
    }
  }
  // The bits left over must be zero, so that each byte string has one accepted spelling: "TWE="
  // passes, while "TWF=" leaves the bits 01 and is refused.
  if ((bits & ((1u << pending) - 1)) != 0) return std::nullopt;
  return bytes;
}

Reply unknownRepo(const std::string& repo) {
  return errorReply(404, "local repo with name " + repo + " not found");
}

// The name and architecture of a query "Name (NAME), $Architecture (ARCH)" (the terms joined by
// "," in either order, spaces around them), or none for any other query.
std::optional<std::pair<std::string, std::string>> nameAndArchitecture(std::string_view query) {
  std::optional<std::string> name, architecture;
  // Takes one term per round, up to the next comma. A value that itself holds a comma is split and
  // so fails the check for the closing parenthesis.
  while (!query.empty()) {
    const size_t comma = query.find(',');
    std::string_view term = query.substr(0, comma);
    query = comma == std::string_view::npos ? "" : query.substr(comma + 1);
    while (term.starts_with(' ')) term.remove_prefix(1);
    while (term.ends_with(' ')) term.remove_suffix(1);
    const size_t open = term.find(" (");
    if (open == std::string_view::npos || !term.ends_with(')')) return std::nullopt;
    const std::string_view field = term.substr(0, open);
    // Leaves out the " (" and the final ")", three characters in all: in "Name (foo)" the size is
    // 10 and `open` is 4, so 3 characters are taken from position 6.
    std::string value(term.substr(open + 2, term.size() - open - 3));
    // A field given twice falls through to the refusal, as an unknown field does.
    if (field == "Name" && !name) {
      name = std::move(value);
    } else if (field == "$Architecture" && !architecture) {
      architecture = std::move(value);
    } else {
      return std::nullopt;
    }
  }
  if (!name || !architecture) return std::nullopt;
  return std::pair{*name, *architecture};
}

}  // namespace

Reply ApiReplies::reply(const testsupport::RecordedRequest& request, int index) {
  // The options count requests from 1, while `index` counts from 0. This comes before the
  // credential check, so a request chosen to fail does so whatever credentials it carries, and it
  // changes nothing in the repository.
  if (const auto fail = options_.fail.find(index + 1); fail != options_.fail.end()) {
    return errorReply(fail->second, "request " + std::to_string(index + 1) + " answered with " +
                                        std::to_string(fail->second) + " as asked");
  }
  if (!authorized(request)) {
    Reply reply = errorReply(401, "authorization required");
    reply.headers.push_back({"WWW-Authenticate", "Basic realm=\"deb-publish-standin\""});
    return reply;
  }
  const Target target = parseTarget(request.target);
  const std::vector<std::string>& at = target.segments;
  // Three segments at least, so the branches that test `api` may read at[1] and at[2]. The lists
  // of publications and tasks have only two segments and check the size themselves.
  const bool api = at.size() >= 3 && at[0] == "api";
  if (api && request.method == "POST" && at.size() == 3 && at[1] == "files") {
    return upload(request, at[2]);
  }
  if (api && request.method == "DELETE" && at.size() == 3 && at[1] == "files") {
    return removeUpload(at[2]);
  }
  if (api && request.method == "POST" && at.size() == 5 && at[1] == "repos" && at[3] == "file") {
    // The work may run after this function has returned, so it captures copies of the segments and
    // not references into `target`, which is local.
    return lasting(request, target.as_task,
                   [this, repo = at[2], upload_dir = at[4], replace = target.force_replace] {
                     return add(repo, upload_dir, replace);
                   });
  }
  if (api && request.method == "GET" && at.size() == 4 && at[1] == "repos" && at[3] == "packages") {
    return search(at[2], target.query_q);
  }
  if (api && request.method == "DELETE" && at.size() == 4 && at[1] == "repos" &&
      at[3] == "packages") {
    return removePackages(at[2], request);
  }
  if (api && request.method == "GET" && at.size() == 3 && at[1] == "repos") {
    return showRepository(at[2]);
  }
  if (request.method == "GET" && at.size() == 2 && at[0] == "api" && at[1] == "publish") {
    return listPublications();
  }
  // A publication's name may span several segments, which are joined again with "/":
  // "/api/publish/a/b" names "a/b".
  if (api && request.method == "PUT" && at[1] == "publish") {
    std::string publication = at[2];
    for (size_t i = 3; i < at.size(); ++i) publication += "/" + at[i];
    return lasting(request, target.as_task,
                   [this, body = request.body, publication] { return publish(body, publication); });
  }
  if (at.size() >= 2 && at[0] == "api" && at[1] == "tasks") return task(request.method, at);
  return errorReply(404, "no operation " + request.method + " " + request.target);
}

bool ApiReplies::authorized(const testsupport::RecordedRequest& request) const {
  // With neither a user nor a password set, every request is let in. With only one of them set,
  // the other counts as empty.
  if (!options_.user && !options_.password) return true;
  constexpr std::string_view kScheme = "Basic ";
  const std::string field = request.header("Authorization").value_or("");
  if (!field.starts_with(kScheme)) return false;
  // Text that is not base64 decodes to nullopt, which equals no string, so it is refused like
  // wrong credentials.
  return decodeBase64(std::string_view(field).substr(kScheme.size())) ==
         options_.user.value_or("") + ":" + options_.password.value_or("");
}

Reply ApiReplies::upload(const testsupport::RecordedRequest& request,
                         const std::string& upload_dir) {
  // The form was read by the request's body sink, not from request.body. The cast gives null both
  // when there is no sink and when it is of another kind. The form's own error is looked at before
  // its parts are stored.
  const auto* form = dynamic_cast<const FormReader*>(request.body_sink.get());
  if (form == nullptr) return errorReply(400, "request Content-Type isn't multipart/form-data");
  if (const std::string error = form->error(); !error.empty()) return errorReply(400, error);
  const Repository::Stored stored = repository_.storeUpload(upload_dir, form->parts());
  if (!stored.error.empty()) return errorReply(400, stored.error);
  return jsonReply(200, stored.names);
}

Reply ApiReplies::removeUpload(const std::string& upload_dir) {
  if (!repository_.removeUploadDir(upload_dir)) {
    return errorReply(400, "the upload directory name \"" + upload_dir + "\" is no plain name");
  }
  return jsonReply(200, Json::object());
}

Reply ApiReplies::add(const std::string& repo, const std::string& upload_dir, bool replace) {
  if (repo != options_.repo) return unknownRepo(repo);
  // The status is 200 whatever the report holds: a caller learns of files that failed only from
  // FailedFiles in the body.
  const Repository::AddReport report = repository_.addUploadDir(upload_dir, replace);
  return jsonReply(
      200,
      Json{
          {"FailedFiles", report.failed_files},
          {"Report",
           {{"Warnings", report.warnings}, {"Added", report.added}, {"Removed", report.removed}}}});
}

Reply ApiReplies::search(const std::string& repo, const std::string& query) const {
  if (repo != options_.repo) return unknownRepo(repo);
  // A query by name and architecture may match several packages. Any other query is looked up as
  // it stands and gives a list of one key or none.
  if (const auto package = nameAndArchitecture(query)) {
    return jsonReply(200, repository_.keysOf(package->first, package->second));
  }
  Json keys = Json::array();
  if (const auto key = repository_.find(query)) keys.push_back(*key);
  return jsonReply(200, keys);
}

Reply ApiReplies::removePackages(const std::string& repo,
                                 const testsupport::RecordedRequest& request) {
  if (repo != options_.repo) return unknownRepo(repo);
  // With exceptions turned off, a body that is no JSON becomes a discarded value. The condition
  // below tests `refs` against the end before it dereferences it, so the order of its parts
  // matters.
  const Json body = Json::parse(request.body, nullptr, false);
  const auto refs = body.is_object() ? body.find("PackageRefs") : body.end();
  if (body.is_discarded() || !body.is_object() || refs == body.end() || !refs->is_array()) {
    return errorReply(400, "the body is no JSON object with an array PackageRefs");
  }
  // All references are collected before anything is removed, so one that is no text leaves the
  // repository as it was.
  std::vector<std::string> keys;
  for (const Json& ref : *refs) {
    if (!ref.is_string()) return errorReply(400, "a package reference that is no text");
    keys.push_back(ref.get<std::string>());
  }
  if (const std::string missing = repository_.removeKeys(keys); !missing.empty()) {
    return errorReply(404, "packages " + missing + ": key not found");
  }
  return showRepository(repo);
}

Reply ApiReplies::showRepository(const std::string& repo) const {
  if (repo != options_.repo) return unknownRepo(repo);
  return jsonReply(200, Json{{"Name", options_.repo},
                             {"Comment", ""},
                             {"DefaultDistribution", options_.distro},
                             {"DefaultComponent", "main"}});
}

Reply ApiReplies::listPublications() const {
  // In the braces of Sources, a list of key and value pairs becomes an object, and the pair of
  // braces around it makes that an array of one source.
  return jsonReply(
      200, Json::array({Json{{"Storage", listedStorage(options_)},
                             {"Prefix", listedPrefix(options_)},
                             {"Distribution", options_.distro},
                             {"SourceKind", "local"},
                             {"Sources", {{{"Component", "main"}, {"Name", options_.repo}}}},
                             {"Architectures", Json::array({"amd64"})},
                             {"Label", ""},
                             {"Origin", ""},
                             {"Path", listedPrefix(options_) + "/" + options_.distro},
                             {"AcquireByHash", false}}}));
}

Reply ApiReplies::lasting(const testsupport::RecordedRequest& request, bool as_task,
                          Tasks::Work work) {
  // A request for a task takes precedence over the proxy timeout. The task is named by the method
  // and the path without its query; with no "?" in the target, substr takes all of it.
  if (as_task) {
    return tasks_.start(request.method + " " + request.target.substr(0, request.target.find('?')),
                        std::move(work));
  }
  if (options_.proxy_timeout) return tasks_.within(work, *options_.proxy_timeout);
  return work();
}

Reply ApiReplies::task(const std::string& method, const std::vector<std::string>& at) {
  if (method == "GET" && at.size() == 2) return tasks_.list();
  // -1 stands for no usable id. The whole segment has to be a number: "12x" stops before the end
  // and is reset to -1, a number too large for long reports an error, and a parsed negative one
  // fails the `id >= 0` tests below.
  long id = -1;
  if (at.size() >= 3) {
    const std::string& text = at[2];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) id = -1;
  }
  if (id >= 0 && method == "GET" && at.size() == 3) return tasks_.show(id);
  if (id >= 0 && method == "GET" && at.size() == 4 && at[3] == "return_value") {
    return tasks_.returnValue(id);
  }
  if (id >= 0 && method == "GET" && at.size() == 4 && at[3] == "output") return tasks_.output(id);
  if (id >= 0 && method == "DELETE" && at.size() == 3) return tasks_.remove(id);
  std::string path;
  for (const std::string& segment : at) path += "/" + segment;
  return errorReply(404, "no operation " + method + " " + path);
}

Reply ApiReplies::publish(const std::string& request_body, const std::string& publication) {
  // The name is compared before the body is read, so an unknown publication gets 404 even when its
  // body is malformed.
  if (publication != publishPathName(options_)) {
    return errorReply(404, "unable to update: published repository " + publication + " not found");
  }
  const Json body = Json::parse(request_body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return errorReply(400, "the body is no JSON object");
  }
  if (options_.passphrase) {
    const auto signing = body.find("Signing");
    // A missing Passphrase reads as null, and null or a value of another type compares unequal to
    // the text. Asking for a string as the default would instead throw on a value of another type.
    const bool matches = signing != body.end() && signing->is_object() &&
                         signing->value("Passphrase", Json()) == *options_.passphrase;
    // A real server's signer fails alike for a wrong passphrase and a disturbed signing.
    if (!matches) {
      return errorReply(500, "unable to update: unable to detached sign file: exit status 2");
    }
  }
  const auto force = body.find("ForceOverwrite");
  // Only the JSON value true counts: a missing field, the number 1 or the text "true" leaves it
  // off.
  const bool force_overwrite = force != body.end() && *force == true;
  // Entries that are no text are skipped, and a missing or malformed field leaves the list empty.
  // The reply below echoes the field as it was sent, not this list.
  std::vector<std::string> architectures;
  if (const auto named = body.find("Architectures"); named != body.end() && named->is_array()) {
    for (const Json& architecture : *named) {
      if (architecture.is_string()) architectures.push_back(architecture.get<std::string>());
    }
  }
  // The keys are read when the work runs, not when the request arrived, so a publish run as a task
  // takes in what was added in between. A failed update comes back as a text and becomes a 500.
  if (const std::string failed =
          publication_.update(repository_.keys(), force_overwrite, architectures);
      !failed.empty()) {
    return errorReply(500, "unable to update: " + failed);
  }
  return jsonReply(200, Json{{"Architectures", body.value("Architectures", Json::array())},
                             {"Distribution", options_.distro},
                             {"Prefix", listedPrefix(options_)},
                             {"SourceKind", "local"},
                             {"Sources", {{{"Component", "main"}, {"Name", options_.repo}}}},
                             {"Storage", listedStorage(options_)}});
}

}  // namespace standin
