#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/error.h"

namespace debpublish {

// What a request carries besides the headers common to every request.
struct Body {
  std::string content_type;  // empty: the request has no Content-Type header
  std::string bytes;
  // Texts that must never appear in an error message, such as a passphrase
  // that the body carries; a server may echo them in an error answer.
  std::vector<std::string> secrets;
};

// Fills the body of a request. It runs only once the request URL is known to
// be valid, and its error is handed on unchanged.
using BodyEncoder = std::function<Error(Body&)>;

}  // namespace debpublish
