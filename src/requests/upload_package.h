#pragma once

#include <span>
#include <string>
#include <string_view>

#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// Fills the body of the upload request for the package files `pkgs`, in order: a
// multipart/form-data body with a fresh boundary (60 lower-case hex digits drawn from the
// system's secure random source) and, for each package, one part "file" named after the last
// path element of its name and typed by sniffMediaType: "--" BOUNDARY CRLF, the part's head, the
// file's bytes, CRLF; then "--" BOUNDARY "--" CRLF. The content type is
// "multipart/form-data; boundary=BOUNDARY". Each file is read once and closed before the next
// is opened. Fails with the errors of PackageFile, and with "getrandom: CAUSE" when no random
// bytes can be drawn.
Error encodeUploadBody(std::span<const std::string> pkgs, Body& body);

// Uploads `pkgs` in one POST to "/api/files/" + `upload_dir`; the files are opened only once the
// path resolves. Returns the error of the body or of the exchange.
Error uploadPackage(RepoClient& client, std::span<const std::string> pkgs,
                    std::string_view upload_dir);

}  // namespace debpublish
