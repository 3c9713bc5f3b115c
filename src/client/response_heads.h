#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace debpublish {

// Follows the response heads of one transfer from the header lines that libcurl hands over:
// any interim (1xx) heads, then the final head, whose Location and Content-Encoding it keeps
// (the first of each, its value trimmed). A new status line starts a new head and forgets the
// fields of the one before. Lines after the final head has ended are trailer fields (libcurl
// hands them over after the body) and change nothing.
class ResponseHeads {
 public:
  // One line as libcurl gives it, line break included. False when the line makes the response
  // unreadable: a Content-Length whose value differs from one before it, or that lists
  // different values (RFC 9112 section 6.3).
  bool addLine(std::string_view line);

  // A status line has arrived.
  bool started() const { return started_; }
  // The final head has arrived through the blank line that ends it.
  bool finalComplete() const { return final_complete_; }
  const std::optional<std::string>& location() const { return location_; }
  const std::optional<std::string>& contentEncoding() const { return content_encoding_; }

 private:
  // Takes one Content-Length value; false when it conflicts with the ones before.
  bool addContentLength(std::string_view value);

  bool started_ = false;
  bool interim_ = false;  // the head being read is a 1xx one
  bool final_complete_ = false;
  std::optional<std::string> location_;
  std::optional<std::string> content_encoding_;
  std::optional<std::string> content_length_;
};

}  // namespace debpublish
