#include "requests/package_ref.h"

#include <gtest/gtest.h>

#include <string>

#include "util/limits.h"

namespace debpublish {
namespace {

TEST(PackageRef, TakesNameVersionAndArchitectureOfDebianBytes) {
  struct RefCase {
    std::string ref;
    bool valid;
  };
  // NAME_VERSION_ARCH of exactly the bound: a name of 'a', the version "1", the architecture "all".
  const std::string longest = std::string(limits::kPackageRef - 6, 'a') + "_1_all";
  const RefCase cases[] = {
      {"hello_1.0-1_amd64", true},
      {"libc++_2:1.0~rc1+b2_all", true},
      {"g++-12_12.2.0-14_arm64", true},
      {"x_1_source", true},
      {"hello_1.0-1ubuntu1~22.04.1_i386", true},
      {"hello_1.0_kfreebsd-amd64", true},
      {longest, true},
      {longest + "4", false},  // one byte over
      {std::string(1u << 20, 'a'), false},
      {"hello", false},
      {"hello_1.0", false},
      {"hello_1.0_amd64_extra", false},
      {"_1.0_amd64", false},
      {"hello__amd64", false},
      {"hello_1.0_", false},
      {"Hello_1.0_amd64", false},  // no capitals in a name
      {"hello_1.0_AMD64", false},  // nor in an architecture
      {"hello_1.0_am.d64", false},
      {"he llo_1.0_amd64", false},
      {"hello_1.0/2_amd64", false},
      {"hello_1.0?_amd64", false},
      {"hello_1.0#_amd64", false},
      {"hello_1.0%20_amd64", false},
      {"hel~lo_1.0_amd64", false},  // "~" and ":" only in a version
      {"hel:lo_1.0_amd64", false},
      {"hello_1.0_amd64\n", false},
      {std::string("hello_1.0\0_amd64", 16), false},
      {"h\xc3\xa9llo_1.0_amd64", false},
      {"hello_1.0_amd64 added", false},
  };
  for (const RefCase& c : cases) {
    SCOPED_TRACE(c.ref.substr(0, 64));
    EXPECT_EQ(isPackageRef(c.ref), c.valid);
  }
}

}  // namespace
}  // namespace debpublish
