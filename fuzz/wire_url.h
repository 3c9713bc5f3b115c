#pragma once

#include <string>

#include "check.h"
#include "client/url.h"
#include "util/ascii.h"

namespace fuzz {

// What every URL that the client may send must hold: no control byte, space, byte above 0x7E or
// fragment in the request URL; and for an http or https URL with a host (the only ones the
// client sends), parsing that request URL again gives the same request URL.
inline void requireWireUrl(const debpublish::Url& url) {
  const std::string request_url = url.requestUrl();
  for (const char c : request_url) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte > 0x20 && byte < 0x7F, "the request URL holds only visible ASCII");
    require(c != '#', "the request URL holds no fragment");
  }
  const std::string scheme = debpublish::asciiLower(url.scheme);
  if ((scheme != "https" && scheme != "http") || !url.has_authority || url.host.empty()) return;
  const debpublish::Result<debpublish::Url> again = debpublish::parseUrl(request_url);
  require(again.ok(), "the request URL parses");
  require(again.value().requestUrl() == request_url, "the request URL is stable when parsed again");
}

}  // namespace fuzz
