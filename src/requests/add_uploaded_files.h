#pragma once

#include <string>
#include <string_view>

#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// The failure that an answer to the add request shows: when it is a JSON object whose
// "FailedFiles" is a non-empty array, "server added nothing: " and the texts of "Report"'s
// "Warnings" joined with "; ", or, when there are none, the failed files joined with ", ",
// through clipForMessage. Otherwise (no JSON, no such member, an empty array) the empty text.
std::string addAnswerFailure(std::string_view answer);

// Asks the server with a POST without body to "/api/repos/" + `repo` + "/file/" + `upload_dir`
// to add the upload directory's files to the repository. Returns the error of the exchange,
// or, when the answer shows that nothing was added, `Post "URL": ` and addAnswerFailure.
Error addUploadedFiles(RepoClient& client, std::string_view repo, std::string_view upload_dir);

}  // namespace debpublish
