// quote: the output is valid UTF-8 without control characters, and unquoting it gives the input
// back exactly.
#include "util/quote.h"

#include <algorithm>
#include <optional>
#include <string>

#include "check.h"
#include "utf8_reference.h"

namespace {

std::optional<unsigned> hexDigits(std::string_view text, std::size_t pos, std::size_t count) {
  if (text.size() - pos < count) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;  // quote writes lower-case hexadecimal only
    }
  }
  return value;
}

// Reads the quoted text back, accepting only the escapes quote writes; nullopt when it is not
// such a text.
std::optional<std::string> unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  const std::string_view inside = quoted.substr(1, quoted.size() - 2);
  std::string out;
  for (std::size_t pos = 0; pos < inside.size(); ++pos) {
    const char c = inside[pos];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++pos == inside.size()) return std::nullopt;
    const std::string_view simple = "\"\\abfnrtv";
    const std::string_view meant = "\"\\\a\b\f\n\r\t\v";
    if (const std::size_t at = simple.find(inside[pos]); at != std::string_view::npos) {
      out += meant[at];
    } else if (inside[pos] == 'x') {
      const std::optional<unsigned> value = hexDigits(inside, pos + 1, 2);
      if (!value) return std::nullopt;
      out += static_cast<char>(*value);
      pos += 2;
    } else if (inside[pos] == 'u') {
      const std::optional<unsigned> value = hexDigits(inside, pos + 1, 4);
      if (!value || !((*value >= 0x80 && *value <= 0x9F) || *value == 0x2028 || *value == 0x2029))
        return std::nullopt;
      out += fuzz::encodeUtf8(*value);
      pos += 4;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool isControl(std::uint32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) || code_point == 0x2028 ||
         code_point == 0x2029;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string quoted = debpublish::quote(input);

  fuzz::require(fuzz::isValidUtf8(quoted), "the output is valid UTF-8");
  for (std::size_t pos = 0; pos < quoted.size();) {
    const fuzz::Decoded decoded = fuzz::decodeAt(quoted, pos);
    fuzz::require(!isControl(decoded.code_point), "the output holds no control character");
    pos += decoded.length;
  }
  fuzz::require(unquote(quoted) == std::string(input), "unquoting gives the input back");
  const bool no_control_byte = std::none_of(input.begin(), input.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  fuzz::require(debpublish::isPlainText(input) == (fuzz::isValidUtf8(input) && no_control_byte),
                "isPlainText is valid UTF-8 without a control byte");
  const bool printable_ascii = std::all_of(input.begin(), input.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (printable_ascii) {
    fuzz::require(quoted == "\"" + std::string(input) + "\"", "printable ASCII stays as it is");
  }
  return 0;
}
