#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace debpublish {

// Whether a domain name (lower case, without a leading ".") is a public suffix.
using IsPublicSuffix = std::function<bool(std::string_view domain)>;

// A cookie that a host which is itself a public suffix sets for its own name is a host-only
// cookie (RFC 6265 section 5.3 step 5), but libcurl stores it as a domain cookie and would send it
// to every host under the suffix. For one cookie of libcurl's store (a line of
// CURLINFO_COOKIELIST, in the Netscape format), this gives the lines for CURLOPT_COOKIELIST that
// put it right: the domain cookie again, expired, so that it goes, then the host-only cookie.
// Empty when the cookie is no domain cookie for a public suffix, or the line does not parse.
std::vector<std::string> hostOnlyRewrite(std::string_view cookie_line,
                                         const IsPublicSuffix& is_public_suffix);

// Rewrites every cookie of the handle's store that hostOnlyRewrite names, by the Public Suffix
// List that libcurl consults. False when libcurl could not list or take the cookies.
bool keepSuffixCookiesHostOnly(CURL* handle);

}  // namespace debpublish
