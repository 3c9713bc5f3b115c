#pragma once

#include <openssl/err.h>

#include <string>
#include <string_view>

namespace testsupport {

// "what: " followed by the text of OpenSSL's oldest queued error.
inline std::string openSslError(std::string_view what) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return std::string(what) + ": " + text;
}

}  // namespace testsupport
