// resolveUrl: a base URL that checkBaseUrl accepts and any request path, joined, either fail with
// the parse error form or give a URL on the base's host that is fit for the wire.
#include <fuzzer/FuzzedDataProvider.h>

#include "client/client_config.h"
#include "client/url.h"
#include "wire_url.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string base_text = provider.ConsumeRandomLengthString();
  const std::string path = provider.ConsumeRemainingBytesAsString();
  const debpublish::Result<std::string> base = debpublish::checkBaseUrl(base_text);
  if (!base.ok()) return 0;

  const debpublish::Result<debpublish::Url> resolved = debpublish::resolveUrl(base.value(), path);
  if (!resolved.ok()) {
    fuzz::require(resolved.error().starts_with("parse \""), "the error is the parse error form");
    return 0;
  }
  const debpublish::Url& url = resolved.value();
  const debpublish::Result<debpublish::Url> base_url = debpublish::parseUrl(base.value());
  fuzz::require(base_url.ok(), "the base parses");
  fuzz::require(
      url.scheme == base_url.value().scheme && url.hostPort() == base_url.value().hostPort(),
      "the request goes to the base's scheme, host and port");
  fuzz::require(!url.has_userinfo, "the request URL holds no user information");
  fuzz::requireWireUrl(url);
  return 0;
}
