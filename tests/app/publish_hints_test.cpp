/*
 * Checks the full text of the hint for packages that were added but not published, in its singular
 * and its plural form.
 */
#include "app/publish_hints.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

namespace debpublish {
namespace {

TEST(PublishHints, SayWhatWasAddedButNotPublishedForOneOrSeveralPackages) {
  // A count of 1 gives "the package was"; 3 stands for the plural, "the packages were".
  const std::pair<std::size_t, std::string> cases[] = {
      {1,
       "the package was added to the repository but not published (--dry-run or "
       "PLUGIN_VERIFY=true checks the publication first)"},
      {3,
       "the packages were added to the repository but not published (--dry-run or "
       "PLUGIN_VERIFY=true checks the publication first)"},
  };
  for (const auto& [packages, hint] : cases) {
    SCOPED_TRACE(packages);
    EXPECT_EQ(unpublishedHint(packages), hint);
  }
}

}  // namespace
}  // namespace debpublish
