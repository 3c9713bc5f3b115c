/*
 * Checks how a package file name becomes an upload directory name, how it is cut into its parts,
 * and which pairs of names are refused. It works on strings alone; checkUploadNames gets both
 * names as arguments and answers with an error text, which is empty when it accepts them.
 */
#include "package/upload_dir_name.h"

#include <gtest/gtest.h>

namespace debpublish {
namespace {

struct NameCase {
  const char* pkg;
  const char* upload_dir;
};

TEST(UploadDirName, FollowsTheNamingTable) {
  // "hello_1.0-1_amd64.deb" loses ".deb", then everything from the last '_', and the '_' that
  // remains becomes '-': "hello-1.0-1". Without a '_' the result is empty.
  const NameCase cases[] = {
      {"hello_1.0-1_amd64.deb", "hello-1.0-1"},
      {"my_pkg_2.0_all.deb", "my-pkg-2.0"},
      {"hello_1.0.deb", "hello"},
      {"pkg_1.0.tar.deb", "pkg"},
      {"a__b_c.deb", "a--b"},
      {"name_.deb", "name"},
      {"_amd64.deb", ""},
      {"hello.deb", ""},
      {".deb", ""},
      {"_.deb", ""},
      {"__.deb", "-"},
      {".old_1_all.deb", ".old-1"},
      // Without a "." after the last "/", nothing is cut off as an extension.
      {"a.b/c_d_e", "a.b/c-d"},
      {"plain", ""},
      {"x_y", "x"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.pkg);
    EXPECT_EQ(uploadDirName(c.pkg), c.upload_dir);
  }
}

TEST(UploadDirName, CutsAFileNameIntoNameVersionAndArchitecture) {
  // The name ends at the first '_' and the architecture starts after the last, so
  // "my_pkg_2.0_all.deb" gets the version "pkg_2.0". With a single '_' the version is empty.
  const struct {
    const char* pkg;
    PackageNameParts parts;
  } cases[] = {
      {"hello_1.0-1_amd64.deb", {"hello", "1.0-1", "amd64"}},
      {"hello-dbgsym_2:1.0_arm64.deb", {"hello-dbgsym", "2:1.0", "arm64"}},
      {"my_pkg_2.0_all.deb", {"my", "pkg_2.0", "all"}},
      {"hello_amd64.deb", {"hello", "", "amd64"}},
      {"hello.deb", {"hello", "", ""}},
      {"_.deb", {"", "", ""}},
      {"a_b_c", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pkg);
    const PackageNameParts parts = packageNameParts(c.pkg);
    EXPECT_EQ(parts.name, c.parts.name);
    EXPECT_EQ(parts.version, c.parts.version);
    EXPECT_EQ(parts.architecture, c.parts.architecture);
  }
}

TEST(UploadDirName, RefusesNamesThatNameNoDirectory) {
  // The directory names are written out by hand: by the naming table's rule "._1_all.deb" would
  // give ".-1", not ".".
  const NameCase cases[] = {
      {"hello.deb", ""},
      {"_amd64.deb", ""},
      {"._1_all.deb", "."},
      {".._1_all.deb", ".."},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.pkg);
    EXPECT_EQ(checkUploadNames(c.pkg, c.upload_dir),
              std::string("package file name \"") + c.pkg +
                  "\" gives no usable upload directory name (expected NAME_VERSION_ARCH.deb)");
  }
  EXPECT_EQ(checkUploadNames("..._1_all.deb", "..."), "");
  EXPECT_EQ(checkUploadNames("hello_1.0_amd64.deb", "hello-1.0"), "");
}

TEST(UploadDirName, RefusesControlBytesInThePackageName) {
  // The message shows the byte as an escape, so a newline in the name does not break the message
  // in two.
  EXPECT_EQ(checkUploadNames("a\nb_1_all.deb", "a\nb-1"),
            "package file name \"a\\nb_1_all.deb\" holds a control character");
  EXPECT_EQ(checkUploadNames(std::string("a\x7f_1_all.deb"), "a\x7f-1"),
            "package file name \"a\\x7f_1_all.deb\" holds a control character");
  // Bytes from 0x80 on are no control bytes.
  EXPECT_EQ(checkUploadNames("caf\xc3\xa9_1_all.deb", "caf\xc3\xa9-1"), "");
}
}  // namespace
}  // namespace debpublish
