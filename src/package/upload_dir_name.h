#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace debpublish {

// The upload directory name for a package file name: the name without its
// extension, cut at every "_", all pieces but the last joined with "-"
// (hello_1.0-1_amd64.deb gives hello-1.0-1). Never fails; may be empty.
std::string uploadDirName(std::string_view name);

// The pieces of a package file name NAME_VERSION_ARCH.deb, cut as uploadDirName cuts it: the
// name up to the first "_", the architecture after the last, the version between them (its own
// "_" kept). hello_1.0-1_amd64.deb gives hello, 1.0-1 and amd64; a name without "_" gives the
// name alone, one with a single "_" no version. Never fails.
struct PackageNameParts {
  std::string name;
  std::string version;
  std::string architecture;
};
PackageNameParts packageNameParts(std::string_view name);

// Refuses a package file name that holds a control byte, and an upload
// directory name that names no directory of its own ("", "." or "..").
Error checkUploadNames(std::string_view pkg, std::string_view upload_dir);

}  // namespace debpublish
