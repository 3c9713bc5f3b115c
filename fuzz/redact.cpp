// Redactor: a secret of four or more bytes of valid UTF-8, written into a JSON answer by a JSON
// writer in any of its escapings (ASCII only or not, upper-case hexadecimal digits, "\/"), is gone
// from the redacted answer and from the text that the answer writes; the escapes that wrote it
// give way to "***" whole.
#include "util/redact.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>
#include <string>

#include "check.h"
#include "utf8_reference.h"

namespace {

// `escaped` with the hexadecimal digits of its \u escapes in upper case.
std::string upperHex(std::string escaped) {
  for (std::size_t at = escaped.find("\\u"); at != std::string::npos;
       at = escaped.find("\\u", at + 2)) {
    if (at > 0 && escaped[at - 1] == '\\') continue;  // "\\u": a backslash, then "u"
    for (std::size_t i = at + 2; i < at + 6 && i < escaped.size(); ++i) {
      if (escaped[i] >= 'a' && escaped[i] <= 'f') escaped[i] = static_cast<char>(escaped[i] - 32);
    }
  }
  return escaped;
}

// `escaped` with each "/" written "\/".
std::string escapedSlashes(const std::string& escaped) {
  std::string out;
  for (const char c : escaped) out += c == '/' ? std::string("\\/") : std::string(1, c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // No "*", so that no "***" can make the secret anew.
  std::string secret =
      provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<std::size_t>(4, 16));
  // Valid UTF-8: the bytes of an invalid secret may be the first ones of a character that the
  // writer wrote.
  secret = fuzz::repairUtf8(secret);
  for (char& c : secret) {
    if (c == '*') c = 'Z';
  }
  if (secret.size() < 4) return 0;
  const bool ascii_only = provider.ConsumeBool();
  const bool upper = provider.ConsumeBool();
  const bool slashes = provider.ConsumeBool();
  const std::string before =
      provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<std::size_t>(0, 32));
  const std::string after = provider.ConsumeRemainingBytesAsString();

  std::string written = nlohmann::json(before + secret + after)
                            .dump(-1, ' ', ascii_only, nlohmann::json::error_handler_t::replace);
  if (upper) written = upperHex(written);
  if (slashes) written = escapedSlashes(written);
  const std::string answer = R"({"error":)" + written + "}";

  const std::string redacted = debpublish::Redactor({secret}).redact(answer);
  fuzz::require(redacted.find(secret) == std::string::npos, "the secret as it is is gone");
  const auto json = nlohmann::json::parse(redacted, nullptr, false);
  // Where the secret stands in the answer only in escapes, "***" takes the place of whole escapes
  // inside the string: the answer still parses. (The bytes of the secret as it is may also
  // stand across the answer's own syntax or inside an escape that wrote another character.)
  const bool only_escaped = answer.find(secret) == std::string::npos;
  fuzz::require(!only_escaped || (json.is_object() && json.contains("error")),
                "an answer that holds the secret only in escapes still parses");
  if (json.is_object() && json.contains("error") && json["error"].is_string()) {
    fuzz::require(json["error"].get<std::string>().find(secret) == std::string::npos,
                  "the secret is gone from the text that the answer writes");
  }
  return 0;
}
