#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// The text cut to at most limits::kMessageText bytes at a UTF-8 character boundary (never inside
// a valid sequence).
std::string_view clippedForMessage(std::string_view text);

// clippedForMessage(text), written by quote() only when it is not isPlainText(); otherwise as it
// is.
std::string clipForMessage(std::string_view text);

// quote(clippedForMessage(text)): a text from outside, always in quotes, one log line at most.
std::string quoteForMessage(std::string_view text);

}  // namespace debpublish
