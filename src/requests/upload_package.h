#pragma once

#include <span>
#include <string>
#include <string_view>

#include "client/repo_client.h"
#include "util/error.h"

namespace debpublish {

// Fills the body of the upload request for the package files `pkgs`: a multipart/form-data body
// with one part "file" for each, in order, named after the last path element of its file and
// typed by sniffMediaType, each part opened by a line with one fresh boundary (60 lower-case
// hex digits drawn from the system's secure random source) and the whole closed by the close
// delimiter; the content type is "multipart/form-data; boundary=BOUNDARY". Every file is opened
// and its first bytes read here; the rest of its bytes are read from the open file while the
// request goes out (PackageFile::read), and a file that changes by then fails the request.
// Fails with the errors of PackageFile::open, and with "getrandom: CAUSE" when no random bytes
// can be drawn; `body` is left as it was then.
Error encodeUploadBody(std::span<const std::string> pkgs, Body& body);

// Uploads `pkgs` with a POST to uploadDirPath(`upload_dir`); the files are opened only once the
// path resolves. Returns the error of the body or of the exchange.
Error uploadPackage(RepoClient& client, std::span<const std::string> pkgs,
                    std::string_view upload_dir);

}  // namespace debpublish
