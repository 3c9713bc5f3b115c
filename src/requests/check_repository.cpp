/*
 * Fetches a repository's description and accepts it when the JSON object names that same
 * repository.
 */
#include "requests/check_repository.h"

#include <nlohmann/json.hpp>

#include "util/quote.h"
#include "util/utf8.h"

namespace debpublish {

std::string repositoryMismatch(std::string_view answer, std::string_view repo) {
  // With exceptions off, invalid JSON parses to a discarded value, which is no object and so ends
  // in the mismatch text.
  const auto object = nlohmann::json::parse(repairUtf8(answer), nullptr, false);
  if (object.is_object()) {
    const auto name = object.find("Name");
    // The type test comes first because get_ref throws on a value that is no string.
    if (name != object.end() && name->is_string() && name->get_ref<const std::string&>() == repo)
      return {};
  }
  return "server answered the repository query with no repository " + quote(repo);
}

Error checkRepository(RepoClient& client, std::string_view repo) {
  std::string path = "/api/repos/";
  path += repo;
  return client.send(Method::Get, path, {}, [repo](std::string_view answer, const Redactor&) {
    return repositoryMismatch(answer, repo);
  });
}

}  // namespace debpublish
