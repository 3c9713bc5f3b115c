#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace debpublish {

// A URL or a relative reference, split as RFC 3986 splits it.
struct Url {
  std::string scheme{};  // as written; empty for a relative reference
  bool has_authority = false;
  bool has_userinfo = false;
  std::string userinfo{};  // as written
  std::string host{};      // as written; an IPv6 literal keeps its brackets
  std::string port{};      // digits as written; may be empty
  std::string path{};      // percent-decoded
  std::string raw_path{};  // as written
  bool has_query = false;
  std::string query{};  // as written
  bool has_fragment = false;
  std::string fragment{};  // as written

  std::string hostPort() const;     // host, then ":" and the port when one is written
  std::string hostname() const;     // host without brackets, ASCII lower-cased
  int effectivePort() const;        // the port, or 443 for https and 80 for http; 0 when there
                                    // is neither, -1 when the port is above 65535
  std::string escapedPath() const;  // the path as it is written back
  std::string requestUrl() const;   // scheme "://" hostPort escapedPath ["?" query] — what goes
                                    // to the wire: no userinfo, no fragment; query bytes of the
                                    // WHATWG query percent-encode set encoded
  std::string string() const;       // the whole URL written back: scheme "://" [userinfo "@"]
                                    // hostPort escapedPath ["?" query] ["#" fragment]; a relative
                                    // reference has no scheme/authority part
  std::string redacted() const;     // string() with the password in the userinfo (after the
                                    // first ":") replaced by "***"
};

// Parses an absolute URL or a relative reference. Fails with the complete text
// `parse "TEXT": CAUSE` where TEXT is written by quote().
Error parseUrl(std::string_view text, Url& url);

// Turns a request path into the request URL: the path is parsed and written back (with a leading
// "/"), appended to the base text, and the joined text parsed again. Fails with
// `parse "TEXT": CAUSE`.
Error resolveUrl(std::string_view base, std::string_view path, Url& url);

// Resolves a redirect's Location against the URL of the request that got it (RFC 3986 section
// 5.2, with remove_dot_segments). Fails with parseUrl's text for the location, and with
// `parse "LOCATION": invalid host "HOST"` when the target names a host that is no DNS name, IPv4
// address or bracketed IPv6 address.
Error resolveReference(const Url& base, std::string_view location, Url& target);

// Checks the text for the server's base URL and returns it with every trailing "/" removed.
// Returns a cause (empty on success), without the text itself: "must be an https URL",
// "must name a host", "must not hold user information", "has an invalid host", "must not hold a
// query", "must not hold a fragment", "has an invalid port", or parseUrl's cause.
std::string checkBaseUrl(std::string_view text, std::string& base);

// `value` written as one value of a query (RFC 3986): letters, digits, "-", ".", "_" and "~" as
// they are, every other byte as "%" and two upper-case hexadecimal digits.
std::string queryValue(std::string_view value);

// The URL text with the user information of its authority, when it has any, written as "***"
// ("https://u:pw@host/x" gives "https://***@host/x"); any other text as it is.
std::string hideUserinfo(std::string_view text);

}  // namespace debpublish
