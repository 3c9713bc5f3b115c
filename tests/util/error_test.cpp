/*
 * Checks that systemCause describes an errno value in a text that starts with a small letter.
 */
#include "util/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace debpublish {
namespace {

TEST(SystemCause, StartsInLowerCase) {
  EXPECT_EQ(systemCause(EACCES), "permission denied");
  EXPECT_EQ(systemCause(ENOENT), "no such file or directory");
  EXPECT_EQ(systemCause(EISDIR), "is a directory");
}

}  // namespace
}  // namespace debpublish
