/*
 * Converts between plain text and the inside of a JSON string, without its surrounding quotes.
 * readJsonString decodes from left to right and notes for each byte of its text which range of the
 * input wrote it, so that a place in the text leads back to the input. It copies malformed escapes
 * as they are and stops before one that the end of the input cuts off. escapeJsonString works in
 * one pass and needs no valid UTF-8: a byte outside any sequence becomes an escaped U+FFFD.
 */
#include "util/json_string.h"

#include <cstddef>
#include <optional>

#include "util/ascii.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace debpublish {
namespace {

using namespace std::string_view_literals;

// U+2028 and U+2029 in UTF-8, compared as whole sequences of three bytes.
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
    // JSON allows these three as they are; escaped, they read back as the same characters, while
    // the output holds no HTML markup characters.
    case '<':
    case '>':
    case '&':
      appendUnicodeEscape(out, byte);
      break;
    default:
      // JSON forbids raw control bytes below 0x20 in a string; 0x7F is allowed and passes
      // unchanged.
      if (byte < 0x20) {
        appendUnicodeEscape(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
  }
}

// The value of the hexadecimal digit `c`.
unsigned hexValue(unsigned char c) {
  if (isAsciiDigit(c)) return c - '0';
  // Setting bit 0x20 lowers a capital: "F" (0x46) becomes "f" (0x66) and gives 15. Callers must
  // have checked isHexDigit first.
  return (c | 0x20u) - 'a' + 10;
}

// Whether the rest of `inside` from `pos` is a proper beginning of a \u escape, or a lone
// backslash: an escape that the end cuts off.
bool cutOffAt(std::string_view inside, std::size_t pos) {
  const std::string_view rest = inside.substr(pos);
  if (rest == "\\") return true;
  if (!rest.starts_with("\\u") || rest.size() >= 6) return false;
  for (std::size_t i = 2; i < rest.size(); ++i) {
    if (!isHexDigit(byteAt(rest, i))) return false;
  }
  return true;
}

// The code unit of the \u escape at `pos`, or none when there is none there.
std::optional<unsigned> unicodeEscapeAt(std::string_view inside, std::size_t pos) {
  if (pos + 6 > inside.size() || inside[pos] != '\\' || inside[pos + 1] != 'u') return {};
  unsigned code = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    if (!isHexDigit(byteAt(inside, i))) return {};
    code = code * 16 + hexValue(byteAt(inside, i));
  }
  return code;
}

bool isHighSurrogate(unsigned code) { return code >= 0xD800 && code <= 0xDBFF; }
bool isLowSurrogate(unsigned code) { return code >= 0xDC00 && code <= 0xDFFF; }

// Expects no surrogates; readJsonString has joined or replaced them before. 0xE9 takes the
// two-byte form: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The byte that the one-letter escape "\`letter`" writes, or none.
std::optional<char> namedEscape(char letter) {
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      return letter;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return {};
  }
}

}  // namespace

JsonStringReading readJsonString(std::string_view inside) {
  JsonStringReading reading;
  const auto give = [&reading](std::string_view bytes, std::size_t from, std::size_t to) {
    reading.text += bytes;
    reading.from.insert(reading.from.end(), bytes.size(), from);
    reading.to.insert(reading.to.end(), bytes.size(), to);
  };
  std::size_t pos = 0;
  while (pos < inside.size()) {
    if (inside[pos] != '\\' || pos + 1 == inside.size()) {
      // Of the bytes that get here, only a backslash at the very end is cut off.
      if (cutOffAt(inside, pos)) break;
      give(inside.substr(pos, 1), pos, pos + 1);
      ++pos;
      continue;
    }
    if (const std::optional<char> named = namedEscape(inside[pos + 1])) {
      give(std::string_view(&*named, 1), pos, pos + 2);
      pos += 2;
      continue;
    }
    std::optional<unsigned> code = unicodeEscapeAt(inside, pos);
    if (!code) {
      // An unknown letter or a bad digit makes this no escape: the backslash is copied alone, and
      // the next round reads on from the letter.
      if (cutOffAt(inside, pos)) break;
      give(inside.substr(pos, 1), pos, pos + 1);
      ++pos;
      continue;
    }
    std::size_t end = pos + 6;
    if (isHighSurrogate(*code)) {
      // The second half of the pair may be what is missing, so the first is left undecoded as well
      // and the reading ends before it.
      if (end == inside.size() || cutOffAt(inside, end)) break;
      const std::optional<unsigned> low = unicodeEscapeAt(inside, end);
      if (low && isLowSurrogate(*low)) {
        code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
        end += 6;
      } else {
        // Only the first escape is used up here; whatever follows is read by itself in the next
        // round.
        code = 0xFFFD;
      }
    } else if (isLowSurrogate(*code)) {
      code = 0xFFFD;
    }
    std::string character;
    appendUtf8(character, *code);
    give(character, pos, end);
    pos = end;
  }
  return reading;
}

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
      // Moving on by a single byte lets a valid sequence right after the invalid byte be found.
      ++pos;
      continue;
    }
    appendSequence(out, text.substr(pos, length));
    pos += length;
  }
  return out;
}

}  // namespace debpublish
