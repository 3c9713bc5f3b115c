#include "client/url.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "client/dot_segments.h"
#include "client/host_check.h"
#include "client/percent_coding.h"
#include "client/redacted_url.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace debpublish {

namespace {

bool isOneOf(unsigned char byte, std::string_view set) {
  return set.find(static_cast<char>(byte)) != std::string_view::npos;
}

// A path is written as it is when it holds only these bytes and valid escapes.
bool pathAsWritten(unsigned char byte) {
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
  return byte > 0x20 && byte < 0x7f && !isOneOf(byte, "\"#<>");
}

// The offset of the ":" that ends a leading scheme, or npos when the text has none.
std::size_t schemeEnd(std::string_view text) {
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
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.has_userinfo = true;
    url.userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  std::size_t host_end = 0;
  if (authority.starts_with('[')) {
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
  if (!colon_port.starts_with(':') ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return "invalid port " + quoteForMessage(colon_port) + " after host";
  }
  url.port = digits;
  return {};
}

void setPath(Url& url, std::string raw_path) {
  url.path = percentDecode(raw_path);
  url.raw_path = std::move(raw_path);
}

// Splits the text into `url`, which starts fresh; returns the cause of a failure.
std::string splitInto(std::string_view text, Url& url) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return "invalid control character in URL";
  }
  std::string_view rest = text;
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
  if (std::string cause = escapeCause(rest); !cause.empty()) return cause;
  if (std::string cause = escapeCause(url.fragment); !cause.empty()) return cause;
  setPath(url, std::string(rest));
  return {};
}

// RFC 3986 section 5.2.3.
std::string mergePaths(const Url& base, std::string_view reference_path) {
  if (base.has_authority && base.raw_path.empty()) return "/" + std::string(reference_path);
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
    return error == std::errc{} && end == port.data() + port.size() && number <= 65535 ? number
                                                                                       : -1;
  }
  const std::string lower_scheme = asciiLower(scheme);
  if (lower_scheme == "https") return 443;
  if (lower_scheme == "http") return 80;
  return 0;
}

std::string Url::escapedPath() const {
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
    reference.scheme.clear();
  }
  Url resolved;
  if (!reference.scheme.empty() || reference.has_authority) {
    resolved.scheme = reference.scheme.empty() ? base.scheme : reference.scheme;
    copyAuthority(reference, resolved);
    setPath(resolved, removeDotSegments(reference.raw_path));
    resolved.has_query = reference.has_query;
    resolved.query = reference.query;
  } else {
    resolved.scheme = base.scheme;
    copyAuthority(base, resolved);
    if (reference.raw_path.empty()) {
      setPath(resolved, base.raw_path);
      resolved.has_query = reference.has_query || base.has_query;
      resolved.query = reference.has_query ? reference.query : base.query;
    } else {
      setPath(resolved, removeDotSegments(reference.raw_path.starts_with('/')
                                              ? reference.raw_path
                                              : mergePaths(base, reference.raw_path)));
      resolved.has_query = reference.has_query;
      resolved.query = reference.query;
    }
  }
  resolved.has_fragment = reference.has_fragment;
  resolved.fragment = reference.fragment;
  if (resolved.has_authority && !isValidHost(resolved.host)) {
    return Failure{"invalid host " + quoteForMessage(resolved.host)};
  }
  return resolved;
}

}  // namespace debpublish
