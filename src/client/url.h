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
  std::string redacted() const;     // redactedUrl(string()): the password hidden
};

// Splits an absolute URL or a relative reference. Fails with the cause alone, such as
// `invalid URL escape "%zz"` or "invalid control character in URL".
Result<Url> splitUrl(std::string_view text);

// splitUrl, failing with the complete text `parse "TEXT": CAUSE` where TEXT is written by quote().
Result<Url> parseUrl(std::string_view text);

// Turns a request path into the request URL: the path is parsed and written back (with a leading
// "/"), appended to the base text, and the joined text parsed again. Fails with
// `parse "TEXT": CAUSE`.
Result<Url> resolveUrl(std::string_view base, std::string_view path);

// Resolves a redirect's Location against the URL of the request that got it (RFC 3986 section
// 5.2, with remove_dot_segments). Fails with the cause alone, without the location, which the
// caller shows: splitUrl's cause, or `invalid host "HOST"` when the target names a host that is
// no DNS name, IPv4 address or bracketed IPv6 address.
Result<Url> resolveReference(const Url& base, std::string_view location);

}  // namespace debpublish
