/*
 * Bounds the length of text for messages; the cut comes before quoting, so a closing quote is not
 * lost.
 */
#include "util/clip.h"

#include <algorithm>

#include "util/limits.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace debpublish {

std::string_view clippedForMessage(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size()) {
    // An invalid byte has length 0 and counts as one; otherwise the loop would never advance.
    const std::size_t next = end + std::max<std::size_t>(1, utf8SequenceLength(text, end));
    if (next > limits::kMessageText) break;
    end = next;
  }
  return text.substr(0, end);
}

std::string clipForMessage(std::string_view text) {
  const std::string_view clipped = clippedForMessage(text);
  return isPlainText(clipped) ? std::string(clipped) : quote(clipped);
}

std::string quoteForMessage(std::string_view text) { return quote(clippedForMessage(text)); }

}  // namespace debpublish
