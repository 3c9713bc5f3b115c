#include "public_server.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "https_server/http_fields.h"
#include "https_server/socket_io.h"
#include "request_log.h"
#include "target.h"

namespace standin {
namespace {

using testsupport::Fd;
using testsupport::StopSignal;

// The longest request head taken; a longer one is answered with 431 and the connection closed.
constexpr size_t kLongestHead = 16 << 10;
// How much of a file goes out in one send.
constexpr size_t kSendBlock = 256 << 10;

struct Request {
  std::string method, target, version;
  bool close = false;     // the connection ends after the answer
  bool has_body = false;  // the head announces a body, which no GET or HEAD here takes
  std::string secrets{};  // "; carries Authorization, Cookie": the fields that no reader needs
};

// The request of `head` (request line and fields, without the empty line); none when it is not
// an HTTP/1.x request.
std::optional<Request> parseHead(std::string_view head) {
  const size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const size_t first = line.find(' ');
  const size_t second = line.rfind(' ');
  if (first == std::string_view::npos || second == first) return std::nullopt;
  Request request{std::string(line.substr(0, first)),
                  std::string(line.substr(first + 1, second - first - 1)),
                  std::string(line.substr(second + 1))};
  if (!request.version.starts_with("HTTP/1.")) return std::nullopt;
  request.close = request.version == "HTTP/1.0";
  std::string_view fields = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!fields.empty()) {
    const size_t end = fields.find("\r\n");
    const std::string_view field = fields.substr(0, end);
    fields = end == std::string_view::npos ? "" : fields.substr(end + 2);
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string name = testsupport::lowerCased(field.substr(0, colon));
    const std::string value = testsupport::lowerCased(field.substr(colon + 1));
    if (name == "connection" && value.find("close") != std::string::npos) request.close = true;
    if (name == "authorization" || name == "cookie") {
      request.secrets += (request.secrets.empty() ? "; carries " : ", ") +
                         std::string(name == "cookie" ? "Cookie" : "Authorization");
    }
    if (name == "transfer-encoding" ||
        (name == "content-length" && value.find_first_not_of(" \t0") != std::string::npos)) {
      request.has_body = true;
    }
  }
  return request;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Error";
  }
}

// The status line and fields of a reply whose body is `length` bytes long: a file of the tree
// for 200, nothing for the others.
std::string replyHead(int status, std::uintmax_t length, bool close, bool chunked = false) {
  std::string head =
      "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
      "\r\nContent-Type: " + (status == 200 ? "application/octet-stream" : "text/plain") +
      (chunked ? "\r\nTransfer-Encoding: chunked\r\n"
               : "\r\nContent-Length: " + std::to_string(length) + "\r\n");
  if (status == 405) head += "Allow: GET, HEAD\r\n";
  if (close) head += "Connection: close\r\n";
  return head + "\r\n";
}

}  // namespace

std::optional<std::string> publicPath(std::string_view target) {
  if (!target.starts_with('/')) return std::nullopt;
  const std::vector<std::string> segments = parseTarget(target).segments;
  std::string path;
  for (const std::string& segment : segments) {
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      return std::nullopt;
    }
    path += (path.empty() ? "" : "/") + segment;
  }
  return path;
}

PublicServer::PublicServer(const Publication& publication, uint16_t port, Log log)
    : publication_(publication),
      log_(std::move(log)),
      loop_(
          false, [this](Fd socket, int, const StopSignal& stop) { serve(std::move(socket), stop); },
          port) {}

