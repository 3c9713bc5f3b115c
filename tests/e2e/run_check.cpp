#include "e2e/run_check.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string_view>

#include "client/url.h"
#include "e2e/run_fixture.h"
#include "util/ascii.h"
#include "util/base64.h"
#include "util/json_string.h"
#include "util/quote.h"

namespace e2e {
namespace {

using testsupport::RecordedRequest;

constexpr std::size_t kSecretLength = 16;

// `length` random bytes from `alphabet`.
std::string randomText(std::string_view alphabet, std::size_t length) {
  static std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(engine)];
  return text;
}

bool holds(std::string_view text, std::string_view secret) {
  return !secret.empty() && text.find(secret) != std::string_view::npos;
}

// Whether `authority` ("host[:port]") is the base's host or a subdomain of it, on its port.
bool sameSite(const debpublish::Url& base, const std::string& authority) {
  const debpublish::Result<debpublish::Url> parsed = debpublish::parseUrl("https://" + authority);
  if (!parsed.ok()) return false;
  const debpublish::Url& url = parsed.value();
  const std::string host = url.hostname();
  const std::string base_host = base.hostname();
  return url.effectivePort() == base.effectivePort() &&
         (host == base_host || host.ends_with("." + base_host));
}

std::string requestName(const RecordedRequest& request) {
  return request.method + " " + debpublish::quote(request.target) + " to " +
         debpublish::quote(request.authority);
}

// Whether `env` turns the flag `name` (upper case) on, as the program reads its flags; the
// variable in lower case counts too.
bool flagOn(const Env& env, const std::string& name) {
  for (const std::string& variable : {name, debpublish::asciiLower(name)}) {
    const auto found = env.find(variable);
    if (found != env.end() && !found->second.empty()) {
      return debpublish::asciiLower(found->second) == "true";
    }
  }
  return false;
}

// Why the DELETE `request` of a run with `env` that ended in `result` has no place there, or
// nothing: only a run with PLUGIN_KEEP removes packages of a repository, naming them in a JSON
// body; only a run with PLUGIN_ASYNC removes a task (/api/tasks/ID), with a bare DELETE; only a
// failed run that verifies removes its upload directory, with a bare DELETE.
std::string misplacedRemoval(const Env& env, const ProcessResult& result,
                             const RecordedRequest& request) {
  const std::string name = requestName(request);
  // The removal of packages, or where a redirect of it leads, names them in its body.
  const bool names_packages = request.body.starts_with(R"({"PackageRefs":[)");
  if (names_packages ||
      (request.target.starts_with("/api/repos/") && request.target.ends_with("/packages"))) {
    const auto keep = env.find("PLUGIN_KEEP");
    if (keep == env.end() || keep->second.empty()) {
      return "a removal of packages without PLUGIN_KEEP: " + name;
    }
    if (!names_packages || request.header("Content-Type") != "application/json") {
      return "a removal of packages without its JSON body: " + name;
    }
    return {};
  }
  if (!request.body.empty()) return "a body in " + name;
  // A run with PLUGIN_ASYNC removes its tasks, and follows a redirect of such a removal.
  if (flagOn(env, "PLUGIN_ASYNC")) return {};
  if (request.target.starts_with("/api/tasks/")) {
    return "a removal of a task without PLUGIN_ASYNC=true: " + name;
  }
  if (!flagOn(env, "PLUGIN_VERIFY")) return "a removal without PLUGIN_VERIFY=true: " + name;
  if (result.exit_status != 1) return "a removal in a run that did not fail: " + name;
  return {};
}

// Every text of the JSON document `text` (each string and each name, as decoded), one after
// another, each line-broken; empty when `text` is no JSON document.
std::string jsonTexts(const std::string& text) {
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return {};
  std::string texts;
  const std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& value) {
    if (value.is_string()) texts += value.get<std::string>() + "\n";
    if (value.is_object()) {
      for (const auto& [name, member] : value.items()) {
        texts += name + "\n";
        collect(member);
      }
    }
    if (value.is_array()) {
      for (const nlohmann::json& member : value) collect(member);
    }
  };
  collect(document);
  return texts;
}

}  // namespace

