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
      {"a redirect head, then the final one",
       {"HTTP/1.1 301 Moved\r\n", "Location: /a\r\n", "Content-Encoding: br\r\n", "\r\n",
        "HTTP/1.1 200 OK\r\n", "\r\n"},
       true,
       std::nullopt,
       std::nullopt},
      {"a head cut off", {"HTTP/1.1 200 OK\r\n", "Location: /a\r\n"}, false, "/a", std::nullopt},
      {"nothing", {}, false, std::nullopt, std::nullopt},
      {"the first of repeated fields, trimmed",
       {"HTTP/1.1 303 See Other\r\n", "LOCATION: \t /first \r\n", "Location: /second\r\n",
        "no colon here\r\n", "\r\n"},
       true,
       "/first",
       std::nullopt},
      {"a blank line before any status line", {"\r\n"}, false, std::nullopt, std::nullopt},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseHeads heads;
    for (const std::string& line : c.lines) heads.addLine(line);
    EXPECT_EQ(heads.finalComplete(), c.complete);
    EXPECT_EQ(heads.started(), !c.lines.empty() && c.lines.front() != "\r\n");
    EXPECT_EQ(heads.location(), c.location);
    EXPECT_EQ(heads.contentEncoding(), c.encoding);
  }
}

}  // namespace
}  // namespace debpublish
