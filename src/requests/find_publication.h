#pragma once

#include <string>
#include <string_view>

#include "client/repo_client.h"
#include "requests/routes.h"
#include "util/error.h"
#include "util/redact.h"

namespace debpublish {

// The prefix that the server's listing shows for the publishing folder `folder` of a publish
// path, where the server writes a "/" of a prefix as "_" and a "_" as "__": each "__" of
// `folder` is a "_", each other "_" a "/"; the empty folder is ".".
std::string listedPrefix(std::string_view folder);

// What an answer to the publication listing (a JSON array of publications, each an object with
// "Storage", "Prefix", "Distribution", "SourceKind" and "Sources", a list of objects with "Name")
// shows against `wanted`; the empty text when it lists a publication with the storage "s3:REPO",
// the prefix listedPrefix(FOLDER) and the distribution DISTRO, of the source kind "local", that
// names REPO among its sources. Otherwise, with NAME the publicationName of `wanted`:
// - `no publication NAME on the server; it has A, B` (each as a publish path names it: storage,
//   ":" when there is one, the prefix written back as in a path, "/" and the distribution), or
//   `...; it has none`;
// - `publication NAME is of source kind "snapshot", not "local"`;
// - `publication NAME publishes "other", "third", not "REPO"` (`publishes nothing` for none);
// - `server answered the publication query with no JSON array`.
// Texts from the answer go through `redactor` and clipForMessage.
std::string publicationMismatch(std::string_view answer, const PublicationWanted& wanted,
                                const Redactor& redactor);

// Asks the server with a GET to publicationsPath() for its publications and checks that `wanted` is
// among them as publicationMismatch tells. Fails with the error of the exchange, or with
// `Get "URL": ` and publicationMismatch.
Error findPublication(RepoClient& client, const PublicationWanted& wanted);

}  // namespace debpublish
