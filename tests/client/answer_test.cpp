/*
 * Checks how the client turns what libcurl delivers into an answer or an error text. Header lines
 * go one by one into ResponseHeads, which picks out the final head and judges whether the whole
 * body has come; readAnswer then decodes the body, applies the size limit and words the cause of a
 * failure. Gunzipping, excerpts, reason phrases and request errors are also tested on their own,
 * mostly by tables whose rows are named through SCOPED_TRACE. Bodies are compressed by the test
 * server's gzip helper, and damaged streams are derived from good ones.
 */
#include "client/answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/repo_client.h"
#include "https_server/test_server.h"

namespace debpublish {
namespace {

TEST(ResponseHeads, KeepsTheFinalHeadsFieldsAndTellsWhetherItEnded) {
  struct HeadCase {
    const char* name;
    std::vector<std::string> lines;
    bool complete;
    // Left as nullopt where the final head has no such field, even if an interim head or a trailer
    // does.
    std::optional<std::string> location;
    std::optional<std::string> encoding;
  };
  const HeadCase cases[] = {
      {"a final head",
       {"HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip\r\n", "\r\n"},
       true,
       std::nullopt,
       "gzip"},
      {"an HTTP/2 head",
       {"HTTP/2 302 \r\n", "location: /next\r\n", "\r\n"},
       true,
       "/next",
       std::nullopt},
      {"interim heads first",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 102 Processing\r\n", "Location: /no\r\n",
        "\r\n", "HTTP/1.1 201 Created\r\n", "Location: /yes\r\n", "\r\n"},
       true,
       "/yes",
       std::nullopt},
      {"an interim head alone",
       {"HTTP/1.1 102 Processing\r\n", "\r\n"},
       false,
       std::nullopt,
       std::nullopt},
      // libcurl follows no redirect itself, so a head after the final one is trailer lines.
      {"a second head after a final one",
       {"HTTP/1.1 301 Moved\r\n", "Location: /a\r\n", "Content-Encoding: br\r\n", "\r\n",
        "HTTP/1.1 200 OK\r\n", "\r\n"},
       true,
       "/a",
       "br"},
      {"a head cut off", {"HTTP/1.1 200 OK\r\n", "Location: /a\r\n"}, false, "/a", std::nullopt},
      {"nothing", {}, false, std::nullopt, std::nullopt},
      {"the first of repeated fields, trimmed",
       {"HTTP/1.1 303 See Other\r\n", "LOCATION: \t /first \r\n", "Location: /second\r\n",
        "no colon here\r\n", "\r\n"},
       true,
       "/first",
       std::nullopt},
      {"a blank line before any status line", {"\r\n"}, false, std::nullopt, std::nullopt},
      {"trailer fields after a chunked body",
       {"HTTP/1.1 302 Found\r\n", "Transfer-Encoding: chunked\r\n", "\r\n",
        "Location: https://repo.example.test/elsewhere\r\n", "Content-Encoding: gzip\r\n", "\r\n"},
       true,
       std::nullopt,
       std::nullopt},
      {"a trailer that looks like a status line",
       {"HTTP/2 200 \r\n", "content-encoding: identity\r\n", "\r\n", "HTTP/1.1 100 x: y\r\n",
        "location: /trailer\r\n"},
       true,
       std::nullopt,
       "identity"},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseHeads heads;
    // No line here may be refused: a line without a colon and trailer fields are accepted and
    // passed over.
    for (const std::string& line : c.lines) EXPECT_TRUE(heads.addLine(line)) << line;
    EXPECT_EQ(heads.finalComplete(), c.complete);
    // A blank line alone starts no head. The empty() test comes first because front() on an empty
    // vector is undefined.
    EXPECT_EQ(heads.started(), !c.lines.empty() && c.lines.front() != "\r\n");
    EXPECT_EQ(heads.location(), c.location);
    EXPECT_EQ(heads.contentEncoding(), c.encoding);
  }
}

// Equal lengths may be repeated, in separate fields or as a list such as "2, 2", but two different
// values are refused whatever the case of the field name. A list with an empty element, "2,", is
// refused too.
TEST(ResponseHeads, RefusesConflictingContentLengths) {
  struct LengthCase {
    std::vector<std::string> fields;
    bool accepted;
  };
  const LengthCase cases[] = {
      {{"Content-Length: 2"}, true},
      {{"Content-Length: 2", "content-length: 2"}, true},
      {{"Content-Length: 2, 2"}, true},
      {{"Content-Length: 2", "Content-Length: 40"}, false},
      {{"Content-Length: 2, 40"}, false},
      {{"Content-Length: 2,"}, false},
      {{"Content-Length: 40", "X-Other: 2", "CONTENT-LENGTH:  2 "}, false},
  };
  for (const LengthCase& c : cases) {
    // The last field names the row, so each row needs at least one field.
    SCOPED_TRACE(c.fields.back());
    ResponseHeads heads;
    EXPECT_TRUE(heads.addLine("HTTP/1.1 200 OK\r\n"));
    bool accepted = true;
    // The && stops feeding lines after the first refusal, so accepted tells whether all of them
    // passed.
    for (const std::string& field : c.fields) accepted = accepted && heads.addLine(field + "\r\n");
    EXPECT_EQ(accepted, c.accepted);
  }
}

// The lengths 7, 2 and 40 all differ, yet none conflict: 7 belongs to the interim head and is
// dropped when the next status line comes, and 40 arrives after the final head has ended, as a
// trailer.
TEST(ResponseHeads, ForgetsTheLengthOfAnInterimHead) {
  ResponseHeads heads;
  for (const char* line :
       {"HTTP/1.1 103 Early Hints\r\n", "Content-Length: 7\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
        "Content-Length: 2\r\n", "\r\n", "Content-Length: 40\r\n"}) {
    EXPECT_TRUE(heads.addLine(line)) << line;
  }
  EXPECT_TRUE(heads.finalComplete());
}

struct CompleteCase {
  std::vector<std::string> lines;  // the head's lines, without line breaks
  std::uint64_t received;          // body bytes that came
  bool complete;
};

// An answer is whole once the final head has ended and the received bytes match its
// Content-Length, so 16 of 16 is whole but 15 of 16 is not. Statuses 204 and 304 carry no body, so
// they are whole at 0 bytes, even with a Content-Length of 9. Without a length, or with one that
// is no number, the end can't be told and the result is false.
TEST(ResponseHeads, TellWhenTheWholeAnswerHasCome) {
  const CompleteCase cases[] = {
      {{"HTTP/2 413", "content-length: 16", ""}, 16, true},
      {{"HTTP/2 413", "content-length: 16", ""}, 15, false},
      {{"HTTP/2 413", "content-length: 16"}, 16, false},
      {{"HTTP/1.1 100 Continue", "", "HTTP/1.1 200 OK", "Content-Length: 0", ""}, 0, true},
      {{"HTTP/1.1 103 Early Hints", "Content-Length: 0", ""}, 0, false},
      {{"HTTP/1.1 204 No Content", ""}, 0, true},
      {{"HTTP/1.1 304 Not Modified", "Content-Length: 9", ""}, 0, true},
      {{"HTTP/1.1 200 OK", ""}, 0, false},
      {{"HTTP/1.1 200 OK", "Content-Length: 2, 2", ""}, 2, true},
      {{"HTTP/1.1 200 OK", "Content-Length: x", ""}, 0, false},
  };
  for (const CompleteCase& c : cases) {
    // The second line is added because several rows share the same status line. front() requires
    // that no row is empty.
    SCOPED_TRACE(c.lines.front() + (c.lines.size() > 1 ? " " + c.lines[1] : std::string()));
    ResponseHeads heads;
    for (const std::string& line : c.lines) ASSERT_TRUE(heads.addLine(line + "\r\n"));
    EXPECT_EQ(heads.answerComplete(c.received), c.complete);
  }
}

using Kind = SendOutcome::Kind;

struct AnswerCase {
  std::string name;
  long status;
  std::optional<std::string> content_encoding;
  std::string body;
  Kind kind;
  std::string text;  // the body of a usable answer, else the cause
  // Compared for failures only; in rows of kind Answered the value has no effect.
  FailedAt at;
};

// A 2xx answer that can't be decoded becomes BadBody, but an error status stays ErrorStatus
// whatever its body holds: the body only adds an excerpt after the reason phrase. If its gzip
// can't be decoded, readable bytes are shown as they came and binary ones are left out.
TEST(ReadAnswer, DecodesTheAnswerOrNamesItsFailure) {
  // 100 bytes exceed the limit of 64 set below only after decoding, as the run of one letter
  // compresses to far less. This shows that the limit applies to the decoded size.
  const std::string big(100, 'x');
  const AnswerCase cases[] = {
      {"a plain answer", 200, std::nullopt, "{\"ok\":1}", Kind::Answered, "{\"ok\":1}",
       FailedAt::Exchange},
      {"a gzipped answer", 201, "gzip", testsupport::gzip("done"), Kind::Answered, "done",
       FailedAt::Exchange},
      {"gzip named in any case", 200, "GZip", testsupport::gzip("done"), Kind::Answered, "done",
       FailedAt::Exchange},
      {"an empty gzipped answer", 200, "gzip", "", Kind::Answered, "", FailedAt::Exchange},
      {"another encoding is left alone", 200, "br", "raw", Kind::Answered, "raw",
       FailedAt::Exchange},
      {"a damaged gzip stream", 200, "gzip", "not gzip", Kind::BadBody, "gzip: invalid header",
       FailedAt::ResponseBody},
      {"an answer that decodes beyond the limit", 200, "gzip", testsupport::gzip(big),
       Kind::BadBody, "response body larger than 64 bytes", FailedAt::ResponseBody},
      {"an error status", 502, std::nullopt, "  upstream\n down ", Kind::ErrorStatus,
       "502 Bad Gateway: upstream down", FailedAt::Exchange},
      {"an error status without body", 404, std::nullopt, "", Kind::ErrorStatus, "404 Not Found",
       FailedAt::Exchange},
      {"an error status with a secret", 401, std::nullopt, "denied for hunter2", Kind::ErrorStatus,
       "check PLUGIN_APT_USERNAME and PLUGIN_APT_PASSWORD: 401 Unauthorized: denied for ***",
       FailedAt::Exchange},
      {"a refusal that no credential explains", 403, std::nullopt, "", Kind::ErrorStatus,
       "403 Forbidden", FailedAt::Exchange},
      {"a gzipped error answer", 500, "gzip", testsupport::gzip("broken"), Kind::ErrorStatus,
       "500 Internal Server Error: broken", FailedAt::Exchange},
      {"an undecodable error answer in plain text", 500, "gzip", "plain words", Kind::ErrorStatus,
       "500 Internal Server Error: plain words", FailedAt::Exchange},
      {"an undecodable binary error answer", 500, "gzip", std::string("\x1f\x8b\x00\x01", 4),
       Kind::ErrorStatus, "500 Internal Server Error", FailedAt::Exchange},
  };
  ClientConfig config;
  config.bounds.body_limit = 64;
  config.redactor = Redactor({"hunter2"});
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Response response;
    response.status = c.status;
    response.content_encoding = c.content_encoding;
    response.body = c.body;
    // readAnswer is given the response by move, so every row builds a new one.
    const Answer answer = readAnswer(std::move(response), config);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(c.kind == Kind::Answered ? answer.body : answer.cause, c.text);
    if (c.kind != Kind::Answered) {
      EXPECT_EQ(answer.at, c.at);
    }
  }
}

