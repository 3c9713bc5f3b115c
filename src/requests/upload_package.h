#pragma once

#include <string_view>

#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// Fills the body of the upload request for the package file `pkg`: a multipart/form-data body
// with the one part "file", named after the last path element of `pkg` and typed by
// sniffMediaType, between two lines with a fresh boundary (60 lower-case hex digits drawn from
// the system's secure random source), and the content type
// "multipart/form-data; boundary=BOUNDARY". The file is read once into a body of its exact
// final size and closed before this returns. Fails with the errors of PackageFile, and with
// "getrandom: CAUSE" when no random bytes can be drawn.
Error encodeUploadBody(std::string_view pkg, Body& body);

// Uploads `pkg` with a POST to "/api/files/" + `upload_dir`; the file is opened only once the
// path resolves. Returns the error of the body or of the exchange.
Error uploadPackage(RepoClient& client, std::string_view pkg, std::string_view upload_dir);

}  // namespace debpublish
