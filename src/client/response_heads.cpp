#include "client/response_heads.h"

#include "util/ascii.h"

namespace debpublish {
namespace {

// Header lines come with their line end.
constexpr std::string_view kBlanks = " \t\r\n";

}  // namespace

void ResponseHeads::addLine(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    const std::size_t space = line.find(' ');
    started_ = true;
    interim_ = space != std::string_view::npos && line.substr(space + 1).starts_with('1');
    final_complete_ = false;
    location_.reset();
    content_encoding_.reset();
    return;
  }
  const std::string_view content = trimmed(line, kBlanks);
  if (content.empty()) {
    // The blank line ends a head; only a final one makes what follows the body.
    if (started_ && !interim_) final_complete_ = true;
    return;
  }
  const std::size_t colon = content.find(':');
  if (colon == std::string_view::npos) return;
  const std::string name = asciiLower(content.substr(0, colon));
  const std::string_view value = trimmed(content.substr(colon + 1), kBlanks);
  if (name == "location" && !location_) location_ = std::string(value);
  if (name == "content-encoding" && !content_encoding_) content_encoding_ = std::string(value);
}

}  // namespace debpublish
