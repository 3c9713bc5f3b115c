#include "util/base64.h"

#include <gtest/gtest.h>

#include <string_view>

namespace debpublish {
namespace {

using namespace std::string_view_literals;

TEST(Base64, EncodesWithTheStandardAlphabetAndPadding) {
  struct Base64Case {
    std::string_view bytes;
    std::string_view encoded;
  };
  const Base64Case cases[] = {
      // RFC 4648 section 10.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The last two letters of the alphabet, and bytes that are no text.
      {"\xfb\xff", "+/8="},
      {"\x00\x00\x00"sv, "AAAA"},
      {"\xff\xfe\xfd\xfc", "//79/A=="},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
  };
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(base64(c.bytes), c.encoded);
  }
}

}  // namespace
}  // namespace debpublish
