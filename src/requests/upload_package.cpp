#include "requests/upload_package.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "requests/file_name_escape.h"
#include "requests/media_type.h"
#include "requests/package_file.h"
#include "requests/parts_body.h"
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
constexpr auto kCloseEnd = "--\r\n"sv;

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

Error encodeUploadBody(std::span<const std::string> pkgs, Body& body) {
  std::string boundary;
  if (Error error = drawBoundary(boundary); !error.empty()) return error;
  auto parts = std::make_shared<PartsBody>();
  for (const std::string& pkg : pkgs) {
    Result<PackageFile> opened = PackageFile::open(pkg);
    if (!opened.ok()) return opened.error();
    std::string head;
    head += kDelimiterStart;
    head += boundary;
    head += kLineEnd;
    head += kDispositionStart;
    head += escapeFileName(lastPathElement(pkg));
    head += kDispositionEnd;
    head += kTypeStart;
    head += sniffMediaType(opened.value().head());
    head += kLineEnd;
    head += kLineEnd;
    parts->addText(head);
    parts->addFile(std::move(opened.value()));
    parts->addText(kLineEnd);
  }
  std::string close;
  close += kDelimiterStart;
  close += boundary;
  close += kCloseEnd;
  parts->addText(close);

  body.content_type = "multipart/form-data; boundary=" + boundary;
  body.bytes.clear();
  body.source = std::move(parts);
  return {};
}

Error uploadPackage(RepoClient& client, std::span<const std::string> pkgs,
                    std::string_view upload_dir) {
  std::string path = "/api/files/";
  path += upload_dir;
  return client.send(Method::Post, path,
                     [pkgs](Body& body) { return encodeUploadBody(pkgs, body); });
}

}  // namespace debpublish