DrawnSecrets drawSecrets(Env& env) {
  // Printable ASCII without ':', which ends the user name in the Basic token.
  constexpr std::string_view kPrintable =
      "!\"#$%&'()*+,-./"
      "0123456789;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  DrawnSecrets secrets;
  if (!env.contains("PLUGIN_APT_USERNAME") && !env.contains("PLUGIN_APT_PASSWORD")) {
    secrets.user = randomText(kPrintable, kSecretLength);
    secrets.password = randomText(kPrintable, kSecretLength);
    env["PLUGIN_APT_USERNAME"] = secrets.user;
    env["PLUGIN_APT_PASSWORD"] = secrets.password;
  }
  if (!env.contains("PLUGIN_GPG_PASSWORD")) {
    secrets.passphrase = "\"" + randomText(kPrintable, kSecretLength) + "\\<\xC3\xA9";
    env["PLUGIN_GPG_PASSWORD"] = secrets.passphrase;
  }
  return secrets;
}

Traffic::Traffic() {
  for (const testsupport::TestServer* server : testsupport::TestServer::live()) {
    seen_[server] = server->requests().size();
  }
}

std::vector<RecordedRequest> Traffic::since() const {
  std::vector<RecordedRequest> served;
  for (const auto& [server, seen] : seen_) {
    const std::vector<RecordedRequest> requests = server->requests();
    served.insert(served.end(), requests.begin() + static_cast<std::ptrdiff_t>(seen),
                  requests.end());
  }
  return served;
}

std::vector<std::string> runFaults(const Env& env, const DrawnSecrets& secrets,
                                   const ProcessResult& result,
                                   const std::vector<RecordedRequest>& served) {
  std::vector<std::string> faults;
  const std::string token =
      secrets.password.empty() ? "" : debpublish::base64(secrets.user + ":" + secrets.password);
  const std::string escaped_passphrase = debpublish::escapeJsonString(secrets.passphrase);
  // An output that is a JSON document is searched as written and as decoded, which undoes every
  // escaping that a JSON writer may give a secret.
  const std::string out_texts = jsonTexts(result.out);
  const struct {
    const char* name;
    const std::string& text;
  } outputs[] = {{"standard output", result.out},
                 {"standard error", result.err},
                 {"the JSON texts of standard output", out_texts}};
  for (const auto& output : outputs) {
    if (holds(output.text, secrets.password))
      faults.push_back(std::string("the password on ") + output.name);
    if (holds(output.text, token))
      faults.push_back(std::string("the Basic token on ") + output.name);
    if (holds(output.text, secrets.passphrase) || holds(output.text, escaped_passphrase)) {
      faults.push_back(std::string("the passphrase on ") + output.name);
    }
  }
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    if (holds(result.err, report)) faults.push_back("a sanitizer report: " + result.err);
  }

  const auto configured = env.find("PLUGIN_APT_URL");
  const debpublish::Result<debpublish::Url> parsed_base =
      debpublish::parseUrl(configured != env.end() ? configured->second : std::string());
  const debpublish::Url base = parsed_base.ok() ? parsed_base.value() : debpublish::Url{};
  const bool has_base =
      configured != env.end() && parsed_base.ok() && debpublish::asciiLower(base.scheme) == "https";
  for (const RecordedRequest& request : served) {
    const std::string name = requestName(request);
    if (request.headerCount("Authorization") > 0 &&
        (!has_base || !sameSite(base, request.authority))) {
      faults.push_back("Authorization in " + name);
    }
    std::string fields = request.target;
    std::string fields_but_authorization = request.target;
    for (const testsupport::Header& header : request.headers) {
      const std::string line = header.name + ": " + header.value + "\n";
      fields += line;
      if (debpublish::asciiLower(header.name) != "authorization") fields_but_authorization += line;
    }
    if (holds(fields, secrets.password) || holds(request.body, secrets.password)) {
      faults.push_back("the password in " + name);
    }
    if (holds(fields_but_authorization, token) || holds(request.body, token)) {
      faults.push_back("the Basic token outside Authorization in " + name);
    }
    const bool passphrase_in_fields =
        holds(fields, secrets.passphrase) || holds(fields, escaped_passphrase);
    const bool passphrase_in_body =
        holds(request.body, secrets.passphrase) || holds(request.body, escaped_passphrase);
    if (passphrase_in_fields || (passphrase_in_body && request.method != "PUT")) {
      faults.push_back("the passphrase in " + name);
    }
    if (request.method == "DELETE") {
      if (std::string fault = misplacedRemoval(env, result, request); !fault.empty()) {
        faults.push_back(std::move(fault));
      }
    }
  }
  return faults;
}

}  // namespace e2e
