#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace debpublish {

// Whether the entry name `name` matches the shell-style pattern `pattern`, byte for byte:
// "*" stands for any run of bytes, nothing included, "?" for any one byte, and "[...]" for one
// byte of the set it lists: single bytes and ranges such as "a-z" by byte value, the whole set
// negated by a leading "!" or "^"; a "]" first in the set and a "-" first or last stand for
// themselves. A "\" makes the byte after it stand for itself, in a set too. A "[" without its
// "]" stands for itself. Every byte is an ordinary one: no case folding, and a leading "." is
// matched like any other byte (entry names hold no "/").
bool globMatch(std::string_view pattern, std::string_view name);

// The patterns of a list separated by spaces, tabs, line breaks or commas, in order; empty
// pieces are left out.
std::vector<std::string> splitPatterns(std::string_view list);

}  // namespace debpublish
