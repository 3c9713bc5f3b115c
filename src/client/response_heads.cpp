#include "client/response_heads.h"

#include <algorithm>

#include "util/ascii.h"

namespace debpublish {
namespace {

// Header lines come with their line end.
constexpr std::string_view kBlanks = " \t\r\n";

}  // namespace

bool ResponseHeads::addContentLength(std::string_view value) {
  // A field may list the length more than once ("2, 2"); each item must be the same.
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    const std::string_view item = trimmed(value.substr(start, comma - start), kBlanks);
    if (!content_length_) content_length_ = std::string(item);
    if (*content_length_ != item) return false;
    start = comma + 1;
  }
  return true;
}

bool ResponseHeads::addLine(std::string_view line) {
  if (final_complete_) return true;
  if (line.starts_with("HTTP/")) {
    const std::size_t space = line.find(' ');
    started_ = true;
    interim_ = space != std::string_view::npos && line.substr(space + 1).starts_with('1');
    location_.reset();
    content_encoding_.reset();
    content_length_.reset();
    return true;
  }
  const std::string_view content = trimmed(line, kBlanks);
  if (content.empty()) {
    // The blank line ends a head; only a final one makes what follows the body.
    if (started_ && !interim_) final_complete_ = true;
    return true;
  }
  const std::size_t colon = content.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string name = asciiLower(content.substr(0, colon));
  const std::string_view value = trimmed(content.substr(colon + 1), kBlanks);
  if (name == "location" && !location_) location_ = std::string(value);
  if (name == "content-encoding" && !content_encoding_) content_encoding_ = std::string(value);
  if (name == "content-length") return addContentLength(value);
  return true;
}

}  // namespace debpublish
