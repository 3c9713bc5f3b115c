#pragma once

#include <string_view>

namespace debpublish {

// Whether the host of a URL, as written, is a DNS name (labels of letters, digits, "-" and "_",
// none starting or ending with "-", an optional final "."), an IPv4 address in dotted decimal, or
// an IPv6 address in brackets.
bool isValidHost(std::string_view host);

}  // namespace debpublish
