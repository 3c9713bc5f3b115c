// A package file that changes while the upload goes out: the server never receives a whole
// request, and the run ends with the read's error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "client/repo_client.h"
#include "e2e/run_fixture.h"
#include "https_server/pki.h"
#include "requests/upload_package.h"

namespace e2e {
namespace {

using testsupport::Protocol;

// Far larger than libcurl's upload buffer, so that reads go on long after the first bytes left.
constexpr std::uint64_t kPackageSize = std::uint64_t{32} << 20;

// When the file changes: before the first byte goes out (right after the body was made), or
// once this share of the body has gone out.
enum class When { BeforeTheFirstByte, AQuarterIn, ThreeQuartersIn };

struct ChangeCase {
  const char* name;
  When when;
  std::function<void(const std::filesystem::path&)> change;
};

void setModificationTime(const std::filesystem::path& path, time_t seconds) {
  const timespec times[] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void overwriteMiddle(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "changed", 7, static_cast<off_t>(kPackageSize / 2)), 7);
  ::close(fd);
}

class UploadChange : public ::testing::TestWithParam<Protocol> {
 protected:
  testsupport::TestServer server_{{.protocol = GetParam()}};
};

TEST_P(UploadChange, AbortsTheUploadBeforeItsLastByte) {
  const ChangeCase cases[] = {
      {"shrinks at the start", When::BeforeTheFirstByte,
       [](const auto& path) { std::filesystem::resize_file(path, kPackageSize / 2); }},
      {"grows at the start", When::BeforeTheFirstByte,
       [](const auto& path) { std::filesystem::resize_file(path, kPackageSize + 1); }},
      {"new bytes in the middle", When::AQuarterIn, overwriteMiddle},
      {"shrinks in the middle", When::AQuarterIn,
       [](const auto& path) { std::filesystem::resize_file(path, kPackageSize - 1); }},
      {"grows near the end", When::ThreeQuartersIn,
       [](const auto& path) { std::filesystem::resize_file(path, kPackageSize + 4096); }},
      {"touched near the end", When::ThreeQuartersIn,
       [](const auto& path) { setModificationTime(path, 2'000'000'000); }},
  };
  const TempDir dir;
  const std::filesystem::path path = dir.path() / "hello_1.0-1_amd64.deb";
  const std::string pkgs[] = {path.string()};
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, "!<arch>\n");
    std::filesystem::resize_file(path, kPackageSize);
    setModificationTime(path, 1'000'000'000);

    bool changed = false;
    const auto changeOnce = [&] {
      if (!changed) c.change(path);
      changed = true;
    };
    debpublish::ClientConfig config{
        .base_url = "https://localhost:" + std::to_string(server_.port()),
        .ca_file = testsupport::Pki::instance().ca_file};
    config.upload_progress = [&](std::uint64_t sent, std::uint64_t total) {
      const std::uint64_t at = c.when == When::AQuarterIn ? total / 4 : total / 4 * 3;
      if (c.when != When::BeforeTheFirstByte && sent >= at) changeOnce();
    };
    auto client = debpublish::RepoClient::make(config);
    ASSERT_TRUE(client.ok()) << client.error();
    const auto encode = [&](debpublish::Body& body) {
      debpublish::Error error = debpublish::encodeUploadBody(pkgs, body);
      if (c.when == When::BeforeTheFirstByte) changeOnce();
      return error;
    };
    EXPECT_EQ(
        client.value().send(debpublish::Method::Post, "/api/files/hello-1.0-1", {.body = encode}),
        "read " + path.string() + ": file changed while it was being sent");
    EXPECT_TRUE(changed);
  }
  // The server records each request it received whole, and it received none.
  EXPECT_EQ(server_.requests().size(), 0u);
  EXPECT_GE(server_.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Protocols, UploadChange,
                         ::testing::Values(Protocol::Http1, Protocol::Http2), protocolName);

}  // namespace
}  // namespace e2e
