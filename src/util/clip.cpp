#include "util/clip.h"

#include <algorithm>

#include "util/limits.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace debpublish {
std::string clipForMessage(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + std::max<std::size_t>(1, utf8SequenceLength(text, end));
    if (next > limits::kMessageText) break;
    end = next;
  }
  const std::string_view clipped = text.substr(0, end);
  return isPlainText(clipped) ? std::string(clipped) : quote(clipped);
}

}  // namespace debpublish
