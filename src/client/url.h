#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

// URL handling: splitting URLs and writing them back (RFC 3986), resolving request paths and
// redirect targets, and the percent coding, dot-segment removal and host check they are made of.
// Its faces above the client are checkBaseUrl and redactedUrl (client/client_config.h) and
// queryValue (client/repo_client.h).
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

// Whether a byte stands for itself in one component of a URL.
using BytePredicate = bool (*)(unsigned char);

// Whether a "%" and two hexadecimal digits start at `pos`.
bool validEscapeAt(std::string_view text, std::size_t pos);

// The text with each valid escape decoded; any other "%" stays as it is.
std::string percentDecode(std::string_view text);

// The text with every byte that `unencoded` refuses written as "%" and two upper-case
// hexadecimal digits.
std::string percentEncode(std::string_view text, BytePredicate unencoded);

// Whether every byte of the text is one that `allowed` takes or part of a valid escape.
bool writtenAsIs(std::string_view text, BytePredicate allowed);

// The cause for the first "%" that starts no valid escape: "invalid URL escape " and the "%" with
// at most the two bytes after it, quoted; the empty text when every "%" starts one.
std::string escapeCause(std::string_view text);

// The path with its "." and ".." segments resolved, as RFC 3986 section 5.2.4 removes them when a
// reference is resolved: "/a/b/../c/./d" gives "/a/c/d". Works on the path as written.
std::string removeDotSegments(std::string_view path);

// Whether the host of a URL, as written, is a DNS name (labels of letters, digits, "-" and "_",
// none starting or ending with "-", an optional final ".", the last no number), an IPv4 address in
// dotted decimal, or an IPv6 address in brackets. A host whose last label is a number (decimal, or
// hexadecimal after "0x") is an address and must be dotted decimal: "127.1", "2130706433" and
// "0x7f000001" are refused.
bool isValidHost(std::string_view host);

}  // namespace debpublish
