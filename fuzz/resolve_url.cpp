// resolveUrl: a base URL that checkBaseUrl accepts and any request path, joined, either fail with
// the parse error form or give a URL on the base's host that is fit for the wire.
#include <fuzzer/FuzzedDataProvider.h>

#include "client/url.h"
#include "wire_url.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string base_text = provider.ConsumeRandomLengthString();
  const std::string path = provider.ConsumeRemainingBytesAsString();
  std::string base;
  if (!debpublish::checkBaseUrl(base_text, base).empty()) return 0;

  debpublish::Url url;
  const debpublish::Error error = debpublish::resolveUrl(base, path, url);
  if (!error.empty()) {
    fuzz::require(error.starts_with("parse \""), "the error is the parse error form");
    return 0;
  }
  debpublish::Url base_url;
  fuzz::require(debpublish::parseUrl(base, base_url).empty(), "the base parses");
  fuzz::require(url.scheme == base_url.scheme && url.hostPort() == base_url.hostPort(),
                "the request goes to the base's scheme, host and port");
  fuzz::require(!url.has_userinfo, "the request URL holds no user information");
  fuzz::requireWireUrl(url);
  return 0;
}
