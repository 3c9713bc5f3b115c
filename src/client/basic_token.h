#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// The credentials of HTTP Basic authentication (RFC 7617): the Base64 form of the user name, ":"
// and the password, which follows "Basic " in the Authorization header. Empty texts give the
// form of a lone ":".
std::string basicToken(std::string_view user, std::string_view password);

}  // namespace debpublish
