#include "client/percent_coding.h"

#include "util/ascii.h"
#include "util/quote.h"

namespace debpublish {
namespace {

unsigned char hexValue(unsigned char digit) {
  if (isAsciiDigit(digit)) return static_cast<unsigned char>(digit - '0');
  return static_cast<unsigned char>((digit | 0x20) - 'a' + 10);
}

// RFC 3986 unreserved characters.
bool isUnreserved(unsigned char byte) {
  return isAsciiAlnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

bool validEscapeAt(std::string_view text, std::size_t pos) {
  return text[pos] == '%' && pos + 2 < text.size() && isHexDigit(byteAt(text, pos + 1)) &&
         isHexDigit(byteAt(text, pos + 2));
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (validEscapeAt(text, pos)) {
      out +=
          static_cast<char>(hexValue(byteAt(text, pos + 1)) << 4 | hexValue(byteAt(text, pos + 2)));
      pos += 2;
    } else {
      out += text[pos];
    }
  }
  return out;
}

std::string percentEncode(std::string_view text, BytePredicate unencoded) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (unencoded(byte)) {
      out += c;
    } else {
      out += '%';
      appendHex(out, byte, 2, kUpperHexDigits);
    }
  }
  return out;
}

bool writtenAsIs(std::string_view text, BytePredicate allowed) {
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (validEscapeAt(text, pos)) {
      pos += 2;
    } else if (!allowed(byteAt(text, pos))) {
      return false;
    }
  }
  return true;
}

std::string escapeCause(std::string_view text) {
  for (std::size_t pos = text.find('%'); pos != std::string_view::npos;
       pos = text.find('%', pos + 1)) {
    if (!validEscapeAt(text, pos)) return "invalid URL escape " + quote(text.substr(pos, 3));
  }
  return {};
}

std::string queryValue(std::string_view value) { return percentEncode(value, isUnreserved); }

}  // namespace debpublish
