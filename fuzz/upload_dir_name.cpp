// uploadDirName: the name without its extension, cut at every "_", all pieces but the last
// joined with "-"; it never holds a "_".
#include "package/upload_dir_name.h"

#include <string>
#include <vector>

#include "check.h"

namespace {

// The documented join, written from the description.
std::string documentedJoin(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos) {
    name = name.substr(0, dot);
  }
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t cut = name.find('_', start);
    pieces.push_back(name.substr(start, cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  std::string joined;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (i > 0) joined += '-';
    joined += pieces[i];
  }
  return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string dir = debpublish::uploadDirName(name);
  fuzz::require(dir.find('_') == std::string::npos, "no _ in the upload directory name");
  fuzz::require(dir == documentedJoin(name), "the documented join");
  return 0;
}
