#pragma once

#include <span>
#include <string>
#include <vector>

namespace debpublish {

// The package chosen in the working directory.
struct PackageChoice {
  std::string name;  // the smallest matching entry name in byte order; empty when none matched
  std::vector<std::string> left;  // the other matching names, in byte order
  int error = 0;  // errno of a failed open or read of the directory, 0 when it was read whole
};

// Chooses the entry of the working directory whose name ends in ".deb" and
// comes first in byte order. Entries of every kind match by name alone, hidden
// ones included. When the directory cannot be read to its end, the names read
// until then are used and `error` tells why.
PackageChoice findPackage();

// The packages that a list of patterns picks in the working directory.
struct PackageMatches {
  std::vector<std::string> names;  // each matching entry name once, in byte order
  int error = 0;                   // as in PackageChoice
};

// Every entry of the working directory whose name matches at least one of `patterns`
// (globMatch), once, in byte order; entries of every kind match by name alone.
PackageMatches findPackages(std::span<const std::string> patterns);

}  // namespace debpublish