PublicServer::FileReply PublicServer::replyTo(const std::string& method,
                                              const std::string& target) const {
  const std::optional<std::string> path = publicPath(target);
  if (!path) return {.status = 400};
  if (method != "GET" && method != "HEAD") return {.status = 405};
  const TreeBreak broken = publication_.broken();
  if (broken == TreeBreak::NoTree && path->find("dists/") != std::string::npos) {
    return {.status = 404};
  }
  if (broken == TreeBreak::EndlessIndex && path->find("/Packages") != std::string::npos) {
    return {.status = 200, .pace = FileReply::Pace::Endless};
  }
  Publication::Shown shown = publication_.shown(*path);
  if (shown.from == Publication::Shown::From::Held) {
    return {.status = 200, .length = shown.bytes.size(), .bytes = std::move(shown.bytes)};
  }
  const std::filesystem::path file = publication_.root() / *path;
  std::error_code error;
  const bool regular =
      std::filesystem::symlink_status(file, error).type() == std::filesystem::file_type::regular;
  const std::uintmax_t length = regular ? std::filesystem::file_size(file, error) : 0;
  if (shown.from == Publication::Shown::From::Nowhere || !regular || error) return {.status = 404};
  const bool drips = broken == TreeBreak::DrippingInRelease && path->ends_with("/InRelease");
  return {.status = 200,
          .length = length,
          .file = file,
          .pace = drips ? FileReply::Pace::Dripping : FileReply::Pace::Whole};
}

void PublicServer::serve(Fd socket, const StopSignal& stop) const {
  std::string pending;
  for (;;) {
    size_t head_end;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (pending.size() > kLongestHead) {
        testsupport::sendAll(socket.get(), replyHead(431, 0, true), stop);
        return;
      }
      char buffer[4096];
      const size_t count = testsupport::receiveSome(socket.get(), buffer, sizeof buffer, stop);
      if (count == 0) return;
      pending.append(buffer, count);
    }
    const std::optional<Request> parsed = parseHead(std::string_view(pending).substr(0, head_end));
    pending.erase(0, head_end + 4);
    const Request request = parsed.value_or(Request{"?", "?", "HTTP/1.1", true, false});
    // A head that cannot be read, or a body, leaves the rest of the connection unreadable.
    const bool readable = parsed && !request.has_body;
    const FileReply answered =
        readable ? replyTo(request.method, request.target) : FileReply{.status = 400};
    const bool close = request.close || !readable;
    log_("public " +
         logLine({.protocol = request.version, .method = request.method, .target = request.target},
                 {.status = answered.status}) +
         request.secrets);
    const bool endless = answered.pace == FileReply::Pace::Endless;
    if (!testsupport::sendAll(
            socket.get(), replyHead(answered.status, answered.length, close || endless, endless),
            stop) ||
        (request.method != "HEAD" && !sendBody(socket, answered, stop)) || close) {
      return;
    }
  }
}

bool PublicServer::sendBody(const Fd& socket, const FileReply& reply, const StopSignal& stop) {
  if (reply.pace == FileReply::Pace::Endless) {
    // Chunks of valid stanzas until the reader goes or the server stops.
    std::string stanzas;
    for (int i = 0; stanzas.size() < kSendBlock / 4; ++i) {
      stanzas += "Package: filler" + std::to_string(i) +
                 "\nVersion: 1.0-1\nArchitecture: amd64\nFilename: pool/main/f/filler/filler.deb"
                 "\nSize: 1\nSHA256: " +
                 std::string(64, '0') + "\n\n";
    }
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", stanzas.size());
    const std::string chunk = size + stanzas + "\r\n";
    while (testsupport::sendAll(socket.get(), chunk, stop)) {
    }
    return false;
  }
  if (reply.pace == FileReply::Pace::Dripping) {
    std::ifstream in(reply.file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
      if (!testsupport::sendAll(socket.get(), std::string_view(bytes).substr(at, 2), stop) ||
          !stop.pause(std::chrono::seconds(1))) {
        return false;
      }
    }
    return true;
  }
  if (reply.file.empty()) return testsupport::sendAll(socket.get(), reply.bytes, stop);
  std::ifstream in(reply.file, std::ios::binary);
  std::vector<char> block(kSendBlock);
  for (std::uintmax_t left = reply.length; left > 0;) {
    in.read(block.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(left, kSendBlock)));
    const auto count = static_cast<size_t>(in.gcount());
    if (count == 0 || !testsupport::sendAll(socket.get(), {block.data(), count}, stop)) {
      return false;
    }
    left -= count;
  }
  return true;
}

}  // namespace standin
