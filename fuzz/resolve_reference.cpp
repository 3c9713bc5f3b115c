// resolveReference: a Location resolved against an https request URL either fails with the parse
// error form or gives an absolute URL that is fit for the wire.
#include <fuzzer/FuzzedDataProvider.h>

#include "client/url.h"
#include "wire_url.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string base_text = provider.ConsumeRandomLengthString();
  const std::string location = provider.ConsumeRemainingBytesAsString();
  debpublish::Url base;
  if (!debpublish::parseUrl(base_text, base).empty() || base.scheme != "https" ||
      base.host.empty()) {
    return 0;
  }

  debpublish::Url target;
  const debpublish::Error error = debpublish::resolveReference(base, location, target);
  if (!error.empty()) {
    fuzz::require(error.starts_with("parse \""), "the error is the parse error form");
    return 0;
  }
  fuzz::require(!target.scheme.empty(), "the target is absolute");
  fuzz::require(!target.has_fragment || !location.empty(), "a fragment comes from the location");
  fuzz::requireWireUrl(target);
  return 0;
}
