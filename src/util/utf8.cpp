#include "util/utf8.h"

#include "util/ascii.h"

namespace debpublish {

namespace {

// Whether the byte at `pos` exists and lies within [low, high].
bool byteIn(std::string_view text, std::size_t pos, unsigned char low, unsigned char high) {
  return pos < text.size() && byteAt(text, pos) >= low && byteAt(text, pos) <= high;
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t pos) {
  const unsigned char lead = byteAt(text, pos);
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return byteIn(text, pos + 1, 0x80, 0xbf) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    // E0 excludes overlong forms, ED excludes the surrogates.
    const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
    const unsigned char high = lead == 0xed ? 0x9f : 0xbf;
    return byteIn(text, pos + 1, low, high) && byteIn(text, pos + 2, 0x80, 0xbf) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    // F0 excludes overlong forms, F4 excludes code points above U+10FFFF.
    const unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
    return byteIn(text, pos + 1, low, high) && byteIn(text, pos + 2, 0x80, 0xbf) &&
                   byteIn(text, pos + 3, 0x80, 0xbf)
               ? 4
               : 0;
  }
  return 0;
}

std::string repairUtf8(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = utf8SequenceLength(text, pos);
    if (length == 0) {
      out += kReplacement;
      ++pos;
    } else {
      out += text.substr(pos, length);
      pos += length;
    }
  }
  return out;
}

}  // namespace debpublish
