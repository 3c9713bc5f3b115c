#include "client/response_heads.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace debpublish {
namespace {

TEST(ResponseHeads, KeepsTheFinalHeadsFieldsAndTellsWhetherItEnded) {
  struct HeadCase {
    const char* name;
    std::vector<std::string> lines;
    bool complete;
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
    for (const std::string& line : c.lines) EXPECT_TRUE(heads.addLine(line)) << line;
    EXPECT_EQ(heads.finalComplete(), c.complete);
    EXPECT_EQ(heads.started(), !c.lines.empty() && c.lines.front() != "\r\n");
    EXPECT_EQ(heads.location(), c.location);
    EXPECT_EQ(heads.contentEncoding(), c.encoding);
  }
}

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
    SCOPED_TRACE(c.fields.back());
    ResponseHeads heads;
    EXPECT_TRUE(heads.addLine("HTTP/1.1 200 OK\r\n"));
    bool accepted = true;
    for (const std::string& field : c.fields) accepted = accepted && heads.addLine(field + "\r\n");
    EXPECT_EQ(accepted, c.accepted);
  }
}

TEST(ResponseHeads, ForgetsTheLengthOfAnInterimHead) {
  ResponseHeads heads;
  for (const char* line :
       {"HTTP/1.1 103 Early Hints\r\n", "Content-Length: 7\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
        "Content-Length: 2\r\n", "\r\n", "Content-Length: 40\r\n"}) {
    EXPECT_TRUE(heads.addLine(line)) << line;
  }
  EXPECT_TRUE(heads.finalComplete());
}

}  // namespace
}  // namespace debpublish
