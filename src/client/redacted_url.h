#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// The URL text as every message shows it: the whole user information written as "***", so
// "https://u:pw@host/x" gives "https://***@host/x". A user information without ":" may be a
// token, so the user name goes too. A text without user information is shown as it is; it need
// not be a valid URL.
std::string redactedUrl(std::string_view text);

}  // namespace debpublish
