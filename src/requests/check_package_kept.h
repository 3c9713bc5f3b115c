#pragma once

#include <string_view>

#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// Asks the server with a GET to "/api/repos/" + `repo` + "/packages?q=" + queryValue(`ref`)
// whether the repository holds the package `ref` (NAME_VERSION_ARCH) that an add named. The
// answer is a JSON array of package keys, empty when the repository holds no such package: then
// `lost` is set and the error reads `Get "URL": server lost the package after adding it`.
// Otherwise returns the error of the exchange, or `Get "URL": server answered the package query
// with no JSON array` when the answer is none.
Error checkPackageKept(RepoClient& client, std::string_view repo, std::string_view ref, bool& lost);

}  // namespace debpublish
