#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// The file name as the inside of a quoted "filename" parameter of a multipart part: a backslash
// before each '\' and '"', every other byte as it is.
std::string escapeFileName(std::string_view name);

}  // namespace debpublish
