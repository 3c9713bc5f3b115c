#pragma once

#include <string>
#include <string_view>

namespace debpublish {

std::string base64(std::string_view bytes);  // RFC 4648 standard alphabet with "=" padding

}  // namespace debpublish
