#pragma once

#include <string_view>

#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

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

// Asks the server with a GET to packageQueryPath(`repo`, `ref`)
// whether the repository holds the package `ref` (NAME_VERSION_ARCH) that an add named. The
// answer is a JSON array of package keys, empty when the repository holds no such package. The
// check fails with the error of the exchange, or with `Get "URL": server answered the package
// query with no JSON array` when the answer is none.
PackageCheck checkPackageKept(RepoClient& client, std::string_view repo, std::string_view ref);

}  // namespace debpublish
