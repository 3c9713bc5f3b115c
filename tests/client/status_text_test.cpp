#include "client/status_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace debpublish {
namespace {

using namespace std::string_view_literals;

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

TEST(StatusText, JoinsTheCodeAndItsPhrase) {
  EXPECT_EQ(statusText(401), "401 Unauthorized");
  EXPECT_EQ(statusText(413), "413 Content Too Large");
  EXPECT_EQ(statusText(599), "599");
}

}  // namespace
}  // namespace debpublish
