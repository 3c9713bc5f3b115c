// escapeJsonString: the output, put in quotes, parses as a JSON string that is the input with
// U+FFFD for each invalid byte, and holds none of the bytes it must escape. readJsonString reads
// back what escapeJsonString wrote, and, for an input that parses as the inside of a JSON string,
// what nlohmann reads; each byte it gives comes from a stretch of the input, in order.
#include "util/json_string.h"

#include <nlohmann/json.hpp>
#include <string>

#include "check.h"
#include "utf8_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string escaped = debpublish::escapeJsonString(input);

  const auto parsed = nlohmann::json::parse("\"" + escaped + "\"", nullptr, false);
  fuzz::require(parsed.is_string(), "the output is the inside of a JSON string");
  fuzz::require(parsed.get<std::string>() == fuzz::repairUtf8(input),
                "the JSON string decodes to the input with invalid bytes replaced");
  for (const char c : escaped) {
    fuzz::require(static_cast<unsigned char>(c) >= 0x20, "no control byte is left unescaped");
    fuzz::require(c != '<' && c != '>' && c != '&', "no <, > or & is left unescaped");
  }
  fuzz::require(escaped.find("\xE2\x80\xA8") == std::string::npos &&
                    escaped.find("\xE2\x80\xA9") == std::string::npos,
                "U+2028 and U+2029 are escaped");
  fuzz::require(debpublish::readJsonString(escaped).text == fuzz::repairUtf8(input),
                "readJsonString reads back what escapeJsonString wrote");

  const debpublish::JsonStringReading reading = debpublish::readJsonString(input);
  const auto inside = nlohmann::json::parse("\"" + std::string(input) + "\"", nullptr, false);
  // nlohmann takes a NUL byte for the end of its input.
  if (inside.is_string() && input.find('\0') == std::string_view::npos) {
    fuzz::require(reading.text == inside.get<std::string>(),
                  "readJsonString reads a JSON string as nlohmann does");
  }
  fuzz::require(
      reading.from.size() == reading.text.size() && reading.to.size() == reading.text.size(),
      "each byte read has where it was written");
  for (std::size_t i = 0; i < reading.text.size(); ++i) {
    fuzz::require(reading.from[i] < reading.to[i] && reading.to[i] <= input.size(),
                  "each byte comes from a stretch of the input");
    fuzz::require(i == 0 || reading.from[i] >= reading.from[i - 1], "the stretches are in order");
  }
  return 0;
}
