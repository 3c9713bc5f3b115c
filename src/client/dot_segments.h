#pragma once

#include <string>
#include <string_view>

namespace debpublish {

// The path with its "." and ".." segments resolved, as RFC 3986 section 5.2.4 removes them when a
// reference is resolved: "/a/b/../c/./d" gives "/a/c/d". Works on the path as written.
std::string removeDotSegments(std::string_view path);

}  // namespace debpublish
