#include "util/base64.h"

#include <gtest/gtest.h>

#include <optional>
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

TEST(Base64, DecodesGroupsOfFourAndRefusesAnyOtherText) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"aGk=", "hi"},
      {"aGVsbG8=", "hello"},
      {"AP8A", std::string("\x00\xff\x00", 3)},
      {"+/+/", "\xfb\xff\xbf"},
      {"aGk", std::nullopt},       // a cut group
      {"a===", std::nullopt},      // padding for more than two characters
      {"a=Gk", std::nullopt},      // padding inside a group
      {"aGk=aGk=", std::nullopt},  // padding before the last group
      {"aG-k", std::nullopt},      // a byte of another alphabet
      {"aGk\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64Decoded(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace debpublish
