#pragma once

#include <string>
#include <vector>

namespace testsupport {

// One file part of an upload body as the server should receive it.
struct ExpectedPart {
  std::string escaped_name;  // the filename parameter as written
  std::string media_type;
  std::string content;
};

// The multipart/form-data upload body of `parts` around `boundary`, written out here from the
// form's rules (RFC 7578, RFC 2046) rather than by the program's encoder.
std::string expectedUploadBody(const std::string& boundary, const std::vector<ExpectedPart>& parts);

}  // namespace testsupport
