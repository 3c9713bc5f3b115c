#include "requests/public_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace debpublish {
namespace {

// What goes into apt's source line and onto its command line: a word that changes nothing else
// of what apt is told, or the reason it cannot go there.
TEST(AptWord, TakesPlainWordsAndRefusesWhatWouldChangeTheSourceOrTheCommand) {
  const struct {
    const char* what;
    std::string text;
    std::string cause;
  } cases[] = {
      {"distribution", "stable", ""},
      {"distribution", "bookworm-updates/main", ""},
      {"version", "1:1.0~rc1+dfsg-2.1", ""},
      {"package name", "libhello0_t64", ""},
      {"architecture", "arm64", ""},
      {"distribution", "stable main",
       R"(the distribution "stable main" holds " ", which apt's source line cannot take)"},
      {"architecture", "amd64] trusted=yes [",
       R"(the architecture "amd64] trusted=yes [" holds "]", which apt's source line cannot take)"},
      {"component", "main#x",
       R"(the component "main#x" holds "#", which apt's source line cannot take)"},
      {"version", "1.0=2", R"(the version "1.0=2" holds "=", which apt's source line cannot take)"},
      {"distribution", "stable\tx",
       R"(the distribution "stable\tx" holds "\t", which apt's source line cannot take)"},
      {"package name", "-ohello",
       R"(the package name "-ohello" begins with "-", which apt would take for an option)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(aptWordCause(c.what, c.text), c.cause);
  }
}

}  // namespace
}  // namespace debpublish
