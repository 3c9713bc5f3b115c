#include "requests/upload_package.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "requests/media_type.h"
#include "requests/routes.h"
#include "util/ascii.h"
#include "util/error.h"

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

// The delimiter line and the header lines that open the part of the package file `pkg`, whose
// first bytes are `first_bytes`, up to the empty line before the file's bytes.
std::string partHead(std::string_view boundary, std::string_view pkg,
                     std::string_view first_bytes) {
  std::string head;
  head += kDelimiterStart;
  head += boundary;
  head += kLineEnd;
  head += kDispositionStart;
  head += escapeFileName(lastPathElement(pkg));
  head += kDispositionEnd;
  head += kTypeStart;
  head += sniffMediaType(first_bytes);
  head += kLineEnd;
  head += kLineEnd;
  return head;
}

}  // namespace

std::string escapeFileName(std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (const char c : name) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

void PartsBody::addText(std::string_view text) {
  if (pieces_.empty() || pieces_.back().file) {
    pieces_.push_back({size_, 0, {}, std::nullopt});
  }
  Piece& last = pieces_.back();
  last.text += text;
  last.size += text.size();
  size_ += text.size();
}

void PartsBody::addFile(PackageFile file) {
  const std::uint64_t file_size = file.size();
  pieces_.push_back({size_, file_size, {}, std::move(file)});
  size_ += file_size;
}

Result<std::size_t> PartsBody::read(std::uint64_t offset, std::span<char> into) {
  std::size_t filled = 0;
  for (Piece& piece : pieces_) {
    const std::uint64_t at = offset + filled;
    const std::uint64_t end = piece.start + piece.size;
    // A piece wholly before `at`; an empty file stands at its start and is read (and checked)
    // once a read reaches it.
    if (end < at || (end == at && piece.size > 0)) continue;
    if (filled == into.size()) break;
    const std::uint64_t within = at - piece.start;
    const std::span<char> room = into.subspan(filled);
    if (piece.file) {
      const Result<std::size_t> got = piece.file->read(within, room);
      if (!got.ok()) return Failure{got.error()};
      filled += got.value();
    } else {
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), piece.size - within));
      std::memcpy(room.data(), piece.text.data() + within, count);
      filled += count;
    }
  }
  return filled;
}

Error encodeUploadBody(std::span<const std::string> pkgs, Body& body) {
  std::string boundary;
  if (Error error = drawBoundary(boundary); !error.empty()) return error;
  auto parts = std::make_shared<PartsBody>();
  for (const std::string& pkg : pkgs) {
    Result<PackageFile> opened = PackageFile::open(pkg);
    if (!opened.ok()) return opened.error();
    parts->addText(partHead(boundary, pkg, opened.value().head()));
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
                    std::string_view upload_dir, SendOutcome* outcome) {
  const std::string path = uploadDirPath(upload_dir);
  return client.send(
      Method::Post, path,
      {.body = [pkgs](Body& body) { return encodeUploadBody(pkgs, body); }, .outcome = outcome});
}

Error removeUploadDir(RepoClient& client, std::string_view upload_dir) {
  return client.send(Method::Delete, uploadDirPath(upload_dir));
}

}  // namespace debpublish
