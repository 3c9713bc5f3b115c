#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace debpublish {

// Where a request failed, which decides how its error reads.
enum class FailedAt {
  Exchange,      // before the final response head was read whole, or on what it said
  ResponseBody,  // while the response body was read or decoded
  RequestBody,   // while the request body was read from its source
};

// A failed exchange reads `Method "URL": cause`, the method with its first letter unchanged and
// the rest in lower case ("Post"), the URL quoted; a failed read of the response body, or of the
// request body's source, reads as the cause alone.
Error requestError(FailedAt at, std::string_view method, std::string_view url,
                   std::string_view cause);

// "response body larger than 64 MiB" for limits::kBodyCap: the cause when an answer, as it came or
// decoded, holds more than `limit` bytes.
std::string bodyTooLargeCause(std::size_t limit);

}  // namespace debpublish
