#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace debpublish {

// Whether a byte stands for itself in one component of a URL.
using BytePredicate = bool (*)(unsigned char);

// Whether a "%" and two hexadecimal digits start at `pos`.
bool validEscapeAt(std::string_view text, std::size_t pos);

// The text with each valid escape decoded; any other "%" stays as it is.
std::string percentDecode(std::string_view text);

// The text with every byte that `unencoded` refuses written as "%" and two upper-case
// hexadecimal digits.
std::string percentEncode(std::string_view text, BytePredicate unencoded);

// Whether every byte of the text is one that `allowed` takes or part of a valid escape.
bool writtenAsIs(std::string_view text, BytePredicate allowed);

// The cause for the first "%" that starts no valid escape: "invalid URL escape " and the "%" with
// at most the two bytes after it, quoted; the empty text when every "%" starts one.
std::string escapeCause(std::string_view text);

// `value` written as one value of a query (RFC 3986): letters, digits, "-", ".", "_" and "~" as
// they are, every other byte as "%" and two upper-case hexadecimal digits.
std::string queryValue(std::string_view value);

}  // namespace debpublish
