// addAnswerFailure: any answer gives the empty text, or "server added nothing: " or "server added
// only some files: " (when "Report"'s "Added" is a non-empty array) and a listing, and only when
// the answer (its invalid UTF-8 repaired) is a JSON object whose "FailedFiles" is a non-empty
// array, or the one text for an answer nested too deep; the listing never shows the secret.
#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>
#include <string>

#include "check.h"
#include "requests/add_uploaded_files.h"
#include "utf8_reference.h"
#include "util/limits.h"
#include "util/quote.h"
#include "util/redact.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // A secret that starts with a letter no escape of quote() writes and holds no backslash, quote
  // or "*", so that it can show in the listing only where the redacted text still held it.
  std::string secret =
      "Z" + provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<std::size_t>(3, 12));
  for (char& c : secret) {
    if (c == '\\' || c == '"' || c == '*') c = 'Z';
  }
  const std::string answer = provider.ConsumeRemainingBytesAsString();
  const std::string failure = debpublish::addAnswerFailure(answer, debpublish::Redactor({secret}));
  fuzz::require(failure.find(secret) == std::string::npos, "the secret is never shown");

  if (failure.starts_with("server answered with JSON nested more than ")) {
    fuzz::require(failure == "server answered with JSON nested more than " +
                                 std::to_string(debpublish::limits::kJsonDepth) + " levels deep",
                  "an answer nested too deep gives the one text for it");
    return 0;
  }
  const auto json = nlohmann::json::parse(fuzz::repairUtf8(answer), nullptr, false);
  const bool failed = json.is_object() && json.contains("FailedFiles") &&
                      json["FailedFiles"].is_array() && !json["FailedFiles"].empty();
  if (!failed) {
    fuzz::require(failure.empty(), "an answer without failed files gives no failure");
    return 0;
  }
  const bool added_some = json.contains("Report") && json["Report"].is_object() &&
                          json["Report"].contains("Added") && json["Report"]["Added"].is_array() &&
                          !json["Report"]["Added"].empty();
  const std::string_view prefix =
      added_some ? "server added only some files: " : "server added nothing: ";
  fuzz::require(failure.starts_with(prefix), "a failure starts with its prefix");
  const std::string_view listing = std::string_view(failure).substr(prefix.size());
  // shownPlainOrQuoted: plain text of at most 512 bytes as it is, anything else quoted.
  if (!debpublish::isPlainText(listing) || listing.size() > 512) {
    fuzz::require(listing.size() >= 2 && listing.starts_with('"') && listing.ends_with('"'),
                  "a listing that is not short plain text is quoted");
  }
  return 0;
}
