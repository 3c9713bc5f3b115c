#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// `text` written as the inside of a JSON string, without its quotation marks: a backslash before
// each '"' and '\'; \n, \r and \t for those bytes; \u00XX (lower-case hex) for the other bytes
// below 0x20; \u003c, \u003e and \u0026 for '<', '>' and '&'; \u2028 and \u2029 for those
// characters; \ufffd for each byte at which no valid UTF-8 sequence (RFC 3629) begins; every
// other byte, 0x7F and valid UTF-8 sequences included, as it is.
std::string escapeJsonString(std::string_view text);

}  // namespace debpublish
