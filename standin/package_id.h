#pragma once

#include <string>

namespace standin {

// The name, version and architecture of a Debian package.
struct PackageId {
  std::string name, version, architecture;

  // "NAME_VERSION_ARCH", as an add reports the package and a search names it.
  std::string text() const { return name + "_" + version + "_" + architecture; }
};

// The package's control fields Package, Version and Architecture, read by running
// `dpkg-deb -f PATH Package Version Architecture`; when that fails or leaves one of them out,
// the three "_"-separated parts of `file_name` ("NAME_VERSION_ARCH.deb"). Empty fields when
// neither gives all three.
PackageId readPackageId(const std::string& path, const std::string& file_name);

}  // namespace standin
