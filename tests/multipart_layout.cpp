/*
 * Joins the parts in their given order, copying names, types and contents verbatim, so callers
 * escape filenames beforehand.
 */
#include "multipart_layout.h"

namespace testsupport {

std::string expectedUploadBody(const std::string& boundary,
                               const std::vector<ExpectedPart>& parts) {
  std::string body;
  for (const ExpectedPart& part : parts) {
    body += "--" + boundary + "\r\n" +
            "Content-Disposition: form-data; name=\"file\"; filename=\"" + part.escaped_name +
            "\"\r\n" + "Content-Type: " + part.media_type + "\r\n\r\n" + part.content + "\r\n";
  }
  // With no parts, this closing delimiter is the whole body.
  return body + "--" + boundary + "--\r\n";
}

}  // namespace testsupport
