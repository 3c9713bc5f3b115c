/*
 * Queries the repository for one package reference and sorts the result into kept, lost or failed.
 * The callback's text becomes the error, while a captured flag tells a lost package from other
 * failures.
 */
#include "requests/check_package_kept.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "client/repo_client.h"
#include "util/utf8.h"

namespace debpublish {

PackageCheck checkPackageKept(RepoClient& client, std::string_view repo, std::string_view ref) {
  std::string path = "/api/repos/";
  path += repo;
  path += "/packages?q=";
  path += queryValue(ref);
  // Set by an empty array alone, so an exchange error or a non-array answer ends as Failed.
  bool lost = false;
  Error error =
      client.send(Method::Get, path, {}, [&lost](std::string_view answer, const Redactor&) {
        const auto keys = nlohmann::json::parse(repairUtf8(answer), nullptr, false);
        if (!keys.is_array())
          return std::string("server answered the package query with no JSON array");
        lost = keys.empty();
        return std::string(lost ? "server lost the package after adding it" : "");
      });
  using State = PackageCheck::State;
  if (error.empty()) return {State::Kept, {}};
  return {lost ? State::Lost : State::Failed, std::move(error)};
}

}  // namespace debpublish
