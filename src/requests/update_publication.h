#pragma once

#include <string_view>

#include "client/repo_client.h"
#include "client/send_outcome.h"
#include "util/error.h"

namespace debpublish {

// Asks the server with a PUT to "/api/publish/s3:" + `repo` + ":" + `folder` + "/" + `distro`
// to update the repository's publication, with the body of encodePublishBody for `gpg_pass`.
// Returns the error of the exchange; `outcome`, when given, is told how the request ended.
Error updatePublication(RepoClient& client, std::string_view repo, std::string_view folder,
                        std::string_view distro, std::string_view gpg_pass,
                        SendOutcome* outcome = nullptr);

}  // namespace debpublish
