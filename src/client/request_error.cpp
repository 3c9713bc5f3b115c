/*
 * Words the failures of requests, either as the bare cause or with the method and quoted URL
 * before it.
 */
#include "client/request_error.h"

#include <algorithm>
#include <string>

#include "util/ascii.h"
#include "util/quote.h"
#include "util/units.h"

namespace debpublish {

Error requestError(FailedAt at, std::string_view method, std::string_view url,
                   std::string_view cause) {
  if (at == FailedAt::ResponseBody) return std::string(cause);
  std::string text(method.substr(0, 1));
  // The min keeps substr in range for an empty method; "POST" gives "P" and then "ost".
  text += asciiLower(method.substr(std::min<std::size_t>(1, method.size())));
  text += ' ';
  text += quote(url);
  text += ": ";
  text += cause;
  return text;
}

std::string bodyTooLargeCause(std::size_t limit) {
  return "response body larger than " + byteSizeText(limit);
}

}  // namespace debpublish
