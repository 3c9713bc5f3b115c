/*
 * Checks the JSON body of a publish request byte for byte: its content type, the two copies of the
 * passphrase, their escaping and the mark that the body holds a secret. The tests share no state,
 * and each encodes into a fresh body.
 */
#include "requests/publish_body.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace debpublish {
namespace {

using namespace std::string_view_literals;

TEST(PublishBody, ForEmptyPassphrase) {
  Body body;
  encodePublishBody("", body);
  EXPECT_EQ(body.content_type, "application/json");
  EXPECT_EQ(body.bytes, R"({"Architectures":["amd64"],"Passphrase":"","Signing":{"Batch":true,)"
                        R"("Passphrase":""},"SourceKind":"local"})");
  // This is the base length that the table of lengths below builds on.
  EXPECT_EQ(body.bytes.size(), 105u);
}

TEST(PublishBody, CarriesEscapedPassphraseTwice) {
  Body body;
  encodePublishBody("a\"<\n", body);
  EXPECT_EQ(body.bytes,
            R"({"Architectures":["amd64"],"Passphrase":"a\"\u003c\n","Signing":{"Batch":true,)"
            R"("Passphrase":"a\"\u003c\n"},"SourceKind":"local"})");
}

// Both copies grow by the escaped length and not by the length typed in. A single "<" becomes six
// bytes, so the body takes 105 + 2 * 6 = 117.
TEST(PublishBody, LengthIs105PlusTwiceTheEscapedLength) {
  struct LengthCase {
    std::string_view passphrase;
    std::string_view escaped;
    std::size_t length;
  };
  const LengthCase cases[] = {
      {"", "", 105},
      {"abc", "abc", 111},
      {"\"", R"(\")", 109},
      {"\\", R"(\\)", 109},
      {"<", R"(\u003c)", 117},
      {"&", R"(\u0026)", 117},
      {"\n", R"(\n)", 109},
      {"\xC3\xA9", "\xC3\xA9", 109},
      {"\xE2\x80\xA8", R"(\u2028)", 117},
      {"\xFF", R"(\ufffd)", 117},
      {"a>b", R"(a\u003eb)", 121},
      {"\x01", R"(\u0001)", 117},
  };
  for (const LengthCase& c : cases) {
    // Some passphrases are control characters or invalid UTF-8; printing them through
    // PrintToString keeps the trace readable.
    SCOPED_TRACE(testing::PrintToString(std::string(c.passphrase)));
    Body body;
    encodePublishBody(c.passphrase, body);
    EXPECT_EQ(body.bytes.size(), c.length);
    EXPECT_EQ(body.bytes.size(), 105 + 2 * c.escaped.size());
    EXPECT_NE(body.bytes.find(R"("Signing":{"Batch":true,"Passphrase":")" + std::string(c.escaped) +
                              R"("},)"),
              std::string::npos);
  }
}

// The passphrase needs escaping here, so the mark may not depend on the text passing through
// unchanged.
TEST(PublishBody, IsMarkedAsHoldingASecret) {
  Body body;
  encodePublishBody("se<cret\"", body);
  EXPECT_TRUE(body.holds_secret);
}

}  // namespace
}  // namespace debpublish
