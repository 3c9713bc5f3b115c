#include "repo/quote.h"

namespace debpublish {

namespace {

unsigned char byteAt(std::string_view text, std::size_t pos) {
  return static_cast<unsigned char>(text[pos]);
}

// Whether the byte at `pos` exists and lies within [low, high].
bool byteIn(std::string_view text, std::size_t pos, unsigned char low, unsigned char high) {
  return pos < text.size() && byteAt(text, pos) >= low && byteAt(text, pos) <= high;
}

// The code point of the valid sequence of `length` bytes at `pos`.
char32_t decodeSequence(std::string_view text, std::size_t pos, std::size_t length) {
  static constexpr unsigned char kLeadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  char32_t code = byteAt(text, pos) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (byteAt(text, pos + i) & 0x3fu);
  }
  return code;
}

bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

void appendHexEscape(std::string& out, char prefix, unsigned int value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '\\';
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(value >> shift) & 0xfu];
  }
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

std::string quote(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t length = utf8SequenceLength(text, pos);
    const unsigned char byte = byteAt(text, pos);
    if (length == 0) {
      appendHexEscape(out, 'x', byte, 2);
      ++pos;
      continue;
    }
    const char32_t code = decodeSequence(text, pos, length);
    switch (code) {
      case U'"':
      case U'\\':
        out += '\\';
        out += static_cast<char>(code);
        break;
      case U'\a':
        out += "\\a";
        break;
      case U'\b':
        out += "\\b";
        break;
      case U'\f':
        out += "\\f";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\v':
        out += "\\v";
        break;
      default:
        if (length == 1 && isControlByte(byte)) {
          appendHexEscape(out, 'x', byte, 2);
        } else if ((code >= 0x80 && code <= 0x9f) || code == 0x2028 || code == 0x2029) {
          appendHexEscape(out, 'u', static_cast<unsigned int>(code), 4);
        } else {
          out += text.substr(pos, length);
        }
    }
    pos += length;
  }
  out += '"';
  return out;
}

bool isPlainText(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t length = utf8SequenceLength(text, pos);
    if (length == 0 || (length == 1 && isControlByte(byteAt(text, pos)))) return false;
    pos += length;
  }
  return true;
}

}  // namespace debpublish
