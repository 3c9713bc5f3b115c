/*
 * Turns the header lines and body of one HTTP transfer into a usable answer or an error text.
 * ResponseHeads takes the lines in arrival order and keeps state for the latest head alone, until
 * the blank line after a final head freezes it. The finished Response goes to readAnswer, where a
 * status of 400 or more becomes a cause and a refusal, and a lower one hands out the body, moved
 * or decoded. Both paths decode through gunzip, which reports too much output as an oversized
 * success, so a caller that cares has to compare sizes.
 */
#include "client/answer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <iterator>
#include <system_error>
#include <utility>

#include "client/failure_hint.h"
#include "util/ascii.h"
#include "util/limits.h"
#include "util/quote.h"
#include "util/units.h"

namespace debpublish {

// The response heads.

namespace {

// Header lines come with their line end.
constexpr std::string_view kBlanks = " \t\r\n";

}  // namespace

// The first item seen becomes the reference, and later items, from this line or a later one, are
// compared with it as text, so "2" and "02" conflict. For "2, 2" the loop takes "2" at start 0,
// then " 2" trimmed at start 2, and ends with start 5 past size 4.
bool ResponseHeads::addContentLength(std::string_view value) {
  // A field may list the length more than once ("2, 2"); each item must be the same.
  for (std::size_t start = 0; start <= value.size();) {
    // npos is the largest size_t, so min turns a missing comma into the end of the value. The loop
    // also runs at start == size: an empty value stores an empty length, and "2," gives "2" and
    // then "", which conflict.
    const std::size_t comma = std::min(value.find(',', start), value.size());
    const std::string_view item = trimmed(value.substr(start, comma - start), kBlanks);
    if (!content_length_) content_length_ = std::string(item);
    if (*content_length_ != item) return false;
    start = comma + 1;
  }
  return true;
}

bool ResponseHeads::addLine(std::string_view line) {
  // Tested before anything else, so that a late line can neither reset the kept fields nor raise a
  // length conflict.
  if (final_complete_) return true;
  if (line.starts_with("HTTP/")) {
    const std::size_t space = line.find(' ');
    started_ = true;
    // In "HTTP/1.1 204 No Content" the space is at 8 and the three characters from 9 are "204".
    // Without a space the status stays empty, and the head counts as a final one that may have a
    // body.
    const std::string_view status =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1, 3);
    interim_ = status.starts_with('1');
    without_body_ = status == "204" || status == "304";
    // Without this reset, a length from an interim head would be compared with the final head's
    // and could make a good response unreadable.
    location_.reset();
    content_encoding_.reset();
    content_length_.reset();
    return true;
  }
  const std::string_view content = trimmed(line, kBlanks);
  // A blank line before any status line, or after a 1xx head, completes nothing; the next status
  // line is awaited.
  if (content.empty()) {
    // The blank line ends a head; only a final one makes what follows the body.
    if (started_ && !interim_) final_complete_ = true;
    return true;
  }
  const std::size_t colon = content.find(':');
  // A line without a colon is skipped, not treated as an error.
  if (colon == std::string_view::npos) return true;
  const std::string name = asciiLower(content.substr(0, colon));
  const std::string_view value = trimmed(content.substr(colon + 1), kBlanks);
  if (name == "location" && !location_) location_ = std::string(value);
  if (name == "content-encoding" && !content_encoding_) content_encoding_ = std::string(value);
  if (name == "content-length") return addContentLength(value);
  return true;
}

bool ResponseHeads::answerComplete(std::uint64_t received) const {
  if (!final_complete_) return false;
  if (without_body_) return true;
  if (!content_length_) return false;
  std::uint64_t length = 0;
  const char* const end = content_length_->data() + content_length_->size();
  const auto [stop, error] = std::from_chars(content_length_->data(), end, length);
  // from_chars stops at the first non-digit and still succeeds, so "12x" is caught only by stop ==
  // end. A number too large for 64 bits sets error and counts as not complete.
  return error == std::errc{} && stop == end && !content_length_->empty() && received == length;
}

bool ResponseHeads::lengthBeyondRange() const {
  if (!final_complete_ || without_body_ || !content_length_ || content_length_->empty()) {
    return false;
  }
  const std::string_view digits = *content_length_;
  // The digits are checked first because from_chars would take a leading minus sign, and would
  // report a range error for a long number with other text behind it.
  if (!std::all_of(digits.begin(), digits.end(),
                   [](char c) { return isAsciiDigit(static_cast<unsigned char>(c)); })) {
    return false;
  }
  // Signed on purpose of the range: 9223372036854775807 still fits, 9223372036854775808 gives
  // result_out_of_range.
  std::int64_t length = 0;
  return std::from_chars(digits.data(), digits.data() + digits.size(), length).ec ==
         std::errc::result_out_of_range;
}

