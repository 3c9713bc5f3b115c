#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin {

// One part of a multipart/form-data body (RFC 7578).
struct FormPart {
  std::string name;          // of the Content-Disposition "name" parameter
  std::string file_name;     // of its "filename" parameter, unquoted; empty when it has none
  std::string content_type;  // of the part's Content-Type field; empty when it has none
  std::string content;
};

struct FormParts {
  std::vector<FormPart> parts;
  std::string error;  // why the body is no multipart/form-data body; empty when it is
};

// Splits `body` by the boundary that `content_type` (the request's Content-Type field) names.
FormParts parseFormData(std::string_view content_type, std::string_view body);

}  // namespace standin
