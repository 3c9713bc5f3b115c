#include "package/find_package.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "package/glob.h"

namespace debpublish {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool matchesPackagePattern(std::string_view name) { return name.ends_with(".deb"); }

// Every entry name of the working directory but "." and "..", in byte order, and the errno of a
// failed open or read.
PackageMatches listWorkingDirectory() {
  PackageMatches listed;
  {
    const DirHandle dir(opendir("."));
    if (!dir) {
      listed.error = errno;
      return listed;
    }
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir.get());
      if (entry == nullptr) {
        listed.error = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") listed.names.emplace_back(name);
    }
  }
  // std::string compares its bytes as unsigned values, shorter prefix first.
  std::sort(listed.names.begin(), listed.names.end());
  return listed;
}

}  // namespace

PackageChoice findPackage() {
  PackageMatches listed = listWorkingDirectory();
  PackageChoice choice;
  choice.error = listed.error;
  for (std::string& name : listed.names) {
    if (!matchesPackagePattern(name)) continue;
    if (choice.name.empty()) {
      choice.name = std::move(name);
    } else {
      choice.left.push_back(std::move(name));
    }
  }
  return choice;
}

PackageMatches findPackages(std::span<const std::string> patterns) {
  PackageMatches listed = listWorkingDirectory();
  PackageMatches matches;
  matches.error = listed.error;
  for (std::string& name : listed.names) {
    const bool matched =
        std::any_of(patterns.begin(), patterns.end(),
                    [&name](const auto& pattern) { return globMatch(pattern, name); });
    if (matched) matches.names.push_back(std::move(name));
  }
  return matches;
}

}  // namespace debpublish
