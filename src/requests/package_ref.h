#pragma once

#include <string_view>

namespace debpublish {

// Whether `ref` is a package reference that the check after a publish may ask for:
// NAME_VERSION_ARCH, at most limits::kPackageRef bytes, three non-empty parts joined by "_" whose
// bytes are those Debian allows: a package name of a-z, 0-9, "+", "-" and "."; a version of
// A-Z, a-z, 0-9, ".", "+", "~", ":" and "-"; an architecture of a-z, 0-9 and "-".
bool isPackageRef(std::string_view ref);

}  // namespace debpublish