// The final answer.

namespace {

// Whether the response came gzipped and has a body to decode.
bool gzipped(const Response& response) {
  // Only the single coding "gzip", in any letter case, is decoded; a body with another coding
  // passes through as it came. An empty body is left out because gunzip would fail it with
  // "unexpected end of stream".
  return response.content_encoding && asciiLower(*response.content_encoding) == "gzip" &&
         !response.body.empty();
}

std::string statusCause(const Response& response, const Redactor& redactor) {
  std::string cause = statusText(static_cast<int>(response.status));
  // The decoded start of a gzipped answer, up to a little past the excerpt's window.
  const Result<std::string> decoded =
      gzipped(response) ? gunzip(response.body, limits::kExcerptWindow) : Result<std::string>("");
  // The view points into `decoded` or response.body, so both must live until the excerpt is made.
  const std::string_view answer = !gzipped(response)           ? std::string_view(response.body)
                                  : decoded.ok()               ? std::string_view(decoded.value())
                                  : isPlainText(response.body) ? std::string_view(response.body)
                                                               : std::string_view();
  const std::string excerpt = answerExcerpt(answer, redactor);
  if (!excerpt.empty()) cause += ": " + excerpt;
  return cause;
}

}  // namespace

Answer readAnswer(Response&& response, const ClientConfig& config) {
  using Kind = SendOutcome::Kind;
  const std::size_t limit = config.bounds.body_limit;
  if (response.status >= 400) {
    // The refusal is read from the whole body, decoded when it came gzipped.
    const Result<std::string> decoded =
        gzipped(response) ? gunzip(response.body, limit) : Result<std::string>(std::string());
    // When decoding fails, the raw bytes are searched for the refusal instead. Output past the
    // limit is no error on this path; the part decoded so far is used.
    const std::string_view whole =
        gzipped(response) && decoded.ok() ? std::string_view(decoded.value()) : response.body;
    return {Kind::ErrorStatus,
            {},
            withHint(statusHint(response.status), statusCause(response, config.redactor)),
            FailedAt::Exchange,
            refusalOf(static_cast<int>(response.status), whole)};
  }
  if (!gzipped(response)) return {Kind::Answered, std::move(response.body)};
  Result<std::string> decoded = gunzip(response.body, limit);
  if (!decoded.ok()) return {Kind::BadBody, {}, decoded.error(), FailedAt::ResponseBody};
  // gunzip succeeds when it stops past the limit, so this test is what turns an oversized body
  // into a failure. Exactly `limit` bytes still pass.
  if (decoded.value().size() > limit) {
    return {Kind::BadBody, {}, bodyTooLargeCause(limit), FailedAt::ResponseBody};
  }
  return {Kind::Answered, std::move(decoded.value())};
}

// Gzip.

namespace {

// Owns an inflate stream set up for gzip members only.
class Inflater {
 public:
  // Adding 16 to the window bits makes zlib accept the gzip wrapper alone; MAX_WBITS allows the
  // largest window.
  Inflater() : status_(inflateInit2(&stream_, 16 + MAX_WBITS)) {}
  ~Inflater() {
    if (status_ == Z_OK) inflateEnd(&stream_);
  }
  // A copy would share zlib's internal state, and both destructors would free it.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Z_OK when the stream is set up, else zlib's code for the failure.
  int status() const { return status_; }
  z_stream& stream() { return stream_; }

