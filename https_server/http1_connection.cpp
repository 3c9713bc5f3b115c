#include "https_server/http1_connection.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "https_server/stream_reader.h"
#include "https_server/test_server.h"

namespace testsupport {

namespace {

constexpr size_t kMaxHeadSize = 1 << 20;
constexpr size_t kMaxChunkLine = 4096;

// The reason phrase RFC 9110 gives a status, or "" for one it does not define. The server keeps
// its own list, so that a fault in the client's names of the statuses cannot hide in both.
std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 426:
      return "Upgrade Required";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

// Splits the head already stored in `request.raw_head` into request line and fields. Returns the
// HTTP version, or nullopt when the request line is malformed.
std::optional<std::string> parseHead(RecordedRequest& request) {
  std::string_view rest = request.raw_head;
  const auto next_line = [&rest] {
    const size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    return line;
  };
  const std::string_view request_line = next_line();
  const size_t first_space = request_line.find(' ');
  const size_t last_space = request_line.rfind(' ');
  if (first_space == std::string_view::npos || first_space == last_space) return std::nullopt;
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, last_space - first_space - 1);
  for (std::string_view line = next_line(); !line.empty(); line = next_line()) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    value.remove_suffix(value.size() - (value.find_last_not_of(" \t") + 1));
    request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  request.authority = request.header("host").value_or("");
  return std::string(request_line.substr(last_space + 1));
}

// The whole of `text` as a number in `base`; nullopt when it is empty or not all digits.
std::optional<size_t> parseSize(std::string_view text, int base) {
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Reads a chunked body into the request (chunk extensions and trailer fields are dropped).
bool readChunkedBody(StreamReader& reader, RecordedRequest& request) {
  const auto take = [&request](std::string_view bytes) { takeBody(request, bytes); };
  for (;;) {
    const auto line = reader.readThrough("\r\n", kMaxChunkLine);
    if (!line) return false;
    std::string_view size_text = std::string_view(*line).substr(0, line->find_first_of(";\r"));
    size_text.remove_suffix(size_text.size() - (size_text.find_last_not_of(" \t") + 1));
    const auto size = parseSize(size_text, 16);
    if (!size) return false;
    if (*size == 0) break;
    if (!reader.passExactly(*size, take) || reader.readExactly(2) != "\r\n") return false;
  }
  for (;;) {
    const auto trailer = reader.readThrough("\r\n", kMaxHeadSize);
    if (!trailer) return false;
    if (*trailer == "\r\n") return true;
  }
}

// Reads the body that the request's fields announce into `request`, or into the sink that
// `sinks` gives for it.
bool readBody(StreamReader& reader, RecordedRequest& request, const BodySinkFactory& sinks) {
  const auto transfer_encoding = request.header("transfer-encoding");
  request.chunked = transfer_encoding && hasToken(*transfer_encoding, "chunked");
  if (sinks) request.body_sink = sinks(request);
  if (request.chunked) return readChunkedBody(reader, request);
  const auto content_length = request.header("content-length");
  if (!content_length) return true;
  const auto size = parseSize(*content_length, 10);
  if (!size) return false;
  if (!request.body_sink) request.body.reserve(*size);
  return reader.passExactly(*size,
                            [&request](std::string_view bytes) { takeBody(request, bytes); });
}

// The status line and fields of the reply, through the blank line.
std::string replyHead(const Reply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " ";
  head += reasonPhrase(reply.status);
  head += "\r\n";
  for (const Header& header : reply.headers) head += header.name + ": " + header.value + "\r\n";
  if (!reply.trailers.empty() && !hasField(reply.headers, "transfer-encoding")) {
    head += "Transfer-Encoding: chunked\r\n";
  }
  if (needsContentLength(reply)) {
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  return head + "\r\n";
}

// The body in one chunk, then the last chunk with the reply's trailer fields.
std::string chunkedWithTrailers(std::string_view body, const Reply& reply) {
  std::string chunked;
  if (!body.empty()) {
    char size[32];
    const auto end = std::to_chars(size, size + sizeof size, body.size(), 16).ptr;
    chunked.append(size, end).append("\r\n").append(body).append("\r\n");
  }
  chunked += "0\r\n";
  for (const Header& field : reply.trailers) chunked += field.name + ": " + field.value + "\r\n";
  return chunked + "\r\n";
}

// Sends `message`, all at once or, after its first `reply.trickle_after` bytes, one byte at a time.
bool writeMessage(TlsStream& stream, std::string_view message, const Reply& reply) {
  if (reply.trickle.count() == 0) return stream.writeAll(message);
  const std::size_t at_once = std::min(reply.trickle_after, message.size());
  if (!stream.writeAll(message.substr(0, at_once))) return false;
  for (const char byte : message.substr(at_once)) {
    if (!stream.stop().pause(reply.trickle) || !stream.writeAll({&byte, 1})) return false;
  }
  return true;
}

// Sends the head, then the body again and again until a write fails.
void sendEndlessBody(TlsStream& stream, const Reply& reply) {
  const std::string& unit = reply.body.empty() ? std::string("x") : reply.body;
  std::string block;
  while (block.size() < (64u << 10)) block += unit;
  if (!stream.writeAll(replyHead(reply))) return;
  while (stream.writeAll(block)) {
  }
}

// Sends the reply as its misbehaviour asks; true when the connection stays open.
bool sendReply(TlsStream& stream, std::string_view method, const Reply& reply) {
  using Misbehave = Reply::Misbehave;
  if (reply.misbehave == Misbehave::CloseBeforeAnswer ||
      reply.misbehave == Misbehave::RefuseStream ||
      reply.misbehave == Misbehave::GoawayBeforeAnswer) {
    return false;
  }
  if (reply.endless_body && reply.raw.empty() && sendsBody(method, reply)) {
    sendEndlessBody(stream, reply);
    return false;
  }
  const bool mid_body = reply.misbehave == Misbehave::CloseMidBody ||
                        reply.misbehave == Misbehave::ResetMidBody ||
                        reply.misbehave == Misbehave::StallMidBody;
  std::string message = reply.raw.empty() ? replyHead(reply) : reply.raw;
  if (reply.raw.empty() && sendsBody(method, reply)) {
    const std::string_view body =
        mid_body ? std::string_view(reply.body).substr(0, reply.body.size() / 2)
                 : std::string_view(reply.body);
    message += reply.trailers.empty() ? std::string(body) : chunkedWithTrailers(body, reply);
  }
  const bool sent = writeMessage(stream, message, reply);
  if (reply.misbehave == Misbehave::Hold || reply.misbehave == Misbehave::StallMidBody) {
    stream.stop().waitFor({});
  }
  if (reply.misbehave == Misbehave::ResetMidBody) stream.reset();
  return sent && reply.misbehave == Misbehave::None;
}

// Answers a request whose body has not been read, with "Connection: close", then reads and drops
// what the client sends for kLinger or kLingerBytes and ends the connection with the rest unread.
void answerEarly(TlsStream& stream, RecordedRequest request, const Answer& answer) {
  const std::string method = request.method;
  Reply reply = answer(std::move(request));
  reply.headers.push_back({"Connection", "close"});
  if (!stream.stop().pause(reply.delay) || !sendReply(stream, method, reply)) return;
  const auto until = std::chrono::steady_clock::now() + kLinger;
  char buffer[16384];
  for (std::size_t read = 0; read < kLingerBytes && std::chrono::steady_clock::now() < until;) {
    const std::size_t count = stream.readSome(buffer, sizeof buffer);
    if (count == 0) break;
    read += count;
  }
  stream.reset();
}

}  // namespace

void serveHttp1(TlsStream& stream, int connection, const RequestHandlers& handlers) {
  StreamReader reader(stream);
  for (;;) {
    auto head = reader.readThrough("\r\n\r\n", kMaxHeadSize);
    if (!head) return;
    RecordedRequest request;
    request.protocol = "HTTP/1.1";
    request.connection = connection;
    request.raw_head = std::move(*head);
    const auto version = parseHead(request);
    if (!version) return;
    if (handlers.answer_early) return answerEarly(stream, std::move(request), handlers.answer);
    const auto expect = request.header("expect");
    if (*version == "HTTP/1.1" && expect && equalsIgnoringCase(*expect, "100-continue") &&
        !stream.writeAll("HTTP/1.1 100 Continue\r\n\r\n")) {
      return;
    }
    if (!readBody(reader, request, handlers.sinks)) return;
    const bool client_closes =
        *version != "HTTP/1.1" || hasToken(request.header("connection").value_or(""), "close");
    const std::string method = request.method;
    const Reply reply = handlers.answer(std::move(request));
    if (!stream.stop().pause(reply.delay) || !sendReply(stream, method, reply) || client_closes) {
      return;
    }
    for (const Header& header : reply.headers) {
      if (equalsIgnoringCase(header.name, "connection") && hasToken(header.value, "close")) return;
    }
  }
}

}  // namespace testsupport
