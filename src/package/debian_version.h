#pragma once

#include <string_view>

namespace debpublish {

// Compares two Debian versions as Debian Policy orders them (5.6.12), as dpkg and apt do: below 0
// when `a` is older than `b`, 0 when they are the same version, above 0 when `a` is newer.
// A version is [EPOCH:]UPSTREAM[-REVISION]: the epoch (0 when there is none) is compared as a
// number, then the upstream version, then the revision (none is the same as "0"). Each of those
// two is compared as alternating runs of non-digits and digits from the left: non-digits
// character by character, "~" before everything (even the end of the run), the end before
// letters, letters before every other character; digits as numbers (none is 0). A character that
// Policy does not allow is compared as the other non-letters are, by its byte.
// Surrounding blanks are not part of a version. A text that is no version (empty, a blank inside,
// an epoch that is not digits only or is above 2147483647, nothing after the colon, an empty
// upstream version or an empty revision after its hyphen) is older than every version, and two
// such texts compare by their bytes, so that the order stays total over every text.
int compareDebianVersions(std::string_view a, std::string_view b);

}  // namespace debpublish