using namespace std::literals;

// One gzip member holding the data.
std::string gzipMember(std::string_view data) { return testsupport::gzip(data); }

// A text of the given size that compresses poorly, so that it spans many output buffers.
std::string noisyText(std::size_t size) {
  std::string text;
  // A fixed seed gives the same text in each run, so a failure can be repeated.
  std::uint32_t state = 12345;
  while (text.size() < size) {
    // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
    state = state * 1103515245u + 12345u;
    // Takes the upper bits, since the low bits of such a generator repeat after a short period.
    text += static_cast<char>('a' + (state >> 16) % 26);
  }
  return text;
}

// The output of the members is joined in order, and an empty member adds nothing without ending
// the stream. SIZE_MAX leaves the output unlimited in practice.
TEST(Gunzip, DecodesOneOrMoreMembers) {
  const std::string large = noisyText(1 << 20);
  struct DecodeCase {
    std::string name;
    std::string compressed;
    std::string plain;
  };
  // The binary row uses sv literals because they carry their length; a plain C string would end at
  // its leading zero byte.
  const DecodeCase cases[] = {
      {"one member", gzipMember("hello"), "hello"},
      {"an empty member", gzipMember(""), ""},
      {"two members", gzipMember("hello, ") + gzipMember("world"), "hello, world"},
      {"an empty member between two", gzipMember("a") + gzipMember("") + gzipMember("b"), "ab"},
      {"a large member", gzipMember(large), large},
      {"binary bytes", gzipMember("\x00\xff\x1f\x8b"sv), std::string("\x00\xff\x1f\x8b"sv)},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> out = gunzip(c.compressed, SIZE_MAX);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.value(), c.plain);
  }
}

