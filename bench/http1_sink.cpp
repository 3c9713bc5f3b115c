/*
 * Reads HTTP/1.1 requests one after another from a stream, drops their bodies and gives each the
 * same fixed answer. Bytes gather in a pending buffer until a head is complete; the parsed head
 * then decides how many body bytes to skip and whether the connection goes on. A request is
 * counted only after its whole body has arrived.
 */
#include "bench/http1_sink.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "https_server/http_fields.h"

namespace bench {
namespace {

constexpr size_t kReadSize = 1 << 18;
constexpr size_t kMaxHeadSize = 1 << 20;
constexpr std::string_view kAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";

struct Head {
  size_t content_length = 0;
  bool expects_continue = false;
  bool chunked = false;
  bool closes = false;
};

// The fields of a request head (request line and fields, without the blank line that ends it).
std::optional<Head> parseHead(std::string_view head) {
  Head parsed;
  const size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  if (request_line.find(' ') == std::string_view::npos) return std::nullopt;
  // Any other version on the request line, such as "GET / HTTP/1.0", closes the connection after
  // one answer; no later field sets this back to false.
  parsed.closes = !request_line.ends_with(" HTTP/1.1");
  head.remove_prefix(
      std::min(head.size(), line_end == std::string_view::npos ? head.size() : line_end + 2));
  while (!head.empty()) {
    const size_t end = std::min(head.find("\r\n"), head.size());
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(std::min(head.size(), end + 2));
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    // A value of blanks alone gives npos, which min turns into the full length, so the value
    // becomes empty; an empty Content-Length then fails to parse and rejects the head.
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    if (testsupport::equalsIgnoringCase(name, "content-length")) {
      const auto [ptr, error] =
          std::from_chars(value.data(), value.data() + value.size(), parsed.content_length);
      if (error != std::errc()) return std::nullopt;
    } else if (testsupport::equalsIgnoringCase(name, "expect")) {
      parsed.expects_continue = testsupport::hasToken(value, "100-continue");
    } else if (testsupport::equalsIgnoringCase(name, "transfer-encoding")) {
      parsed.chunked = true;
    } else if (testsupport::equalsIgnoringCase(name, "connection")) {
      parsed.closes = parsed.closes || testsupport::hasToken(value, "close");
    }
  }
  return parsed;
}

}  // namespace

void sinkHttp1(SinkStream& stream, SinkCounters& counters) {
  std::vector<char> buffer(kReadSize);
  std::string pending;  // bytes read and not consumed yet
  for (;;) {
    size_t head_end = std::string::npos;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      // Checked before each read, so pending can pass 1 MiB by at most one read of 256 KiB.
      if (pending.size() > kMaxHeadSize) return;
      const size_t count = stream.readSome(buffer.data(), buffer.size());
      if (count == 0) return;
      pending.append(buffer.data(), count);
    }
    const std::optional<Head> head = parseHead(std::string_view(pending).substr(0, head_end));
    pending.erase(0, head_end + 4);
    if (!head || head->chunked) return;
    if (head->expects_continue && !stream.writeAll("HTTP/1.1 100 Continue\r\n\r\n")) return;

    size_t left = head->content_length;
    // The read that completed the head may also hold body bytes and the next request: with
    // Content-Length 10 and 14 bytes pending, 10 are dropped and 4 stay for the next head.
    const size_t buffered = std::min(left, pending.size());
    pending.erase(0, buffered);
    left -= buffered;
    while (left > 0) {
      // Asking for no more than `left` keeps the next request's bytes out of this buffer, whose
      // contents are dropped.
      const size_t count = stream.readSome(buffer.data(), std::min(left, buffer.size()));
      if (count == 0) return;
      left -= count;
    }
    counters.body_bytes += head->content_length;
    ++counters.requests;
    if (!stream.writeAll(kAnswer) || head->closes) return;
  }
}

}  // namespace bench
