#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace debpublish {

// `text` written as the inside of a JSON string, without its quotation marks: a backslash before
// each '"' and '\'; \n, \r and \t for those bytes; \u00XX (lower-case hex) for the other bytes
// below 0x20; \u003c, \u003e and \u0026 for '<', '>' and '&'; \u2028 and \u2029 for those
// characters; \ufffd for each byte at which no valid UTF-8 sequence (RFC 3629) begins; every
// other byte, 0x7F and valid UTF-8 sequences included, as it is.
std::string escapeJsonString(std::string_view text);

// A text that a JSON string's escapes wrote, read back, with where each of its bytes was written.
struct JsonStringReading {
  std::string text;
  // For each byte of `text`, the bytes [from[i], to[i]) of the inside that wrote it: all the bytes
  // of a character come from its escape (or its two, for a surrogate pair).
  std::vector<std::size_t> from;
  std::vector<std::size_t> to;
};

// Reads `inside`, the bytes between the quotation marks of a JSON string, as any JSON writer may
// have written them: \", \\, \/, \b, \f, \n, \r, \t; \uXXXX with hexadecimal digits in either
// case, as UTF-8; the two escapes of a surrogate pair as the one character above U+FFFF that they
// write, and a lone surrogate as U+FFFD. Every other byte stands for itself, and so does a
// backslash that starts no escape, since the text may be no JSON at all. An escape that the end
// of `inside` cuts off (a backslash, "\u" and fewer than four digits, the first half of a pair)
// gives nothing.
JsonStringReading readJsonString(std::string_view inside);

}  // namespace debpublish
