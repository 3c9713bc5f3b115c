/*
 * Resolves "." and ".." by moving a path from an input string to an output string, one segment
 * with its leading slash at a time; a ".." takes back the segment moved last.
 */
#include "client/dot_segments.h"

#include <algorithm>

namespace debpublish {

std::string removeDotSegments(std::string_view path) {
  std::string input(path);
  std::string output;
  const auto drop_last_segment = [&output] {
    const std::size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.erase(0, 3);
    } else if (input.starts_with("./")) {
      input.erase(0, 2);
    } else if (input.starts_with("/./")) {
      input.replace(0, 3, "/");
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      // The slash stays so that the rest still begins a segment. In "/a/b/../c" the input becomes
      // "/c" and the output shrinks from "/a/b" to "/a".
      input.replace(0, 4, "/");
      drop_last_segment();
    } else if (input == "/..") {
      input = "/";
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // The search starts at 1 to pass over the segment's own slash.
      const std::size_t segment_end = std::min(input.find('/', 1), input.size());
      output.append(input, 0, segment_end);
      input.erase(0, segment_end);
    }
  }
  return output;
}

}  // namespace debpublish
