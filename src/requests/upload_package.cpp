#include "requests/upload_package.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <span>
#include <string>
#include <utility>

#include "requests/file_name_escape.h"
#include "requests/media_type.h"
#include "requests/package_file.h"
#include "util/bytes.h"
#include "util/system_cause.h"

namespace debpublish {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kBoundaryBytes = 30;
constexpr std::size_t kBoundaryLength = 2 * kBoundaryBytes;

constexpr auto kDelimiterStart = "--"sv;
constexpr auto kLineEnd = "\r\n"sv;
constexpr auto kDispositionStart = "Content-Disposition: form-data; name=\"file\"; filename=\""sv;
constexpr auto kDispositionEnd = "\"\r\n"sv;
constexpr auto kTypeStart = "Content-Type: "sv;
constexpr auto kHeaderEnd = "\r\n\r\n"sv;
constexpr auto kCloseEnd = "--\r\n"sv;

// The bytes of one part besides its media type, escaped file name and file bytes.
constexpr std::size_t kPartFraming = kDelimiterStart.size() + kBoundaryLength + kLineEnd.size() +
                                     kDispositionStart.size() + kDispositionEnd.size() +
                                     kTypeStart.size() + kHeaderEnd.size() + kLineEnd.size();
// The close delimiter after the last part.
constexpr std::size_t kCloseLength = kDelimiterStart.size() + kBoundaryLength + kCloseEnd.size();

// 30 bytes from getrandom(2) as 60 lower-case hexadecimal digits, in the order drawn.
Error drawBoundary(std::string& boundary) {
  std::array<unsigned char, kBoundaryBytes> random{};
  std::size_t filled = 0;
  while (filled < random.size()) {
    const ssize_t got = ::getrandom(random.data() + filled, random.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return "getrandom: " + systemCause(errno);
    filled += static_cast<std::size_t>(got);
  }
  boundary.clear();
  boundary.reserve(kBoundaryLength);
  for (const unsigned char byte : random) appendHex(boundary, byte, 2);
  return {};
}

std::string_view lastPathElement(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// Appends the part of the package file `pkg` to `bytes`, with room for `more` bytes after it.
Error appendPart(std::string_view pkg, std::string_view boundary, std::size_t more,
                 std::string& bytes) {
  Result<PackageFile> opened = PackageFile::open(pkg);
  if (!opened.ok()) return opened.error();
  PackageFile& file = opened.value();
  const std::string_view media_type = sniffMediaType(file.head());
  const std::string file_name = escapeFileName(lastPathElement(pkg));
  const std::size_t extra = kPartFraming + media_type.size() + file_name.size() + more;
  if (Error error = file.reserve(bytes, extra); !error.empty()) return error;
  bytes += kDelimiterStart;
  bytes += boundary;
  bytes += kLineEnd;
  bytes += kDispositionStart;
  bytes += file_name;
  bytes += kDispositionEnd;
  bytes += kTypeStart;
  bytes += media_type;
  bytes += kHeaderEnd;
  if (Error error = file.appendContent(bytes); !error.empty()) return error;
  bytes += kLineEnd;
  return {};
}

}  // namespace

Error encodeUploadBody(std::span<const std::string> pkgs, Body& body) {
  std::string boundary;
  if (Error error = drawBoundary(boundary); !error.empty()) return error;
  std::string bytes;
  for (std::size_t i = 0; i < pkgs.size(); ++i) {
    // Each part makes room for itself; the last also for the close delimiter.
    const std::size_t more = i + 1 == pkgs.size() ? kCloseLength : 0;
    if (Error error = appendPart(pkgs[i], boundary, more, bytes); !error.empty()) return error;
  }
  bytes += kDelimiterStart;
  bytes += boundary;
  bytes += kCloseEnd;

  body.content_type = "multipart/form-data; boundary=" + boundary;
  body.bytes = std::move(bytes);
  return {};
}

Error uploadPackage(RepoClient& client, std::span<const std::string> pkgs,
                    std::string_view upload_dir) {
  std::string path = "/api/files/";
  path += upload_dir;
  return client.send("POST", path, [pkgs](Body& body) { return encodeUploadBody(pkgs, body); });
}

}  // namespace debpublish
