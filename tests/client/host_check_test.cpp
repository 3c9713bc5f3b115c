#include "client/host_check.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace debpublish {
namespace {

TEST(HostCheck, TakesDnsNamesAndAddresses) {
  struct HostCase {
    std::string host;
    bool valid;
  };
  const std::string label(63, 'a');
  const std::string name253 = label + "." + label + "." + label + "." + std::string(61, 'd');
  const HostCase cases[] = {
      {"repo.example.org", true},
      {"repo_1.example.org.", true},
      {"localhost", true},
      {"a-b.c", true},
      {"10.0.0.1", true},
      {"[::1]", true},
      {"[2001:db8::7]", true},
      {std::string(63, 'a') + ".org", true},
      {std::string(64, 'a') + ".org", false},
      {name253, true},
      {name253 + ".", true},
      {name253 + "d", false},
      {"", false},
      {".", false},
      {"a..b", false},
      {"-repo.example.org", false},
      {"repo-.example.org", false},
      {"exa mple.org", false},
      {"caf\xc3\xa9.example", false},
      {"999.0.0.1", false},
      {"1.2.3", false},
      {"[::1", false},
      {"[not-v6]", false},
      {"::1", false},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(isValidHost(c.host), c.valid);
  }
}

}  // namespace
}  // namespace debpublish
