// checkBaseUrl: an accepted base URL is an https URL naming a host, without user information,
// query, fragment or trailing "/", and is accepted again unchanged.
#include <string>

#include "check.h"
#include "client/url.h"
#include "util/ascii.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string base;
  if (!debpublish::checkBaseUrl(text, base).empty()) return 0;

  fuzz::require(!base.ends_with('/'), "no trailing /");
  debpublish::Url url;
  fuzz::require(debpublish::parseUrl(base, url).empty(), "the base URL parses");
  fuzz::require(debpublish::asciiLower(url.scheme) == "https", "the scheme is https");
  fuzz::require(!url.hostname().empty(), "it names a host");
  fuzz::require(!url.has_userinfo && !url.has_query && !url.has_fragment,
                "no user information, query or fragment");
  const int port = url.effectivePort();
  fuzz::require(port > 0 && port <= 65535, "the port is valid");
  std::string again;
  fuzz::require(debpublish::checkBaseUrl(base, again).empty() && again == base,
                "the base URL is accepted again unchanged");
  return 0;
}
