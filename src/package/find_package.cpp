#include "package/find_package.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

namespace debpublish {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool matchesPackagePattern(std::string_view name) { return name.ends_with(".deb"); }

}  // namespace

PackageChoice findPackage() {
  PackageChoice choice;
  std::vector<std::string> names;
  {
    const DirHandle dir(opendir("."));
    if (!dir) {
      choice.error = errno;
      return choice;
    }
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir.get());
      if (entry == nullptr) {
        choice.error = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  }
  // std::string compares its bytes as unsigned values, shorter prefix first.
  std::sort(names.begin(), names.end());
  const auto match = std::find_if(names.begin(), names.end(), [](const std::string& name) {
    return matchesPackagePattern(name);
  });
  if (match != names.end()) choice.name = *match;
  return choice;
}

}  // namespace debpublish
