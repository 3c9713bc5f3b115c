/*
 * Splits URL text into a Url, writes it back and resolves redirects and request paths, on top of
 * percent coding and a host check. splitInto cuts off the fragment, query, scheme and authority in
 * turn and leaves the path, which setPath stores both decoded and as written; escapedPath later
 * picks between the two. Splitting accepts a host without checking it, so resolveReference and
 * checkBaseUrl call isValidHost themselves. The helpers report failure as a text, empty for
 * success, which the public functions wrap in Failure.
 */
#include "client/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "client/client_config.h"
#include "client/repo_client.h"
#include "util/ascii.h"
#include "util/limits.h"
#include "util/quote.h"

namespace debpublish {

// Percent coding.

namespace {

// The caller must have checked the digit with isHexDigit, since other bytes give a meaningless
// number. Setting bit 0x20 folds upper case to lower, so "F" and "f" both give 15.
unsigned char hexValue(unsigned char digit) {
  if (isAsciiDigit(digit)) return static_cast<unsigned char>(digit - '0');
  return static_cast<unsigned char>((digit | 0x20) - 'a' + 10);
}

// RFC 3986 unreserved characters.
bool isUnreserved(unsigned char byte) {
  return isAsciiAlnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

// `pos` must lie inside the text, because text[pos] is read without a check. The bound on pos + 2
// makes an escape cut short by the end, such as "%4", invalid.
bool validEscapeAt(std::string_view text, std::size_t pos) {
  return text[pos] == '%' && pos + 2 < text.size() && isHexDigit(byteAt(text, pos + 1)) &&
         isHexDigit(byteAt(text, pos + 2));
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (validEscapeAt(text, pos)) {
      // For "%2F" this is 2 << 4 | 15 = 47, the byte "/". Decoded bytes are not scanned again, so
      // "%2541" gives "%41" and not "A".
      out +=
          static_cast<char>(hexValue(byteAt(text, pos + 1)) << 4 | hexValue(byteAt(text, pos + 2)));
      pos += 2;
    } else {
      out += text[pos];
    }
  }
  return out;
}

std::string percentEncode(std::string_view text, BytePredicate unencoded) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (unencoded(byte)) {
      out += c;
    } else {
      out += '%';
      appendHex(out, byte, 2, kUpperHexDigits);
    }
  }
  return out;
}

// A "%" outside a valid escape is put to `allowed` like any other byte, so a predicate that leaves
// "%" out of its set also refuses broken escapes.
bool writtenAsIs(std::string_view text, BytePredicate allowed) {
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (validEscapeAt(text, pos)) {
      pos += 2;
    } else if (!allowed(byteAt(text, pos))) {
      return false;
    }
  }
  return true;
}

std::string escapeCause(std::string_view text) {
  for (std::size_t pos = text.find('%'); pos != std::string_view::npos;
       pos = text.find('%', pos + 1)) {
    if (!validEscapeAt(text, pos)) return "invalid URL escape " + quote(text.substr(pos, 3));
  }
  return {};
}

std::string queryValue(std::string_view value) { return percentEncode(value, isUnreserved); }

// Dot segments.

std::string removeDotSegments(std::string_view path) {
  std::string input(path);
  std::string output;
  // Cuts the output back to just before its last "/", or empties it when it has none. A ".." at
  // the root therefore has nothing to remove and "/../a" gives "/a".
  const auto drop_last_segment = [&output] {
    const std::size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.erase(0, 3);
    } else if (input.starts_with("./")) {
      input.erase(0, 2);
    } else if (input.starts_with("/./")) {
      // The "/" is put back because it also opens the next segment; without it the following text
      // would no longer match the "/./" and "/../" cases.
      input.replace(0, 3, "/");
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.replace(0, 4, "/");
      drop_last_segment();
    } else if (input == "/..") {
      input = "/";
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // The search starts at 1 so that a leading "/" moves along with its segment. For "/a/b/../c"
      // the output grows to "/a" and "/a/b", falls back to "/a" at the "..", and ends as "/a/c".
      const std::size_t segment_end = std::min(input.find('/', 1), input.size());
      output.append(input, 0, segment_end);
      input.erase(0, segment_end);
    }
  }
  return output;
}

// The host check.

