/*
 * Removes elapsed times from libcurl's error text. curlCause copies the text one character at a
 * time, first asking timingLength whether a timing starts there and jumping over it if so.
 */
#include "client/curl_cause.h"

#include <cctype>

namespace debpublish {
namespace {

// The length of " after N ms" or " after N milliseconds" at the start of `text`, or 0.
size_t timingLength(std::string_view text) {
  constexpr std::string_view kAfter = " after ";
  if (!text.starts_with(kAfter)) return 0;
  size_t end = kAfter.size();
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
  // Without a digit after " after " this is ordinary wording, which stays.
  if (end == kAfter.size()) return 0;
  for (const std::string_view unit : {" milliseconds", " ms"}) {
    // For " after 12 ms" the digits end at 9, and " ms" brings the length to 12.
    if (text.substr(end).starts_with(unit)) return end + unit.size();
  }
  return 0;
}

}  // namespace

std::string curlCause(std::string_view error_buffer, CURLcode code) {
  error_buffer = error_buffer.substr(0, error_buffer.find('\0'));
  std::string cause;
  for (size_t i = 0; i < error_buffer.size();) {
    const size_t timing = timingLength(error_buffer.substr(i));
    if (timing != 0) {
      i += timing;
    } else {
      cause += error_buffer[i++];
    }
  }
  while (!cause.empty() && std::isspace(static_cast<unsigned char>(cause.back())) != 0) {
    cause.pop_back();
  }
  return cause.empty() ? curl_easy_strerror(code) : cause;
}

}  // namespace debpublish
