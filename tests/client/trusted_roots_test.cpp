#include "client/trusted_roots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"
#include "util/limits.h"

namespace debpublish {
namespace {

namespace fs = std::filesystem;

struct RootsCase {
  std::string file;  // SSL_CERT_FILE, under the test's directory unless it starts with "/"
  std::string dir;   // SSL_CERT_DIR, likewise
  std::string cause;
};

// A directory of roots and of things that are none: "ca.pem" (a file), "big.pem" (over the
// bound), "ca.fifo"; "plain/" holds a link to ca.pem under a hashed name, a FIFO under a name that
// the lookup never opens and a link that leads nowhere under a hashed name; "fifo/" a FIFO under
// a hashed name.
class TrustedRoots : public ::testing::Test {
 protected:
  TrustedRoots() {
    std::ofstream(root() / "ca.pem") << "roots";
    std::ofstream(root() / "big.pem");
    fs::resize_file(root() / "big.pem", limits::kTrustedRootsBytes + 1);
    mkfifo((root() / "ca.fifo").c_str(), 0600);
    fs::create_directory(root() / "plain");
    fs::create_symlink(root() / "ca.pem", root() / "plain" / "5ed36f99.0");
    mkfifo((root() / "plain" / "5ed36f99.pem").c_str(), 0600);
    fs::create_symlink(root() / "gone", root() / "plain" / "0000abcd.r1");
    fs::create_directory(root() / "fifo");
    mkfifo((root() / "fifo" / "0000abcd.r1").c_str(), 0600);
  }
  const fs::path& root() const { return temp_.path(); }
  std::string at(const std::string& path) const {
    return path.empty() || path.starts_with('/') ? path : (root() / path).string();
  }

  TempDir temp_;
};

TEST_F(TrustedRoots, TakeOnlyRegularFilesOfBoundedSize) {
  const RootsCase cases[] = {
      {"", "", ""},
      {"ca.pem", "plain", ""},
      {"missing.pem", "", R"(SSL_CERT_FILE "{DIR}/missing.pem": no such file or directory)"},
      {"", "missing", R"(SSL_CERT_DIR "{DIR}/missing": no such file or directory)"},
      {"ca.pem", "missing", R"(SSL_CERT_DIR "{DIR}/missing": no such file or directory)"},
      {"plain/0000abcd.r1", "",
       R"(SSL_CERT_FILE "{DIR}/plain/0000abcd.r1": no such file or directory)"},
      {"ca.fifo", "", R"(SSL_CERT_FILE "{DIR}/ca.fifo" is not a regular file)"},
      {"/dev/null", "", R"(SSL_CERT_FILE "/dev/null" is not a regular file)"},
      {"plain", "", R"(SSL_CERT_FILE "{DIR}/plain" is not a regular file)"},
      {"big.pem", "", R"(SSL_CERT_FILE "{DIR}/big.pem" is larger than 16 MiB)"},
      {"", "ca.pem", R"(SSL_CERT_DIR "{DIR}/ca.pem" is not a directory)"},
      {"", "fifo", R"(SSL_CERT_DIR entry "{DIR}/fifo/0000abcd.r1" is not a regular file)"},
      {"ca.fifo", "fifo", R"(SSL_CERT_FILE "{DIR}/ca.fifo" is not a regular file)"},
  };
  for (const RootsCase& c : cases) {
    SCOPED_TRACE(c.file + " " + c.dir);
    std::string cause = c.cause;
    if (const std::size_t mark = cause.find("{DIR}"); mark != std::string::npos) {
      cause.replace(mark, 5, root().string());
    }
    EXPECT_EQ(trustedRootsCause(at(c.file), at(c.dir)), cause);
  }
}

TEST_F(TrustedRoots, TrustTheSystemsDirectoryWithoutLookingAtItsEntries) {
  fs::create_directory_symlink(root() / "fifo", root() / "fifo-link");
  const struct {
    std::string dir;
    std::string system_dir;
    std::string cause;
  } cases[] = {
      {"fifo", "fifo", ""},
      {"fifo-link", "fifo", ""},
      {"fifo", "fifo-link", ""},
      {"fifo", "plain", R"(SSL_CERT_DIR entry "{DIR}/fifo/0000abcd.r1" is not a regular file)"},
      {"fifo", "missing", R"(SSL_CERT_DIR entry "{DIR}/fifo/0000abcd.r1" is not a regular file)"},
      {"fifo", "", R"(SSL_CERT_DIR entry "{DIR}/fifo/0000abcd.r1" is not a regular file)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir + " with the system's " + c.system_dir);
    std::string cause = c.cause;
    if (const std::size_t mark = cause.find("{DIR}"); mark != std::string::npos) {
      cause.replace(mark, 5, root().string());
    }
    EXPECT_EQ(trustedRootsCause("", at(c.dir), at(c.system_dir)), cause);
  }
}

}  // namespace
}  // namespace debpublish
