// resolveReference: a Location resolved against an https request URL either fails with the parse
// error form or gives an absolute URL that is fit for the wire.
#include <fuzzer/FuzzedDataProvider.h>

#include "client/url.h"
#include "wire_url.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string base_text = provider.ConsumeRandomLengthString();
  const std::string location = provider.ConsumeRemainingBytesAsString();
  const debpublish::Result<debpublish::Url> base = debpublish::parseUrl(base_text);
  if (!base.ok() || base.value().scheme != "https" || base.value().host.empty()) return 0;

  const debpublish::Result<debpublish::Url> resolved =
      debpublish::resolveReference(base.value(), location);
  if (!resolved.ok()) {
    fuzz::require(resolved.error().starts_with("parse \""), "the error is the parse error form");
    return 0;
  }
  const debpublish::Url& target = resolved.value();
  fuzz::require(!target.scheme.empty(), "the target is absolute");
  fuzz::require(!target.has_fragment || !location.empty(), "a fragment comes from the location");
  fuzz::requireWireUrl(target);
  return 0;
}
