#pragma once

#include <string>
#include <string_view>

#include "client/repo_client.h"
#include "util/error.h"
#include "util/redact.h"

namespace debpublish {

// The failure that an answer to the add request shows: when it is a JSON object whose
// "FailedFiles" is a non-empty array, "server added nothing: " and the texts of "Report"'s
// "Warnings" joined with "; ", or, when there are none, the failed files joined with ", ",
// secrets hidden, through clipForMessage. Invalid UTF-8 in the answer is repaired first (U+FFFD
// for each byte that starts no valid sequence). An item that is no string shows as its compact
// JSON text when it nests at most kShownDepth levels deep, else as its JSON type ("array",
// "object"). Otherwise (no JSON, no such member, an empty array) the empty text.
std::string addAnswerFailure(std::string_view answer, const Redactor& redactor);

inline constexpr int kShownDepth = 4;

// Asks the server with a POST without body to "/api/repos/" + `repo` + "/file/" + `upload_dir`
// to add the upload directory's files to the repository. Returns the error of the exchange,
// or, when the answer shows that nothing was added, `Post "URL": ` and addAnswerFailure.
Error addUploadedFiles(RepoClient& client, std::string_view repo, std::string_view upload_dir);

}  // namespace debpublish
