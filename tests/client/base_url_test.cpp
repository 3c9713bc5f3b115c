/*
 * Checks which repository base URLs checkBaseUrl accepts, the form it returns and the message it
 * gives for each kind of bad text. One table holds accepted texts with their results, the other
 * refused texts with their exact errors, so a change of wording shows up here.
 */
#include "client/base_url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace debpublish {
namespace {

// All trailing slashes go, but a path before them stays, and nothing else is rewritten: the scheme
// keeps its upper case and the host its final dot. 65535 is the highest port.
TEST(CheckBaseUrl, AcceptsAnHttpsUrlAndDropsTrailingSlashes) {
  struct BaseCase {
    std::string_view text;
    std::string_view base;
  };
  const BaseCase cases[] = {
      {"https://repo.example.org", "https://repo.example.org"},
      {"https://repo.example.org///", "https://repo.example.org"},
      {"https://localhost:8443/debian-repo/", "https://localhost:8443/debian-repo"},
      {"HTTPS://h:65535", "HTTPS://h:65535"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      {"https://10.0.0.1", "https://10.0.0.1"},
      {"https://repo_1.example.org.", "https://repo_1.example.org."},
  };
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<std::string> base = checkBaseUrl(c.text);
    // Stops the test here on failure, since value() is read next.
    ASSERT_TRUE(base.ok()) << base.error();
    EXPECT_EQ(base.value(), c.base);
  }
}

TEST(CheckBaseUrl, NamesWhatIsWrongWithTheText) {
  struct ErrorCase {
    std::string_view text;
    std::string_view error;
  };
  const ErrorCase cases[] = {
      {"http://repo.example.org", "must be an https URL"},
      {"repo.example.org", "must be an https URL"},
      {"", "must be an https URL"},
      {"https:///api", "must name a host"},
      {"https:repo", "must name a host"},
      {"https://[]/", "must name a host"},
      {"https://user:pw@repo.example.org", "must not hold user information"},
      {"https://@repo.example.org", "must not hold user information"},
      {"https://exa mple.org", "has an invalid host"},
      {"https://-repo.example.org", "has an invalid host"},
      {"https://999.0.0.1", "has an invalid host"},
      {"https://[::1", R"(missing "]" in host)"},
      {"https://repo.example.org?x", "must not hold a query"},
      {"https://repo.example.org/#f", "must not hold a fragment"},
      {"https://repo.example.org:0", "has an invalid port"},
      {"https://repo.example.org:65536", "has an invalid port"},
      {"https://repo.example.org:x", R"(invalid port ":x" after host)"},
      {"https://repo.example.org/\t", "invalid control character in URL"},
      {"https://repo.example.org/100%", R"(invalid URL escape "%")"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<std::string> base = checkBaseUrl(c.text);
    EXPECT_FALSE(base.ok());
    EXPECT_EQ(base.error(), c.error);
  }
}

}  // namespace
}  // namespace debpublish
