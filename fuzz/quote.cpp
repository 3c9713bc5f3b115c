// quote: the output is valid UTF-8 whose every character is printable, and none of the controls,
// format characters and separators, and unquoting it gives the input back exactly; isPlainText
// holds when quote escapes nothing but quotes and backslashes.
#include "util/quote.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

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
    } else if (inside[pos] == 'u' || inside[pos] == 'U') {
      // \u for a character below U+10000, \U above; only for characters of more than one byte
      // that are not printable.
      const std::size_t digits = inside[pos] == 'u' ? 4 : 8;
      const std::optional<unsigned> value = hexDigits(inside, pos + 1, digits);
      if (!value || *value < 0x80 || (digits == 8) != (*value > 0xFFFF) ||
          debpublish::isPrintable(*value)) {
        return std::nullopt;
      }
      const std::string encoded = fuzz::encodeUtf8(*value);
      if (!fuzz::isValidUtf8(encoded)) return std::nullopt;
      out += encoded;
      pos += digits;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Controls, the format characters that reorder or hide text, and the separators other than the
// space: what a shown text must never hold raw.
bool isHidingOrControl(std::uint32_t code_point) {
  const std::pair<std::uint32_t, std::uint32_t> ranges[] = {
      {0x00, 0x1F},     {0x7F, 0x9F},     {0xA0, 0xA0},     {0xAD, 0xAD},      {0x061C, 0x061C},
      {0x180E, 0x180E}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064},  {0x2066, 0x206F},
      {0x3000, 0x3000}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0001, 0xE007F}};
  return std::any_of(std::begin(ranges), std::end(ranges), [code_point](const auto& range) {
    return code_point >= range.first && code_point <= range.second;
  });
}

// quote()'s output for a text that needs no escape but those of quotes and backslashes.
std::string quotedAsIs(std::string_view input) {
  std::string out = "\"";
  for (const char c : input) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string quoted = debpublish::quote(input);

  fuzz::require(fuzz::isValidUtf8(quoted), "the output is valid UTF-8");
  for (std::size_t pos = 0; pos < quoted.size();) {
    const fuzz::Decoded decoded = fuzz::decodeAt(quoted, pos);
    fuzz::require(debpublish::isPrintable(decoded.code_point), "the output is printable");
    fuzz::require(!isHidingOrControl(decoded.code_point),
                  "the output holds no control, format character or separator");
    pos += decoded.length;
  }
  fuzz::require(unquote(quoted) == std::string(input), "unquoting gives the input back");
  fuzz::require(debpublish::isPlainText(input) == (quoted == quotedAsIs(input)),
                "isPlainText is a text that quote escapes nothing of but quotes and backslashes");
  const bool printable_ascii = std::all_of(input.begin(), input.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (printable_ascii) {
    fuzz::require(quoted == "\"" + std::string(input) + "\"", "printable ASCII stays as it is");
  }
  return 0;
}
