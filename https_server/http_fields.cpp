/*
 * Matches and looks up HTTP fields, and decides how reply and request bodies are handled. Lookups
 * run through fieldValue, which compares names with equalsIgnoringCase; needsContentLength asks it
 * through hasField whether the reply already carries a framing field. Nothing is kept between
 * calls, and takeBody alone changes an argument.
 */
#include "https_server/http_fields.h"

#include <algorithm>
#include <cctype>

namespace testsupport {

namespace {

// The cast is needed because std::tolower is undefined for a negative char, which a byte above
// 0x7F can be.
char lowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, lowerAscii, lowerAscii);
}

std::string lowerCased(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), lowerAscii);
  return result;
}

std::optional<std::string> fieldValue(const std::vector<Header>& headers, std::string_view name) {
  const auto found = std::ranges::find_if(
      headers, [&](const Header& header) { return equalsIgnoringCase(header.name, name); });
  if (found == headers.end()) return std::nullopt;
  return found->value;
}

bool hasField(const std::vector<Header>& headers, std::string_view name) {
  return fieldValue(headers, name).has_value();
}

// Cuts the value at each comma and strips spaces and tabs: "gzip, Chunked" gives "gzip", then
// "Chunked", which matches "chunked". Blank items are skipped, so an empty token never matches.
bool hasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    const size_t first = item.find_first_not_of(" \t");
    const size_t last = item.find_last_not_of(" \t");
    if (first != std::string_view::npos &&
        equalsIgnoringCase(item.substr(first, last - first + 1), token)) {
      return true;
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

bool needsContentLength(const Reply& reply) {
  const bool status_allows = reply.status >= 200 && reply.status != 204;
  // Trailers rule out a length because HTTP/1.1 carries them only after a chunked body.
  return status_allows && !reply.endless_body && reply.trailers.empty() &&
         !hasField(reply.headers, "content-length") &&
         !hasField(reply.headers, "transfer-encoding");
}

void takeBody(RecordedRequest& request, std::string_view bytes) {
  if (request.body_sink) {
    request.body_sink->write(bytes);
  } else {
    request.body += bytes;
  }
}

bool sendsBody(std::string_view method, const Reply& reply) {
  return method != "HEAD" && reply.status >= 200 && reply.status != 204 && reply.status != 304;
}

}  // namespace testsupport
