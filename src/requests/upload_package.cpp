#include "requests/upload_package.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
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
constexpr auto kCloseStart = "\r\n--"sv;
constexpr auto kCloseEnd = "--\r\n"sv;

// The body's bytes besides the media type, the escaped file name and the file's bytes.
constexpr std::size_t kFramingLength = kDelimiterStart.size() + kBoundaryLength + kLineEnd.size() +
                                       kDispositionStart.size() + kDispositionEnd.size() +
                                       kTypeStart.size() + kHeaderEnd.size() + kCloseStart.size() +
                                       kBoundaryLength + kCloseEnd.size();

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

}  // namespace

Error encodeUploadBody(std::string_view pkg, Body& body) {
  std::string boundary;
  if (Error error = drawBoundary(boundary); !error.empty()) return error;
  Result<PackageFile> opened = PackageFile::open(pkg);
  if (!opened.ok()) return opened.error();
  PackageFile& file = opened.value();
  const std::string_view media_type = sniffMediaType(file.head());
  const std::string file_name = escapeFileName(lastPathElement(pkg));

  std::string bytes;
  const std::size_t extra = kFramingLength + media_type.size() + file_name.size();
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
  bytes += kCloseStart;
  bytes += boundary;
  bytes += kCloseEnd;

  body.content_type = "multipart/form-data; boundary=" + boundary;
  body.bytes = std::move(bytes);
  return {};
}

Error uploadPackage(RepoClient& client, std::string_view pkg, std::string_view upload_dir) {
  std::string path = "/api/files/";
  path += upload_dir;
  return client.send("POST", path, [pkg](Body& body) { return encodeUploadBody(pkg, body); });
}

}  // namespace debpublish
