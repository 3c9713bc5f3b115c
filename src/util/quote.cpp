#include "util/quote.h"

#include <algorithm>

#include "util/ascii.h"
#include "util/limits.h"
#include "util/utf8.h"

namespace debpublish {

namespace {

// The code point of the valid sequence of `length` bytes at `pos`.
char32_t decodeSequence(std::string_view text, std::size_t pos, std::size_t length) {
  static constexpr unsigned char kLeadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  char32_t code = byteAt(text, pos) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (byteAt(text, pos + i) & 0x3fu);
  }
  return code;
}

void appendHexEscape(std::string& out, char prefix, unsigned int value, int digits) {
  out += '\\';
  out += prefix;
  appendHex(out, value, digits);
}

}  // namespace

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
        if (isPrintable(code)) {
          out += text.substr(pos, length);
        } else if (length == 1) {
          appendHexEscape(out, 'x', byte, 2);
        } else if (code <= 0xffff) {
          appendHexEscape(out, 'u', static_cast<unsigned int>(code), 4);
        } else {
          appendHexEscape(out, 'U', static_cast<unsigned int>(code), 8);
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
    if (length == 0 || !isPrintable(decodeSequence(text, pos, length))) return false;
    pos += length;
  }
  return true;
}

std::string_view clippedToMessageLength(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + std::max<std::size_t>(1, utf8SequenceLength(text, end));
    if (next > limits::kMessageText) break;
    end = next;
  }
  return text.substr(0, end);
}

std::string shownPlainOrQuoted(std::string_view text) {
  const std::string_view clipped = clippedToMessageLength(text);
  return isPlainText(clipped) ? std::string(clipped) : quote(clipped);
}

std::string shownQuoted(std::string_view text) { return quote(clippedToMessageLength(text)); }

}  // namespace debpublish
