#pragma once

#include <string_view>

#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// How one publish request ended: its error, empty on success, and the kind of ending.
struct PublishAttempt {
  Error error{};
  SendOutcome outcome{};
};

// Asks the server with a PUT to "/api/publish/s3:" + `repo` + ":" + `folder` + "/" + `distro`
// to update the repository's publication, with the body of encodePublishBody for `gpg_pass`.
// Gives the error of the exchange and how the request ended.
PublishAttempt updatePublication(RepoClient& client, std::string_view repo, std::string_view folder,
                                 std::string_view distro, std::string_view gpg_pass);

}  // namespace debpublish
