#include "util/json_string.h"

#include <cstddef>

#include "util/ascii.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace debpublish {
namespace {

using namespace std::string_view_literals;

constexpr auto kLineSeparator = "\xE2\x80\xA8"sv;
constexpr auto kParagraphSeparator = "\xE2\x80\xA9"sv;

// Appends "\u" and `code` as four lower-case hexadecimal digits.
void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  appendHex(out, code, 4);
}

// Appends the valid UTF-8 sequence `sequence` of two or more bytes.
void appendSequence(std::string& out, std::string_view sequence) {
  if (sequence == kLineSeparator) {
    appendUnicodeEscape(out, 0x2028);
  } else if (sequence == kParagraphSeparator) {
    appendUnicodeEscape(out, 0x2029);
  } else {
    out += sequence;
  }
}

void appendAsciiByte(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '<':
    case '>':
    case '&':
      appendUnicodeEscape(out, byte);
      break;
    default:
      if (byte < 0x20) {
        appendUnicodeEscape(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
  }
}

}  // namespace

std::string escapeJsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      appendAsciiByte(out, byte);
      ++pos;
      continue;
    }
    const std::size_t length = utf8SequenceLength(text, pos);
    if (length == 0) {
      appendUnicodeEscape(out, 0xFFFD);
      ++pos;
      continue;
    }
    appendSequence(out, text.substr(pos, length));
    pos += length;
  }
  return out;
}

}  // namespace debpublish
