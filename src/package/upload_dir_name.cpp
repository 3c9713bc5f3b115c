#include "package/upload_dir_name.h"

#include <algorithm>

#include "util/ascii.h"
#include "util/quote.h"

namespace debpublish {

namespace {

// The name without its extension.
std::string_view withoutExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && name.find('/', dot) == name.npos;
  return has_extension ? name.substr(0, dot) : name;
}

}  // namespace

std::string uploadDirName(std::string_view name) {
  const std::string_view pkg_name = withoutExtension(name);

  // Every piece but the last, with the "_" that ends each turned into "-".
  const size_t last_cut = pkg_name.rfind('_');
  if (last_cut == std::string_view::npos) return {};
  std::string joined(pkg_name.substr(0, last_cut));
  std::replace(joined.begin(), joined.end(), '_', '-');
  return joined;
}

PackageNameParts packageNameParts(std::string_view name) {
  const std::string_view pkg_name = withoutExtension(name);
  const size_t first_cut = pkg_name.find('_');
  if (first_cut == std::string_view::npos) return {std::string(pkg_name), {}, {}};
  const size_t last_cut = pkg_name.rfind('_');
  const std::string_view version =
      last_cut > first_cut ? pkg_name.substr(first_cut + 1, last_cut - first_cut - 1) : "";
  return {std::string(pkg_name.substr(0, first_cut)), std::string(version),
          std::string(pkg_name.substr(last_cut + 1))};
}

Error checkUploadNames(std::string_view pkg, std::string_view upload_dir) {
  const bool has_control = std::any_of(
      pkg.begin(), pkg.end(), [](char c) { return isControlByte(static_cast<unsigned char>(c)); });
  if (has_control) return "package file name " + quote(pkg) + " holds a control character";
  if (upload_dir.empty() || upload_dir == "." || upload_dir == "..") {
    return "package file name " + quote(pkg) +
           " gives no usable upload directory name (expected NAME_VERSION_ARCH.deb)";
  }
  return {};
}

}  // namespace debpublish
