#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/body.h"
#include "client/repo_client.h"
#include "requests/package_file.h"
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
// path resolves. Returns the error of the body or of the exchange; `outcome`, when given, is told
// how the request ended.
Error uploadPackage(RepoClient& client, std::span<const std::string> pkgs,
                    std::string_view upload_dir, SendOutcome* outcome = nullptr);

// Removes the upload directory `upload_dir` and what it holds with a DELETE to
// uploadDirPath(`upload_dir`), which a server answers with 200 also for a directory that is gone.
// Returns the error of the exchange.
Error removeUploadDir(RepoClient& client, std::string_view upload_dir);

// The pieces of the upload body, each with a test of its own.

// A request body made of pieces in order: texts held in memory and open package files, whose
// bytes are read only as the body goes out.
class PartsBody : public BodySource {
 public:
  // Appends `text` to the body.
  void addText(std::string_view text);
  // Appends the bytes of `file`, as many as its size when it was opened.
  void addFile(PackageFile file);

  std::uint64_t size() const override { return size_; }
  // Fails with the error of a file's read, which checks the file at its end.
  Result<std::size_t> read(std::uint64_t offset, std::span<char> into) override;

 private:
  struct Piece {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::string text;                 // when `file` is empty
    std::optional<PackageFile> file;  // read as the body goes out
  };
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
};

// The file name as the inside of a quoted "filename" parameter of a multipart part: a backslash
// before each '\' and '"', every other byte as it is.
std::string escapeFileName(std::string_view name);

}  // namespace debpublish
