#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "https_server/fd.h"
#include "https_server/test_server.h"

namespace standin {

// One part of a multipart/form-data body (RFC 7578), as it was received.
struct FormPart {
  std::string name;                // of the Content-Disposition "name" parameter
  std::string file_name;           // of its "filename" parameter, unquoted; empty when it has none
  std::string content_type;        // of the part's Content-Type field; empty when it has none
  std::uint64_t size = 0;          // of its content
  std::filesystem::path stored{};  // a file part's content on disk; empty for other parts
};

// Reads a multipart/form-data body as it arrives, in pieces of any size. The content of each
// part that names a file goes to a file of its own in a spool directory, blocks of zeros left
// as holes, so that a sparse package costs no disk; other parts are only counted. Beside one
// part's head it holds back no more than a delimiter's length, whatever the body's size. The
// spool directory goes with the reader.
class FormReader : public testsupport::BodySink {
 public:
  // Splits by the boundary that `content_type` (the request's Content-Type field) names, and
  // spools into `spool_dir`, which it makes. With `keep_body`, it keeps every byte of the body
  // too, for a server that shows its tests what it was sent.
  FormReader(std::string_view content_type, std::filesystem::path spool_dir,
             bool keep_body = false);
  ~FormReader() override;
  FormReader(const FormReader&) = delete;
  FormReader& operator=(const FormReader&) = delete;

  void write(std::string_view bytes) override;

  // The body as it came, when kept; empty otherwise.
  const std::string& body() const { return body_; }
  // The parts read so far, in order.
  const std::vector<FormPart>& parts() const { return parts_; }
  // Why the body is no whole multipart/form-data body; empty when it is. Call once the body
  // has ended.
  std::string error() const;

 private:
  enum class State { Start, AfterDelimiter, Head, Content, Done, Failed };

  // Takes what the pending bytes allow in the current state; false when more bytes are needed.
  bool step();
  void fail(std::string error);
  void startPart(std::string_view head);
  void takeContent(std::string_view bytes);
  void endPart();

  const std::filesystem::path spool_dir_;
  const bool keep_body_;
  std::string body_;
  std::string delimiter_;  // "\r\n--" and the boundary
  State state_ = State::Start;
  std::string pending_;
  std::vector<FormPart> parts_;
  testsupport::Fd file_;  // of the part being read, when it names a file
  std::string error_;
};

}  // namespace standin
