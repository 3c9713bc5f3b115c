// escapeJsonString: the output, put in quotes, parses as a JSON string that is the input with
// U+FFFD for each invalid byte, and holds none of the bytes it must escape.
#include "util/json_string.h"

#include <nlohmann/json.hpp>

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
  return 0;
}