// The offsets follow the gzip layout: a ten-byte header with the method at byte 2 and the flags at
// byte 3, then the deflate data, then an eight-byte trailer with the checksum and the length, four
// bytes each. So size - 8 hits the checksum, size - 4 the length, and cutting 12 bytes removes the
// trailer and the last four bytes of data.
TEST(Gunzip, FailsOnDamagedStreams) {
  const std::string member = gzipMember("hello, world");
  // Flips the lowest bit of one byte in a copy, so the value is sure to differ; the method at byte
  // 2 goes from 8 to 9.
  const auto changed = [&member](std::size_t pos) {
    std::string copy = member;
    copy[pos] = static_cast<char>(copy[pos] ^ 0x01);
    return copy;
  };
  // A valid ten-byte header, then a deflate block of the reserved type.
  const std::string bad_block = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x07"s;
  struct ErrorCase {
    std::string name;
    std::string compressed;
    std::string error;
  };
  // Whatever follows a member is read as the header of another. Text or zero bytes therefore fail
  // as an invalid header, while a lone 0x1f matches the first magic byte and fails only because
  // the stream ends there.
  const ErrorCase cases[] = {
      {"nothing", "", "gzip: unexpected end of stream"},
      {"no gzip magic", "plain text, not gzip", "gzip: invalid header"},
      {"another compression method", changed(2), "gzip: invalid header"},
      {"reserved flags", "\x1f\x8b\x08\xe0" + member.substr(4), "gzip: invalid header"},
      {"a cut header", member.substr(0, 5), "gzip: unexpected end of stream"},
      {"cut data", member.substr(0, member.size() - 12), "gzip: unexpected end of stream"},
      {"a cut trailer", member.substr(0, member.size() - 1), "gzip: unexpected end of stream"},
      {"a reserved block type", bad_block, "gzip: invalid block type"},
      {"a wrong checksum", changed(member.size() - 8), "gzip: incorrect data check"},
      {"a wrong length", changed(member.size() - 4), "gzip: incorrect length check"},
      {"trailing text", member + "junk", "gzip: invalid header"},
      {"trailing zero bytes", member + std::string(4, '\0'), "gzip: invalid header"},
      {"a trailing magic byte", member + "\x1f", "gzip: unexpected end of stream"},
      {"a second member cut short", member + member.substr(0, 12),
       "gzip: unexpected end of stream"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> out = gunzip(c.compressed, SIZE_MAX);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.error(), c.error);
  }
}