namespace {

bool isValidLabel(std::string_view label) {
  if (label.empty() || label.size() > limits::kHostLabelBytes || label.front() == '-' ||
      label.back() == '-') {
    return false;
  }
  for (const char c : label) {
    if (!isAsciiAlnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

// Whether the host's last label is a number, decimal or "0x" hexadecimal: libcurl, like a
// browser, then reads the whole host as an IPv4 address, in forms such as "0x7f000001".
bool endsInANumber(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::size_t dot = host.rfind('.');
  std::string_view label = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (label.empty()) return false;
  if (label.starts_with("0x") || label.starts_with("0X")) {
    // A bare "0x" counts as a number too, since all_of holds for an empty range. isValidHost then
    // hands it to inet_pton, which refuses it.
    return std::all_of(label.begin() + 2, label.end(),
                       [](char c) { return isHexDigit(static_cast<unsigned char>(c)); });
  }
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return isAsciiDigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool isValidHost(std::string_view host) {
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return false;
    in6_addr address{};
    // inet_pton needs a zero-terminated text, which a string_view does not promise, hence the
    // copy. The brackets are stripped first because inet_pton takes the bare address.
    return inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &address) == 1;
  }
  // An empty host also takes this branch, as it holds no byte outside the set, and inet_pton
  // refuses it. So does "1.2.3.4.", whose final "." dotted decimal does not allow.
  if (host.find_first_not_of("0123456789.") == std::string_view::npos || endsInANumber(host)) {
    in_addr address{};
    return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty() || host.size() > limits::kHostNameBytes) return false;
  // Checks one label per round. Without a further dot, substr(0, npos) takes the whole remainder,
  // so the last label is checked before true is returned. An empty label, as in "a..b", fails in
  // isValidLabel.
  while (true) {
    const std::size_t dot = host.find('.');
    if (!isValidLabel(host.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

// The URL as messages show it.

namespace {

// Where the authority of the text starts: after "//" at the start (a reference that names a host)
// or after the first "://"; npos when the text has none.
std::size_t authorityBegin(std::string_view text) {
  if (text.starts_with("//")) return 2;
  const std::size_t scheme_end = text.find("://");
  return scheme_end == std::string_view::npos ? scheme_end : scheme_end + 3;
}

}  // namespace

std::string redactedUrl(std::string_view text) {
  const std::size_t begin = authorityBegin(text);
  if (begin == std::string_view::npos) return std::string(text);
  const std::size_t end = std::min(text.find_first_of("/?#", begin), text.size());
  const std::string_view authority = text.substr(begin, end - begin);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, begin)) + "***" + std::string(text.substr(begin + at));
}

// Splitting, writing back and resolving.

namespace {

bool isOneOf(unsigned char byte, std::string_view set) {
  return set.find(static_cast<char>(byte)) != std::string_view::npos;
}

// A path is written as it is when it holds only these bytes and valid escapes.
bool pathAsWritten(unsigned char byte) {
  // "%" is missing here and in pathUnencoded for different reasons: writtenAsIs lets valid escapes
  // through by itself, while a rebuilt path starts from decoded bytes, where a literal "%" must
  // become "%25".
  return isAsciiAlnum(byte) || isOneOf(byte, "-_.~!$&'()*+,;=:@/[]");
}
// A rebuilt path keeps these bytes and encodes every other.
bool pathUnencoded(unsigned char byte) {
  return isAsciiAlnum(byte) || isOneOf(byte, "-_.~$&+,/:;=@");
}
// RFC 3986 fragment: pchar / "/" / "?", escapes aside.
bool fragmentAsWritten(unsigned char byte) {
  return isAsciiAlnum(byte) || isOneOf(byte, "-._~!$&'()*+,;=:@/?");
}
bool fragmentUnencoded(unsigned char byte) {
  return isAsciiAlnum(byte) || isOneOf(byte, "-_.~$&+,/:;=@?!()*");
}
// Everything outside the WHATWG query percent-encode set.
bool queryUnencoded(unsigned char byte) {
  // "%" stays unencoded, so escapes already written in a query are not encoded a second time.
  return byte > 0x20 && byte < 0x7f && !isOneOf(byte, "\"#<>");
}

// The offset of the ":" that ends a leading scheme, or npos when the text has none.
std::size_t schemeEnd(std::string_view text) {
  // A scheme starts with a letter, and a byte such as "/" before the ":" ends the search, so
  // "a/b:c" has none. "localhost:8080" does have one by this rule: "localhost".
  if (text.empty() || !isAsciiAlpha(byteAt(text, 0))) return std::string_view::npos;
  for (std::size_t pos = 1; pos < text.size(); ++pos) {
    const unsigned char byte = byteAt(text, pos);
    if (byte == ':') return pos;
    if (!isAsciiAlnum(byte) && !isOneOf(byte, "+-.")) break;
  }
  return std::string_view::npos;
}

// Splits "[userinfo@]host[:port]" into the URL; returns the cause of a failure.
std::string parseAuthority(std::string_view authority, Url& url) {
  url.has_authority = true;
  // The last "@" separates the user information, the same choice as in redactedUrl; the two must
  // agree for the hidden part to be the parsed one.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.has_userinfo = true;
    url.userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  std::size_t host_end = 0;
  if (authority.starts_with('[')) {
    // The colons inside an IPv6 literal must not be taken for the start of a port, so the host
    // runs through the "]" here.
    host_end = authority.find(']');
    if (host_end == std::string_view::npos) return "missing \"]\" in host";
    ++host_end;
  } else {
    host_end = std::min(authority.find(':'), authority.size());
  }
  url.host = authority.substr(0, host_end);
  const std::string_view colon_port = authority.substr(host_end);
  if (colon_port.empty()) return {};
  const std::string_view digits = colon_port.substr(1);
  // The test for ":" matters after a bracketed host, where other text may follow, as in "[::1]x".
  // A lone ":" passes and leaves the port empty.
  if (!colon_port.starts_with(':') ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return "invalid port " + shownQuoted(colon_port) + " after host";
  }
  url.port = digits;
  return {};
}

void setPath(Url& url, std::string raw_path) {
  // The decoding must come first, since the next line moves raw_path away.
  url.path = percentDecode(raw_path);
  url.raw_path = std::move(raw_path);
}

// Splits the text into `url`, which starts fresh; returns the cause of a failure.
std::string splitInto(std::string_view text, Url& url) {
  for (const char c : text) {
    if (isControlByte(static_cast<unsigned char>(c))) return "invalid control character in URL";
  }
  std::string_view rest = text;
  // The fragment goes first because a "?" after the "#" belongs to it: "/a#b?c" has the fragment
  // "b?c" and no query. With both cut off, the authority below can end only at a "/" or at the end
  // of the text.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.has_fragment = true;
    url.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.has_query = true;
    url.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  if (const std::size_t colon = schemeEnd(rest); colon != std::string_view::npos) {
    url.scheme = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with("//")) {
    const std::size_t authority_end = std::min(rest.find('/', 2), rest.size());
    if (std::string cause = parseAuthority(rest.substr(2, authority_end - 2), url);
        !cause.empty()) {
      return cause;
    }
    rest.remove_prefix(authority_end);
  }
  // The query is not checked for escapes, and requestUrl and string write its "%" signs unchanged.
  if (std::string cause = escapeCause(rest); !cause.empty()) return cause;
  if (std::string cause = escapeCause(url.fragment); !cause.empty()) return cause;
  setPath(url, std::string(rest));
  return {};
}

// RFC 3986 section 5.2.3.
std::string mergePaths(const Url& base, std::string_view reference_path) {
  if (base.has_authority && base.raw_path.empty()) return "/" + std::string(reference_path);
  // Keeps the base up to and including its last "/": "/a/b" with "c" gives "/a/c". Dot segments
  // are left for the caller to remove.
  const std::size_t slash = base.raw_path.rfind('/');
  const std::size_t keep = slash == std::string::npos ? 0 : slash + 1;
  return base.raw_path.substr(0, keep) + std::string(reference_path);
}

void copyAuthority(const Url& from, Url& to) {
  to.has_authority = from.has_authority;
  to.has_userinfo = from.has_userinfo;
  to.userinfo = from.userinfo;
  to.host = from.host;
  to.port = from.port;
}

}  // namespace

std::string Url::hostPort() const { return port.empty() ? host : host + ":" + port; }

std::string Url::hostname() const {
  std::string_view name = host;
  if (name.size() >= 2 && name.starts_with('[') && name.ends_with(']')) {
    name = name.substr(1, name.size() - 2);
  }
  return asciiLower(name);
}

int Url::effectivePort() const {
  if (!port.empty()) {
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars reports an error for a number too large for int, so an overlong port also gives
    // -1. A written port of "0" gives 0, the same value as an unknown scheme without a port.
    return error == std::errc{} && end == port.data() + port.size() && number <= 65535 ? number
                                                                                       : -1;
  }
  const std::string lower_scheme = asciiLower(scheme);
  if (lower_scheme == "https") return 443;
  if (lower_scheme == "http") return 80;
  return 0;
}

std::string Url::escapedPath() const {
  // The path as written is preferred because decoding loses information: "/a%2Fb" and "/a/b" have
  // the same decoded path. Comparing the two fields catches a Url whose path was changed without
  // its raw_path. "/a b" fails the first test and is rebuilt as "/a%20b".
  if (writtenAsIs(raw_path, pathAsWritten) && percentDecode(raw_path) == path) return raw_path;
  return percentEncode(path, pathUnencoded);
}

std::string Url::requestUrl() const {
  std::string out = scheme + "://" + hostPort() + escapedPath();
  if (has_query) out += "?" + percentEncode(query, queryUnencoded);
  return out;
}

std::string Url::string() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (has_authority) {
    out += "//";
    if (has_userinfo) out += userinfo + "@";
    out += hostPort();
  }
  out += escapedPath();
  if (has_query) out += "?" + percentEncode(query, queryUnencoded);
  if (has_fragment) {
    out += "#";
    out += writtenAsIs(fragment, fragmentAsWritten)
               ? fragment
               : percentEncode(percentDecode(fragment), fragmentUnencoded);
  }
  return out;
}

std::string Url::redacted() const { return redactedUrl(string()); }

Result<Url> splitUrl(std::string_view text) {
  Url url;
  if (std::string cause = splitInto(text, url); !cause.empty()) return Failure{std::move(cause)};
  return url;
}

Result<Url> parseUrl(std::string_view text) {
  Result<Url> url = splitUrl(text);
  if (!url.ok()) return Failure{"parse " + quote(text) + ": " + url.error()};
  return url;
}

Result<Url> resolveUrl(std::string_view base, std::string_view path) {
  const Result<Url> reference = parseUrl(path);
  if (!reference.ok()) return Failure{reference.error()};
  std::string written = reference.value().string();
  if (!written.starts_with('/')) written.insert(0, "/");
  return parseUrl(std::string(base) + written);
}

Result<Url> resolveReference(const Url& base, std::string_view location) {
  Result<Url> parsed = splitUrl(location);
  if (!parsed.ok()) return Failure{parsed.error()};
  Url& reference = parsed.value();
  // A reference that names the base's own scheme without an authority is read as relative
  // (the non-strict reading of RFC 3986 section 5.2.2), so a target always has an authority.
  if (!reference.has_authority && asciiLower(reference.scheme) == asciiLower(base.scheme)) {
    // With the scheme cleared, "https:/x" against an https base takes the relative branch below
    // and keeps the base's host.
    reference.scheme.clear();
  }
  Url resolved;
  if (!reference.scheme.empty() || reference.has_authority) {
    // A reference such as "//h/x" names a host but no scheme and takes over the base's.
    resolved.scheme = reference.scheme.empty() ? base.scheme : reference.scheme;
    copyAuthority(reference, resolved);
    setPath(resolved, removeDotSegments(reference.raw_path));
    resolved.has_query = reference.has_query;
    resolved.query = reference.query;
  } else {
    resolved.scheme = base.scheme;
    copyAuthority(base, resolved);
    // An empty path means the base's own document: "?q" keeps the path and replaces the query,
    // while "#f" alone keeps both.
    if (reference.raw_path.empty()) {
      setPath(resolved, base.raw_path);
      resolved.has_query = reference.has_query || base.has_query;
      resolved.query = reference.has_query ? reference.query : base.query;
    } else {
      // Against the base path "/a/b", "../c" merges to "/a/../c" and resolves to "/c".
      setPath(resolved, removeDotSegments(reference.raw_path.starts_with('/')
                                              ? reference.raw_path
                                              : mergePaths(base, reference.raw_path)));
      resolved.has_query = reference.has_query;
      resolved.query = reference.query;
    }
  }
  // The fragment comes from the reference alone; the base's is dropped in every case.
  resolved.has_fragment = reference.has_fragment;
  resolved.fragment = reference.fragment;
  if (resolved.has_authority && !isValidHost(resolved.host)) {
    return Failure{"invalid host " + shownQuoted(resolved.host)};
  }
  return resolved;
}

// The base URL.

namespace {

// The cause of what keeps a parsed URL from being a base URL, or the empty text.
std::string baseUrlCause(const Url& url, bool plain_http) {
  const std::string scheme = asciiLower(url.scheme);
  if (plain_http && scheme != "https" && scheme != "http") return "must be an http or https URL";
  if (!plain_http && scheme != "https") return "must be an https URL";
  // hostname strips brackets, so "[]" counts as naming no host and is reported here, before the
  // host check.
  if (!url.has_authority || url.hostname().empty()) return "must name a host";
  if (url.has_userinfo) return "must not hold user information";
  if (!isValidHost(url.host)) return "has an invalid host";
  if (url.has_query) return "must not hold a query";
  if (url.has_fragment) return "must not hold a fragment";
  // The bound catches both results that cannot be connected to: 0 for a written port 0 and -1 for
  // one above 65535.
  if (!url.port.empty() && url.effectivePort() <= 0) return "has an invalid port";
  return {};
}

}  // namespace

Result<std::string> checkBaseUrl(std::string_view text, bool plain_http) {
  const Result<Url> url = splitUrl(text);
  if (!url.ok()) return Failure{url.error()};
  if (std::string cause = baseUrlCause(url.value(), plain_http); !cause.empty()) {
    return Failure{cause};
  }
  const std::size_t end = text.find_last_not_of('/');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace debpublish
