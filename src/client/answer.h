#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/client_config.h"
#include "client/refusal.h"
#include "client/repo_client.h"
#include "util/error.h"
#include "util/redact.h"

// Reading an answer: the response heads as libcurl hands them over, the body decoded, the
// excerpt of an error answer, and the texts that a failed request reads as. statusText, the face
// of this job above the client, is declared in client/repo_client.h.
namespace debpublish {

// A response read to its end.
struct Response {
  long status = 0;
  std::optional<std::string> location;
  std::optional<std::string> content_encoding;
  std::string body;  // as it came, still encoded; at most the bounds' body_limit bytes
  // What the transfer moved, how long it took and whether its connection was kept from before;
  // set whether it succeeded or failed.
  std::uint64_t sent = 0, received = 0;
  double seconds = 0;
  bool reused = false;
};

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
  // The final head has ended, and `received` bytes of body (as they came) are the whole body that
  // it announces: as many as its Content-Length, or none after a 204 or 304. False while the end
  // is known only from the connection or the stream (no length).
  bool answerComplete(std::uint64_t received) const;
  // The final head has ended with a Content-Length of decimal digits alone that does not fit 63
  // bits (above 2^63 - 1), which no length of a body reaches.
  bool lengthBeyondRange() const;

 private:
  // Takes one Content-Length value; false when it conflicts with the ones before.
  bool addContentLength(std::string_view value);

  bool started_ = false;
  bool interim_ = false;       // the head being read is a 1xx one
  bool without_body_ = false;  // the head being read is a 204 or 304 one
  bool final_complete_ = false;
  std::optional<std::string> location_;
  std::optional<std::string> content_encoding_;
  std::optional<std::string> content_length_;
};

// Where a request failed, which decides how its error reads.
enum class FailedAt {
  Exchange,      // before the final response head was read whole, or on what it said
  ResponseBody,  // while the response body was read or decoded
  RequestBody,   // while the request body was read from its source
};

// A final response as its request ends: a usable answer, or the failure it shows.
struct Answer {
  SendOutcome::Kind kind = SendOutcome::Kind::Answered;  // Answered, ErrorStatus or BadBody
  std::string body{};                                    // Answered: the decoded body
  std::string cause{};                                   // otherwise: the failure's cause
  FailedAt at = FailedAt::Exchange;                      // otherwise: where it failed
  RefusalSeen refused{};                                 // ErrorStatus: what it refused
};

// Reads a final response, whose body is gzip-decoded when it came gzipped, and takes its body:
// a body that came as it is moves into the answer, so that no copy of it is made. A status of 400
// or above fails with "502 Bad Gateway", then ": " and the answer's excerpt (through the config's
// redactor) when there is one, and is read for its refusal (refusalOf) from its whole body; a
// gzipped answer that cannot be decoded shows its raw bytes there
// only when they are plain text. Any other response fails when its body cannot be decoded or
// decodes to more than the config's body limit.
Answer readAnswer(Response&& response, const ClientConfig& config);

// Decodes a gzip stream (one or more members). The error is a cause text starting "gzip: ", such
// as "gzip: invalid header", "gzip: unexpected end of stream", or "gzip: " + zlib's message.
// Trailing bytes after a complete member that are not another member are an error too. Decoding
// stops, with no error, as soon as the decoded text holds more than `limit` bytes: a caller tells
// a stream that decodes to more than it wants by the size of what it gets.
Result<std::string> gunzip(std::string_view compressed, std::size_t limit);

// The excerpt of an error answer, made from its first bytes alone: past leading white space, at
// most limits::kExcerptWindow bytes are taken, the secrets hidden (a secret that the window cuts
// included), runs of white space (space, \t, \n, \v, \f, \r) collapsed to one space and trimmed,
// and the result passed through shownPlainOrQuoted().
std::string answerExcerpt(std::string_view answer, const Redactor& redactor);

// The standard reason phrase of an HTTP status (IANA registry / RFC 9110 names, e.g. 413 "Content
// Too Large", 422 "Unprocessable Content", plus 423-426, 428, 429, 431, 451, 506-508, 510, 511),
// or "" when it has none.
std::string_view reasonPhrase(int status);

// A failed exchange reads `Method "URL": cause`, the method with its first letter unchanged and
// the rest in lower case ("Post"), the URL quoted; a failed read of the response body, or of the
// request body's source, reads as the cause alone.
Error requestError(FailedAt at, std::string_view method, std::string_view url,
                   std::string_view cause);

// "response body larger than 64 MiB" for limits::kBodyCap: the cause when an answer, as it came or
// decoded, holds more than `limit` bytes.
std::string bodyTooLargeCause(std::size_t limit);

}  // namespace debpublish