// Passing the limit is not an error: gunzip returns what it has, which is more than the limit, and
// the caller must compare sizes to notice. The overshoot is at most 64 KiB here, so a small input
// can't fill memory. An output of exactly the limit comes back whole.
TEST(Gunzip, StopsOnceItHoldsMoreThanTheLimit) {
  const std::string zeros(std::size_t{16} << 20, '\0');
  const std::string bomb = gzipMember(zeros);
  // Makes sure that the input is tiny next to its 16 MiB of output, or the test would prove
  // little.
  ASSERT_LT(bomb.size(), std::size_t{100} << 10);
  const Result<std::string> cut = gunzip(bomb, std::size_t{1} << 20);
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_GT(cut.value().size(), std::size_t{1} << 20);
  EXPECT_LE(cut.value().size(), (std::size_t{1} << 20) + (std::size_t{64} << 10));
  const Result<std::string> whole = gunzip(bomb, zeros.size());
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole.value().size(), zeros.size());
}

TEST(AnswerExcerpt, RedactsCollapsesWhiteSpaceAndClips) {
  struct ExcerptCase {
    std::string text;
    std::string excerpt;
  };
  // The long row shows the clip at 512 bytes, counted after white space collapses: 300 + 1 + 211.
  // A control character makes the whole excerpt appear quoted, with the character escaped.
  const ExcerptCase cases[] = {
      {" \t\r\n{\"error\":\n  \"bad passphrase s3cret\"}\r\n",
       R"({"error": "bad passphrase ***"})"},
      {"a \t\n\v\f\r b", "a b"},
      {" \n\t ", ""},
      {"s3cret", "***"},
      {"ctrl\x01"
       "char",
       R"("ctrl\x01char")"},
      {std::string(300, 'a') + "     " + std::string(300, 'b'),
       std::string(300, 'a') + " " + std::string(211, 'b')},
      // Redaction comes before white space collapses, so a secret holding a run of spaces still
      // matches.
      {"a two  spaces b", "a *** b"},
  };
  for (const ExcerptCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(answerExcerpt(c.text, Redactor({"s3cret", "two  spaces"})), c.excerpt);
  }
}

