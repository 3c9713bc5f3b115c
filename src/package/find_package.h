#pragma once

#include <string>

namespace debpublish {

// The package chosen in the working directory.
struct PackageChoice {
  std::string name;  // the smallest matching entry name in byte order; empty when none matched
  int error = 0;     // errno of a failed open or read of the directory, 0 when it was read whole
};

// Chooses the entry of the working directory whose name ends in ".deb" and
// comes first in byte order. Entries of every kind match by name alone, hidden
// ones included. When the directory cannot be read to its end, the names read
// until then are used and `error` tells why.
PackageChoice findPackage();

}  // namespace debpublish
