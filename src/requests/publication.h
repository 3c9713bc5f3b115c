#pragma once

#include <string>
#include <string_view>

#include "client/body.h"
#include "client/repo_client.h"
#include "requests/routes.h"
#include "util/error.h"
#include "util/redact.h"

namespace debpublish {

// The publish: the request that updates the publication.

// How one publish request ended: its error, empty on success, and the kind of ending (with the
// refusal PoolConflict, no repeat of the same publish mends it).
struct PublishAttempt {
  Error error{};
  SendOutcome outcome{};
};

// What the publish takes beside the publication and the passphrase.
struct PublishRequest {
  bool force_overwrite = false;  // replace a file of the pool that differs (encodePublishBody)
  // The server runs the publish as a task (PublishQuery's `as_task`), which the request follows to
  // its end before the answer is judged (taskFollower).
  bool as_task = false;
};

// Asks the server with a PUT to publicationPath(`wanted`) to update the repository's
// publication, with the body of encodePublishBody for `gpg_pass` and the request's
// `force_overwrite`. Gives the
// error of the exchange and how the request ended; an error answer that says "file already exists
// and is different" (the pool of the publication holds another file of a name that the publish
// writes: a package of the same version was replaced) fails with `Put "URL": the publication's pool
// holds another file named FILE (a package of the same version was replaced): publish once with
// PLUGIN_REPLACE=true`, FILE the last part of the path that the server names, through
// shownPlainOrQuoted.
PublishAttempt updatePublication(RepoClient& client, const PublicationWanted& wanted,
                                 std::string_view gpg_pass, const PublishRequest& request = {});

// Fills the body of the publish request: content type "application/json", the compact JSON
// {"Architectures":["amd64"],"Passphrase":P,"Signing":{"Batch":true,"Passphrase":P},
// "SourceKind":"local"} with P the passphrase as a JSON string (105 + 2 × the escaped length
// bytes), marked as holding a secret. With `force_overwrite`, "ForceOverwrite":true stands after
// "Architectures" (22 bytes more): the publish then replaces a file of its pool that differs.
void encodePublishBody(std::string_view passphrase, Body& body, bool force_overwrite = false);

// The lookup of the publication, which a dry run makes.

// The prefix that the server's listing shows for the publishing folder `folder` of a publish
// path, where the server writes a "/" of a prefix as "_" and a "_" as "__": each "__" of
// `folder` is a "_", each other "_" a "/"; the empty folder is ".".
std::string listedPrefix(std::string_view folder);

// What an answer to the publication listing (a JSON array of publications, each an object with
// "Storage", "Prefix", "Distribution", "SourceKind" and "Sources", a list of objects with "Name")
// shows against `wanted`; the empty text when it lists a publication with the storage
// publicationStorage(`wanted`), the prefix listedPrefix(FOLDER) (for a storage other than
// RepositoryS3 the folder itself, "." for none) and the distribution DISTRO, of the
// source kind "local", that names REPO among its sources. Otherwise, with NAME the publicationName
// of `wanted`:
// - `no publication NAME on the server; it has A, B` (each as a publish path names it: storage,
//   ":" when there is one, the prefix written back as in a path, "/" and the distribution), or
//   `...; it has none`;
// - `publication NAME is of source kind "snapshot", not "local"`;
// - `publication NAME publishes "other", "third", not "REPO"` (`publishes nothing` for none);
// - `server answered the publication query with no JSON array`;
// - readJsonAnswer's failure for an answer that nests too deep.
// Texts from the answer go through `redactor` and shownPlainOrQuoted. With none, `component`,
// when given, is set to the "Component" of the source named REPO (empty when it has none).
std::string publicationMismatch(std::string_view answer, const PublicationWanted& wanted,
                                const Redactor& redactor, std::string* component = nullptr);

// Asks the server with a GET to publicationsPath() for its publications and checks that `wanted`
// is among them as publicationMismatch tells. Fails with the error of the exchange, or with
// `Get "URL": ` and publicationMismatch; `component` as publicationMismatch sets it.
Error findPublication(RepoClient& client, const PublicationWanted& wanted,
                      std::string* component = nullptr);

}  // namespace debpublish
