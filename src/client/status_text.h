#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// The standard reason phrase of an HTTP status (IANA registry / RFC 9110 names, e.g. 413 "Content
// Too Large", 422 "Unprocessable Content", plus 423-426, 428, 429, 431, 451, 506-508, 510, 511),
// or "" when it has none.
std::string_view reasonPhrase(int status);

// "401 Unauthorized", or "599" when there is no reason phrase.
std::string statusText(int status);

}  // namespace debpublish
