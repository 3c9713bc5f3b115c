#pragma once

#include <string>
#include <string_view>

#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// The checks of what the repository holds: the repository itself, which a dry run asks for,
// and a package that an add named, which a run that verifies asks for after the publish.

// Whether an answer to the repository query describes the local repository `repo`: a JSON object
// whose "Name" is `repo`. Gives the empty text when it does, readJsonAnswer's failure for an
// answer that nests too deep, and otherwise
// `server answered the repository query with no repository "REPO"`.
std::string repositoryMismatch(std::string_view answer, std::string_view repo);

// Asks the server with a GET to repoPath(`repo`) whether the local repository exists and the
// credentials are accepted. Fails with the error of the exchange (a missing repository reads
// `Get "URL": 404 Not Found: EXCERPT`, refused credentials `Get "URL": 401 Unauthorized: ...`),
// or with `Get "URL": ` and repositoryMismatch.
Error checkRepository(RepoClient& client, std::string_view repo);

// What the check of one package found.
struct PackageCheck {
  enum class State {
    Kept,    // the repository holds the package
    Lost,    // the repository holds no such package
    Failed,  // no package list came back
  };
  State state = State::Kept;
  // Empty when kept; `Get "URL": server lost the package after adding it` when lost; otherwise
  // why the check failed.
  Error error{};
};

// Asks the server with a GET to packageQueryPath(`repo`, `ref`) whether the repository holds the
// package `ref` (NAME_VERSION_ARCH) that an add named. The answer is a JSON array of package keys,
// empty when the repository holds no such package. The check fails with the error of the
// exchange, or with `Get "URL": server answered the package query with no JSON array` when the
// answer is none, or with `Get "URL": ` and readJsonAnswer's failure for one that nests too deep.
PackageCheck checkPackageKept(RepoClient& client, std::string_view repo, std::string_view ref);

}  // namespace debpublish
