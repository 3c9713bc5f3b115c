#pragma once

#include <functional>
#include <string>

#include "util/error.h"

namespace debpublish {

// What a request carries besides the headers common to every request.
struct Body {
  std::string content_type;  // empty: the request has no Content-Type header
  std::string bytes;
  // The bytes carry a secret (the signing passphrase): a 307 or 308 redirect takes them along
  // only where it takes the Authorization header.
  bool holds_secret = false;
};

// Fills the body of a request. It runs only once the request URL is known to be valid, and its
// error is handed on unchanged.
using BodyEncoder = std::function<Error(Body&)>;

}  // namespace debpublish
