#pragma once

#include <string>
#include <string_view>

#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// Whether an answer to the repository query describes the local repository `repo`: a JSON object
// whose "Name" is `repo`. Gives the empty text when it does, and otherwise
// `server answered the repository query with no repository "REPO"`.
std::string repositoryMismatch(std::string_view answer, std::string_view repo);

// Asks the server with a GET to repoPath(`repo`) whether the local repository exists and
// the credentials are accepted. Fails with the error of the exchange (a missing repository reads
// `Get "URL": 404 Not Found: EXCERPT`, refused credentials `Get "URL": 401 Unauthorized: ...`),
// or with `Get "URL": ` and repositoryMismatch.
Error checkRepository(RepoClient& client, std::string_view repo);

}  // namespace debpublish
