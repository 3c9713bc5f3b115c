/*
 * Finds a Debian package's name, version and architecture, first from the control fields that
 * dpkg-deb prints and, if that fails or leaves one out, from the file name. The result is either
 * complete or empty in all three fields.
 */
#include "package_id.h"

#include <string_view>

#include "program.h"

namespace standin {
namespace {

// The value of "NAME: value" in control-file text, or empty.
std::string field(std::string_view control, std::string_view name) {
  // The colon and space belong to the match, so "Package" doesn't match a line such as
  // "Package-Type: deb".
  const std::string start = std::string(name) + ": ";
  for (size_t at = 0; at < control.size();) {
    size_t end = control.find('\n', at);
    if (end == std::string_view::npos) end = control.size();
    const std::string_view line = control.substr(at, end - at);
    if (line.starts_with(start)) return std::string(line.substr(start.size()));
    at = end + 1;
  }
  return {};
}

bool complete(const PackageId& id) {
  return !id.name.empty() && !id.version.empty() && !id.architecture.empty();
}

PackageId fromFileName(std::string_view file_name) {
  if (!file_name.ends_with(".deb")) return {};
  file_name.remove_suffix(4);
  const size_t first = file_name.find('_');
  // Without a first underscore the search starts at npos and finds none either.
  // "hello_1.0-1_amd64.deb" splits into hello, 1.0-1 and amd64; a third underscore makes the split
  // unclear and is refused.
  const size_t second = file_name.find('_', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos || file_name.find('_', second + 1) != std::string::npos) {
    return {};
  }
  PackageId id{std::string(file_name.substr(0, first)),
               std::string(file_name.substr(first + 1, second - first - 1)),
               std::string(file_name.substr(second + 1))};
  return complete(id) ? id : PackageId{};
}

}  // namespace

PackageId readPackageId(const std::string& path, const std::string& file_name) {
  if (const ProgramRun control =
          runProgram({"dpkg-deb", "-f", path, "Package", "Version", "Architecture"});
      control.exit_status == 0) {
    PackageId id{field(control.out, "Package"), field(control.out, "Version"),
                 field(control.out, "Architecture")};
    if (complete(id)) return id;
  }
  // Only file_name is parsed here, so path may have any name.
  return fromFileName(file_name);
}

}  // namespace standin
