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

// The working directory's entry names but "." and "..", in byte order, and the errno of a failed
// open or read (0 when it was read whole).
std::vector<std::string> listWorkingDirectory(int& error) {
  std::vector<std::string> names;
  error = 0;
  {
    const DirHandle dir(opendir("."));
    if (!dir) {
      error = errno;
      return names;
    }
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir.get());
      if (entry == nullptr) {
        error = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  }
  // std::string compares its bytes as unsigned values, shorter prefix first.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

PackageChoice findPackage() {
  PackageChoice choice;
  for (std::string& name : listWorkingDirectory(choice.error)) {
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
  PackageMatches matches;
  for (std::string& name : listWorkingDirectory(matches.error)) {
    const bool matched =
        std::any_of(patterns.begin(), patterns.end(),
                    [&name](const auto& pattern) { return globMatch(pattern, name); });
    if (matched) matches.names.push_back(std::move(name));
  }
  return matches;
}

}  // namespace debpublish
