#include "client/dot_segments.h"

#include <gtest/gtest.h>

#include <string_view>

namespace debpublish {
namespace {

TEST(RemoveDotSegments, ResolvesDotAndDotDotSegments) {
  struct PathCase {
    std::string_view path;
    std::string_view resolved;
  };
  // The first two are the examples of RFC 3986 section 5.2.4.
  const PathCase cases[] = {
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/a/b/..", "/a/"},
      {"/a/b/.", "/a/b/"},
      {"/../../x", "/x"},
      {"../x", "x"},
      {"./x", "x"},
      {"..", ""},
      {".", ""},
      {"/a//b/../c", "/a//c"},
      {"/a/..b/.c", "/a/..b/.c"},
      {"/a%2e%2e/b", "/a%2e%2e/b"},
      {"", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(removeDotSegments(c.path), c.resolved);
  }
}

}  // namespace
}  // namespace debpublish
