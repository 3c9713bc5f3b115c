#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace debpublish {

// The standard reason phrase of an HTTP status (IANA registry / RFC 9110 names, e.g. 413 "Content
// Too Large", 422 "Unprocessable Content", plus 423-426, 428, 429, 431, 451, 506-508, 510, 511),
// or "" when it has none.
std::string_view reasonPhrase(int status);

// "401 Unauthorized", or "599" when there is no reason phrase.
std::string statusText(int status);

// Every occurrence of each non-empty secret replaced by "***", longest secrets first.
std::string redact(std::string_view text, const std::vector<std::string>& secrets);

// Cut to at most 512 bytes at a UTF-8 character boundary (never inside a valid sequence), then
// written by quote() only when it is not isPlainText(); otherwise as it is.
std::string clipForMessage(std::string_view text);

// The excerpt of an error answer: redact(), then runs of white space (space, \t, \n, \v, \f, \r)
// collapsed to one space and trimmed at both ends, then clipForMessage().
std::string answerExcerpt(std::string_view answer, const std::vector<std::string>& secrets);

}  // namespace debpublish