TEST(AnswerExcerpt, IsMadeFromTheFirstBytesAlone) {
  const Redactor redactor({"s3cret-passphrase"});
  // Leading white space is passed over before the window is taken.
  const std::string padded = std::string(10000, ' ') + "late start";
  EXPECT_EQ(answerExcerpt(padded, redactor), "late start");
  // A secret cut by the end of the window is hidden all the same.
  const std::string long_answer =
      std::string(limits::kExcerptWindow - 6, 'x') + "s3cret-passphrase" + std::string(1000, 'y');
  // Only the first 6 bytes of the secret fit in the window. redactPrefix masks them because the
  // text ends in the beginning of a secret, which a search for the full secret would miss.
  const std::string cut =
      redactor.redactPrefix(std::string(limits::kExcerptWindow - 6, 'x') + "s3cret");
  EXPECT_EQ(cut, std::string(limits::kExcerptWindow - 6, 'x') + "***");
  // The clip at 512 bytes falls within the run of x, so the masked end is checked through cut
  // above.
  EXPECT_EQ(answerExcerpt(long_answer, redactor), std::string(512, 'x'));
}

// Any int may be asked for; one out of range, such as -1 or 1000, gives an empty phrase.
TEST(ReasonPhrase, UsesTheCurrentRegisteredNames) {
  struct PhraseCase {
    int status;
    std::string_view phrase;
  };
  const PhraseCase cases[] = {
      {200, "OK"},
      {301, "Moved Permanently"},
      {401, "Unauthorized"},
      {404, "Not Found"},
      {413, "Content Too Large"},
      {422, "Unprocessable Content"},
      {429, "Too Many Requests"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {511, "Network Authentication Required"},
      // Unassigned or unused codes have no phrase.
      {0, ""},
      {99, ""},
      {306, ""},
      {418, ""},
      {427, ""},
      {509, ""},
      {599, ""},
      {1000, ""},
      {-1, ""},
  };
  for (const PhraseCase& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(reasonPhrase(c.status), c.phrase);
  }
}

// A code without a phrase stands alone, with no trailing space.
TEST(StatusText, JoinsTheCodeAndItsPhrase) {
  EXPECT_EQ(statusText(401), "401 Unauthorized");
  EXPECT_EQ(statusText(413), "413 Content Too Large");
  EXPECT_EQ(statusText(599), "599");
}

// The method is shown with only its first letter in upper case and the URL in quotes, with quotes
// inside it escaped. An empty method still leaves the space before the URL. When the request or
// response body failed, the cause stands alone.
TEST(RequestError, ShowsMethodAndUrlOnlyForAFailedExchange) {
  struct ErrorCase {
    FailedAt at;
    std::string_view method;
    std::string_view url;
    std::string_view text;
  };
  const ErrorCase cases[] = {
      {FailedAt::Exchange, "POST", "https://repo/api/files/x",
       R"(Post "https://repo/api/files/x": cause)"},
      {FailedAt::Exchange, "PUT", "https://repo/a b", R"(Put "https://repo/a b": cause)"},
      {FailedAt::Exchange, "GET", "https://repo/\"q\"", R"(Get "https://repo/\"q\"": cause)"},
      {FailedAt::Exchange, "", "https://repo/", R"( "https://repo/": cause)"},
      {FailedAt::ResponseBody, "POST", "https://repo/api/files/x", "cause"},
      {FailedAt::RequestBody, "POST", "https://repo/api/files/x", "cause"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(requestError(c.at, c.method, c.url, "cause"), c.text);
  }
}

// The limit is shown in the largest fitting unit here, 64 << 20 bytes as 64 MiB, whereas the limit
// of 64 in the readAnswer test reads "64 bytes".
TEST(RequestError, NamesTheBodyLimit) {
  EXPECT_EQ(bodyTooLargeCause(std::size_t{64} << 20), "response body larger than 64 MiB");
}

}  // namespace
}  // namespace debpublish
