/*
 * Replaces a file's content in binary mode and checks the stream after writing, so a failed open
 * also throws here.
 */
#include "files.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport {

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace testsupport
