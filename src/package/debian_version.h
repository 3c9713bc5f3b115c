#pragma once

#include <string_view>

namespace debpublish {

// Compares two Debian versions as apt and dpkg order them (epoch, upstream version, revision,
// "~" before everything, even the end): below 0 when `a` is older than `b`, 0 when they are the
// same version, above 0 when `a` is newer. The comparison is apt's own (libapt-pkg's Debian
// versioning system), which needs none of apt's configuration.
int compareDebianVersions(std::string_view a, std::string_view b);

}  // namespace debpublish
