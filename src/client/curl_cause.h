#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace debpublish {

// The cause of a failed transfer: libcurl's error-buffer text without its timing (" after 12 ms",
// " after 40001 milliseconds"), so that the same failure always reads the same, or the code's
// description when the buffer is empty.
std::string curlCause(std::string_view error_buffer, CURLcode code);

}  // namespace debpublish
