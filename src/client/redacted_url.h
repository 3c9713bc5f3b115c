#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// The URL text as every message shows it: the password of the user information (what follows
// its first ":") written as "***", so "https://u:pw@host/x" gives "https://u:***@host/x". The
// user name stays, as RFC 3986 section 3.2.1 allows; a text without user information or
// without a ":" in it is shown as it is. The text need not be a valid URL.
std::string redactedUrl(std::string_view text);

}  // namespace debpublish
