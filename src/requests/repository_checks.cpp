/*
 * Asks the server about a repository and about one package in it, and judges each answer in a
 * check callback handed to RepoClient::send. A check gives the empty text for a good answer and
 * otherwise the reason, which comes back to the caller inside the Error of the exchange. The
 * package check also carries a flag out of its callback, since an Error alone can't tell a lost
 * package from a failed request.
 */
#include "requests/repository_checks.h"

#include <string>
#include <utility>

#include "requests/routes.h"
#include "util/json_answer.h"
#include "util/quote.h"

namespace debpublish {

std::string repositoryMismatch(std::string_view answer, std::string_view repo) {
  const Result<nlohmann::json> read = readJsonAnswer(answer, scalarMembers({"Name"}));
  if (!read.ok()) return read.error();
  if (const nlohmann::json& object = read.value(); object.is_object()) {
    const auto name = object.find("Name");
    // The type test stands before get_ref, which throws when the value is not a string.
    if (name != object.end() && name->is_string() && name->get_ref<const std::string&>() == repo)
      return {};
  }
  return "server answered the repository query with no repository " + quote(repo);
}

Error checkRepository(RepoClient& client, std::string_view repo) {
  return client.send(Method::Get, repoPath(repo),
                     {.check = [repo](std::string_view answer, const Redactor&) {
                       return repositoryMismatch(answer, repo);
                     }});
}

PackageCheck checkPackageKept(RepoClient& client, std::string_view repo, std::string_view ref) {
  bool lost = false;
  const std::string path = packageQueryPath(repo, ref);
  Error error =
      client.send(Method::Get, path, {.check = [&lost](std::string_view answer, const Redactor&) {
                    // Whether it lists any key at all.
                    const Result<nlohmann::json> read = readJsonAnswer(answer, firstItems(1));
                    if (!read.ok()) return read.error();
                    const nlohmann::json& keys = read.value();
                    if (!keys.is_array())
                      return std::string("server answered the package query with no JSON array");
                    // Set before the text is returned, so the flag is ready when send fails
                    // because of that text. An answer of [] sets it; a list with one key leaves it
                    // false.
                    lost = keys.empty();
                    return std::string(lost ? "server lost the package after adding it" : "");
                  }});
  using State = PackageCheck::State;
  if (error.empty()) return {State::Kept, {}};
  // An error with the flag still false came from the exchange or from an unusable answer, so it
  // says nothing about the package.
  return {lost ? State::Lost : State::Failed, std::move(error)};
}

}  // namespace debpublish
