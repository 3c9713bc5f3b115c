#pragma once

#include <filesystem>
#include <string_view>

namespace testsupport {

// Writes a file with exactly `bytes`, replacing what it held; throws std::runtime_error when the
// file cannot be written.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace testsupport
