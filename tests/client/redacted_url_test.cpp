#include "client/redacted_url.h"

#include <gtest/gtest.h>

#include <string_view>

#include "client/url.h"

namespace debpublish {
namespace {

struct RedactCase {
  std::string_view text;
  std::string_view redacted;
};

TEST(RedactedUrl, HidesTheWholeUserInformation) {
  const RedactCase cases[] = {
      {"https://user:secret@h/x?q#f", "https://***@h/x?q#f"},
      {"https://user:a:b@h/", "https://***@h/"},
      {"https://user:@h/", "https://***@h/"},
      {"https://u:p@w@h/", "https://***@h/"},
      {"https://token@h/", "https://***@h/"},
      {"https://h/", "https://h/"},
      {"https://h/a:b@c", "https://h/a:b@c"},
      {"https://h?u:p@x", "https://h?u:p@x"},
      {"//u:p@h/x", "//***@h/x"},
  };
  for (const RedactCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redactedUrl(c.text), c.redacted);
    const Result<Url> url = parseUrl(c.text);
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url.value().redacted(), c.redacted);
    EXPECT_EQ(url.value().string(), c.text);
  }
}

TEST(RedactedUrl, HidesTheUserInformationOfATextThatIsNoUrl) {
  const RedactCase cases[] = {
      {"https://u:secret@exa mple.org", "https://***@exa mple.org"},
      {"https://u:pw@h:8x/", "https://***@h:8x/"},
      {"ftp://u:pw@h\n", "ftp://***@h\n"},
      {"repo.example.org", "repo.example.org"},
      {"u:pw@h", "u:pw@h"},
      {"", ""},
  };
  for (const RedactCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redactedUrl(c.text), c.redacted);
  }
}

}  // namespace
}  // namespace debpublish
