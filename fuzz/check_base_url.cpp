// checkBaseUrl: an accepted base URL is an https URL naming a host, without user information,
// query, fragment or trailing "/", and is accepted again unchanged.
#include <string>

#include "check.h"
#include "client/client_config.h"
#include "client/url.h"
#include "util/ascii.h"

// The raw bytes go to checkBaseUrl whole, and its result is parsed anew with parseUrl, so the
// properties are tested on the returned string, not on the input.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const debpublish::Result<std::string> checked = debpublish::checkBaseUrl(text);
  // A refusal ends the run as a pass: which texts are refused is not tested here.
  if (!checked.ok()) return 0;
  const std::string& base = checked.value();

  fuzz::require(!base.ends_with('/'), "no trailing /");
  const debpublish::Result<debpublish::Url> parsed = debpublish::parseUrl(base);
  fuzz::require(parsed.ok(), "the base URL parses");
  const debpublish::Url& url = parsed.value();
  // Compared in lower case, so a base that keeps "HTTPS" passes too.
  fuzz::require(debpublish::asciiLower(url.scheme) == "https", "the scheme is https");
  fuzz::require(!url.hostname().empty(), "it names a host");
  fuzz::require(!url.has_userinfo && !url.has_query && !url.has_fragment,
                "no user information, query or fragment");
  // Ports 0 and 65536 both fail.
  const int port = url.effectivePort();
  fuzz::require(port > 0 && port <= 65535, "the port is valid");
  // A clean-up that needs two passes to settle would fail here.
  const debpublish::Result<std::string> again = debpublish::checkBaseUrl(base);
  fuzz::require(again.ok() && again.value() == base, "the base URL is accepted again unchanged");
  return 0;
}
