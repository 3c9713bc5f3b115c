/*
 * Checks a base URL and strips its trailing slashes; the first check that fails gives the cause.
 */
#include "client/base_url.h"

#include "client/host_check.h"
#include "client/url.h"
#include "util/ascii.h"

namespace debpublish {
namespace {

// The cause of what keeps a parsed URL from being a base URL, or the empty text.
std::string baseUrlCause(const Url& url) {
  if (asciiLower(url.scheme) != "https") return "must be an https URL";
  if (!url.has_authority || url.hostname().empty()) return "must name a host";
  if (url.has_userinfo) return "must not hold user information";
  if (!isValidHost(url.host)) return "has an invalid host";
  if (url.has_query) return "must not hold a query";
  if (url.has_fragment) return "must not hold a fragment";
  // An empty port is fine and means the default; a written one must give a positive number.
  if (!url.port.empty() && url.effectivePort() <= 0) return "has an invalid port";
  return {};
}

}  // namespace

Result<std::string> checkBaseUrl(std::string_view text) {
  const Result<Url> url = splitUrl(text);
  if (!url.ok()) return Failure{url.error()};
  if (std::string cause = baseUrlCause(url.value()); !cause.empty()) return Failure{cause};
  const std::size_t end = text.find_last_not_of('/');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace debpublish