 private:
  // Must stay declared before status_, whose initializer passes it to inflateInit2. Zeroed
  // allocator pointers make zlib use its default ones.
  z_stream stream_{};
  int status_;
};

// The cause for a zlib failure; a failure before a member's header is complete is a bad header.
// zlib sets `done` to 1 at the header's end, and to -1 when the member has no gzip magic.
std::string failure(int code, const z_stream& stream, const gz_header& header) {
  if (code == Z_DATA_ERROR && header.done != 1) return "gzip: invalid header";
  return std::string("gzip: ") + (stream.msg != nullptr ? stream.msg : zError(code));
}

// Decodes into `out`; the error is gunzip's.
Error inflateInto(std::string_view compressed, std::string& out, std::size_t limit) {
  Inflater inflater;
  if (inflater.status() != Z_OK) return std::string("gzip: ") + zError(inflater.status());
  z_stream& stream = inflater.stream();
  // zlib keeps a pointer to this header and writes to it during inflate, so it has to outlive the
  // decoding loop. Its null buffers mean that names and comments are not stored.
  gz_header header{};
  inflateGetHeader(&stream, &header);
  std::array<unsigned char, std::size_t{64} * 1024> buffer{};
  // Counts the bytes handed to zlib, not those it has read; avail_in holds the difference.
  std::size_t consumed = 0;
  for (;;) {
    if (stream.avail_in == 0) {
      // avail_in is a uInt, so longer input goes in pieces. Once all is handed over the chunk is
      // 0, and inflate runs on to give out what it still holds.
      const std::size_t chunk = std::min<std::size_t>(compressed.size() - consumed, UINT_MAX);
      // zlib does not write through next_in; its interface just lacks the const.
      stream.next_in =
          const_cast<Bytef*>(reinterpret_cast<const Bytef*>(compressed.data() + consumed));
      stream.avail_in = static_cast<uInt>(chunk);
      consumed += chunk;
    }
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    const int code = inflate(&stream, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    // Tested before the return code, so damage met in the same call that passes the limit is not
    // reported. The overshoot is at most one buffer.
    if (out.size() > limit) return {};
    const bool input_left = stream.avail_in > 0 || consumed < compressed.size();
    if (code == Z_STREAM_END) {
      if (!input_left) return {};
      // Another member follows: start over with a fresh header.
      inflateReset(&stream);
      // The reset leaves next_in and avail_in alone, so decoding goes on right behind the finished
      // member, but it drops the header pointer. A `done` of 1 left from the last member would
      // hide a bad header in this one.
      header = gz_header{};
      inflateGetHeader(&stream, &header);
    } else if (code == Z_BUF_ERROR || (code == Z_OK && !input_left && stream.avail_out > 0)) {
      // Spare output room with no input left means zlib has nothing more to give, yet the member
      // has not ended. A full buffer may hide pending output, so it gets another round, which ends
      // in Z_BUF_ERROR if nothing comes.
      return "gzip: unexpected end of stream";
    } else if (code != Z_OK) {
      return failure(code, stream, header);
    }
  }
}

}  // namespace

Result<std::string> gunzip(std::string_view compressed, std::size_t limit) {
  std::string out;
  // On failure the text decoded so far is dropped.
  if (Error error = inflateInto(compressed, out, limit); !error.empty()) {
    return Failure{std::move(error)};
  }
  return out;
}

// The excerpt of an error answer.

namespace {

// Unlike std::isspace, this does not depend on the locale and is defined for negative char values.
bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string answerExcerpt(std::string_view answer, const Redactor& redactor) {
  std::size_t start = 0;
  while (start < answer.size() && isWhiteSpace(answer[start])) ++start;
  const std::string_view window = answer.substr(start, limits::kExcerptWindow);
  const bool cut = start + window.size() < answer.size();
  // Secrets are hidden before white space is collapsed, since collapsing could change a secret so
  // that it no longer matches.
  const std::string redacted = cut ? redactor.redactPrefix(window) : redactor.redact(window);
  std::string collapsed;
  bool pending_space = false;
  for (const char c : redacted) {
    if (isWhiteSpace(c)) {
      // A space is written only when a later character needs it, so none ends up at either end: "a
      // \n b " becomes "a b".
      pending_space = !collapsed.empty();
    } else {
      if (pending_space) collapsed += ' ';
      pending_space = false;
      collapsed += c;
    }
  }
  return shownPlainOrQuoted(collapsed);
}

// Status texts.

namespace {

struct Reason {
  int status;
  std::string_view phrase;
};

// Ordered by status.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// The binary search relies on the table's order, so a new entry must go in its sorted place. For
// 306 it lands on 307, the comparison fails and the phrase is empty; for 600 it reaches the end,
// which is tested before the entry is read.
std::string_view reasonPhrase(int status) {
  const auto* found =
      std::lower_bound(std::begin(kReasons), std::end(kReasons), status,
                       [](const Reason& reason, int wanted) { return reason.status < wanted; });
  return found != std::end(kReasons) && found->status == status ? found->phrase
                                                                : std::string_view();
}

std::string statusText(int status) {
  std::string text = std::to_string(status);
  if (const std::string_view phrase = reasonPhrase(status); !phrase.empty()) {
    text += ' ';
    text += phrase;
  }
  return text;
}

// Request errors.

Error requestError(FailedAt at, std::string_view method, std::string_view url,
                   std::string_view cause) {
  if (at != FailedAt::Exchange) return std::string(cause);
  std::string text(method.substr(0, 1));
  // "POST" becomes "P" and "ost". The min keeps substr from throwing on an empty method.
  text += asciiLower(method.substr(std::min<std::size_t>(1, method.size())));
  text += ' ';
  text += quote(url);
  text += ": ";
  text += cause;
  return text;
}

// Names the limit alone: gunzip stops soon after passing it, so the full size is not known.
std::string bodyTooLargeCause(std::size_t limit) {
  return "response body larger than " + byteSizeText(limit);
}

}  // namespace debpublish
