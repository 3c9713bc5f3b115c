// resolveReference: a Location resolved against an https request URL either fails with a cause
// that does not repeat the location and stays within a log line's worth of quoted text, or gives
// an absolute URL that is fit for the wire.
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
    const std::string& cause = resolved.error();
    fuzz::require(!cause.empty() && !cause.starts_with("parse "), "the cause comes alone");
    // A cause quotes at most one clipped piece of the location, each byte written as 4 at most.
    fuzz::require(cause.size() <= 64 + 4 * 512, "the cause is clipped");
    return 0;
  }
  const debpublish::Url& target = resolved.value();
  fuzz::require(!target.scheme.empty(), "the target is absolute");
  fuzz::require(!target.has_fragment || !location.empty(), "a fragment comes from the location");
  fuzz::requireWireUrl(target);
  return 0;
}
