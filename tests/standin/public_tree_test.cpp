// The stand-in's published tree as apt and a CDN's readers meet it: over plain HTTP on a port of
// its own, signed by the stand-in's OpenPGP key.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "e2e/run_fixture.h"
#include "https_server/fd.h"
#include "standin/direct_request.h"
#include "standin/published_tree.h"
#include "standin/standin_process.h"
#include "temp_dir.h"

namespace standin_test {
namespace {

namespace fs = std::filesystem;
using e2e::ProcessResult;

std::string fileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The settings of a run that publishes to the stand-in's debian/stable.
e2e::Env settings(const StandinProcess& standin) {
  return standin.env(
      {{"PLUGIN_REPO", "main"}, {"PLUGIN_FOLDER", "debian"}, {"PLUGIN_DISTRO", "stable"}});
}

// What came back for bytes sent as they are on a connection of their own, read until the server
// closed it.
std::string rawExchange(uint16_t port, const std::string& request) {
  const testsupport::Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval bound{30, 0};
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0 ||
      ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
    return "no connection";
  }
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<size_t>(n));
  }
  return answer;
}

// apt-get as a user runs it against the stand-in's tree alone: its lists, cache, state and
// sources in a directory of its own, a sources.list naming the tree with the stand-in's key.
class AptClient {
 public:
  explicit AptClient(const StandinProcess& standin) {
    for (const char* dir : {"etc/sources.list.d", "etc/trusted.gpg.d", "etc/preferences.d",
                            "state/lists/partial", "cache/archives/partial", "log", "downloads"}) {
      fs::create_directories(root() / dir);
    }
    e2e::writeFile(root() / "status", "");
    e2e::writeFile(root() / "etc/sources.list",
                   "deb [signed-by=" + (standin.dir() / "signing-key.asc").string() + "] " +
                       standin.publicUrl("/debian") + " stable main\n");
  }

  // Runs apt-get with `args` in downloads().
  ProcessResult run(const std::vector<std::string>& args) const {
    const std::string at = root().string();
    std::vector<std::string> argv = {"/usr/bin/apt-get", "-q"};
    for (const std::string& option :
         {"Dir=" + at, "Dir::State=" + at + "/state", "Dir::State::status=" + at + "/status",
          "Dir::Cache=" + at + "/cache", "Dir::Log=" + at + "/log", "Dir::Etc=" + at + "/etc",
          "Dir::Etc::sourcelist=" + at + "/etc/sources.list",
          "Dir::Etc::sourceparts=" + at + "/etc/sources.list.d",
          "Dir::Etc::trusted=" + at + "/etc/trusted.gpg",
          "Dir::Etc::trustedparts=" + at + "/etc/trusted.gpg.d",
          "Dir::Etc::preferencesparts=" + at + "/etc/preferences.d",
          std::string("Dir::Bin::methods=/usr/lib/apt/methods"),
          std::string("APT::Architecture=amd64"), std::string("APT::Architectures=amd64"),
          // No lock files of the system's, no privileges dropped, no translations asked for.
          std::string("Debug::NoLocking=true"), std::string("APT::Sandbox::User=root"),
          std::string("Acquire::Languages=none")}) {
      argv.insert(argv.end(), {"-o", option});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::runProcess(argv, downloads(), {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}});
  }

  fs::path downloads() const { return root() / "downloads"; }

 private:
  const fs::path& root() const { return temp_.path(); }

  TempDir temp_;
};

TEST(PublicTree, AptUpdatesFromItAndDownloadsThePackageThatARunPublished) {
  StandinProcess standin;
  e2e::PublishRun run;
  run.addPackage();
  const ProcessResult published = run.publish(settings(standin));
  ASSERT_EQ(published.out, "");
  ASSERT_EQ(published.exit_status, 0);

  const AptClient apt(standin);
  const ProcessResult updated = apt.run({"update"});
  EXPECT_EQ(updated.exit_status, 0) << updated.out << updated.err;
  EXPECT_EQ(updated.err, "");
  const ProcessResult downloaded = apt.run({"download", "hello"});
  EXPECT_EQ(downloaded.exit_status, 0) << downloaded.out << downloaded.err;
  EXPECT_EQ(fileBytes(apt.downloads() / "hello_1.0-1_amd64.deb"), e2e::packageBytes());

  // A reader that sends what no public tree needs is named in the log.
  EXPECT_EQ(send({.url = standin.publicUrl("/debian/dists/stable/Release"),
                  .headers = {"Cookie: session=1", "Authorization: Basic YTpi"}},
                 "")
                .status,
            200);

  const std::vector<std::string> lines = standin.stop(SIGTERM).lines;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.end()[-2],
            "public GET /debian/dists/stable/Release HTTP/1.1 -> 200; carries Cookie, "
            "Authorization");
  // What apt fetched, each line whole: apt sent neither credentials nor cookies.
  for (const char* fetched :
       {"public GET /debian/dists/stable/InRelease HTTP/1.1 -> 200",
        "public GET /debian/dists/stable/main/binary-amd64/Packages.gz HTTP/1.1 -> 200",
        "public GET /debian/pool/main/h/hello/hello_1.0-1_amd64.deb HTTP/1.1 -> 200"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), fetched), lines.end()) << fetched;
  }
}

TEST(PublicTree, ServesTheFilesOfTheTreeAndRefusesEveryOtherPath) {
  StandinProcess standin;
  ASSERT_EQ(send({"PUT",
                  standin.url("/api/publish/s3:main:debian/stable"),
                  {},
                  R"({"Architectures":["amd64"]})"},
                 standin.caFile())
                .status,
            200);
  const std::string in_release = fileBytes(standin.dir() / "public/debian/dists/stable/InRelease");
  ASSERT_FALSE(in_release.empty());
  const std::string length = "Content-Length: " + std::to_string(in_release.size()) + "\r\n";
  // Files that exist outside the tree: the stand-in's CA and its key directory.
  ASSERT_TRUE(fs::exists(standin.dir() / "ca.pem"));
  const struct {
    const char* request_line;
    const char* status_line;
  } cases[] = {
      {"GET /debian/dists/stable/InRelease HTTP/1.1", "HTTP/1.1 200 OK"},
      {"HEAD /debian/dists/stable/InRelease HTTP/1.1", "HTTP/1.1 200 OK"},
      {"GET /debian/dists/stable/In%52elease?fresh=1 HTTP/1.1", "HTTP/1.1 200 OK"},
      {"GET /debian/dists/stable/Contents-amd64 HTTP/1.1", "HTTP/1.1 404 Not Found"},
      {"GET /debian/dists HTTP/1.1", "HTTP/1.1 404 Not Found"},
      {"POST /debian/dists/stable/InRelease HTTP/1.1", "HTTP/1.1 405 Method Not Allowed"},
      {"GET /../ca.pem HTTP/1.1", "HTTP/1.1 400 Bad Request"},
      {"GET /debian/../../ca.pem HTTP/1.1", "HTTP/1.1 400 Bad Request"},
      {"GET /%2e%2e/ca.pem HTTP/1.1", "HTTP/1.1 400 Bad Request"},
      {"GET /debian/%2E%2E%2F%2E%2E%2Fca.pem HTTP/1.1", "HTTP/1.1 400 Bad Request"},
      {"GET /./debian/dists/stable/InRelease HTTP/1.1", "HTTP/1.1 400 Bad Request"},
      {"GET //ca.pem HTTP/1.1", "HTTP/1.1 400 Bad Request"},
      {"GET /debian/dists/stable/InRelease%00.txt HTTP/1.1", "HTTP/1.1 400 Bad Request"},
      {"GET http://127.0.0.1/debian/dists/stable/InRelease HTTP/1.1", "HTTP/1.1 400 Bad Request"},
      {"GET ca.pem HTTP/1.1", "HTTP/1.1 400 Bad Request"},
      {"GET * HTTP/1.1", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request_line);
    const std::string answer =
        rawExchange(standin.publicPort(), std::string(c.request_line) +
                                              "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(answer.starts_with(std::string(c.status_line) + "\r\n")) << answer;
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    const bool found = std::string_view(c.status_line).ends_with("200 OK");
    EXPECT_EQ(answer.find(length) != std::string::npos, found) << answer;
    EXPECT_EQ(body, found && c.request_line[0] == 'G' ? in_release : "");
  }
  // Requests one after another on one connection, as apt sends them.
  const std::string both =
      rawExchange(standin.publicPort(),
                  "HEAD /debian/dists/stable/InRelease HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                  "GET /debian/dists/stable/InRelease HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                  "close\r\n\r\n");
  EXPECT_TRUE(both.ends_with("\r\n\r\n" + in_release)) << both;
  EXPECT_EQ(both.find("HTTP/1.1 200 OK", 1), both.rfind("HTTP/1.1 200 OK")) << both;
}

TEST(PublicTree, ShowsTheTreeBeforeAPublishUntilTheLagAfterItHasPassed) {
  constexpr auto kLag = std::chrono::seconds(4);
  StandinProcess standin({"--public-lag", std::to_string(kLag.count())});
  const std::string packages_url =
      standin.publicUrl("/debian/dists/stable/main/binary-amd64/Packages");
  const auto publish = [&standin] {
    return send({"PUT",
                 standin.url("/api/publish/s3:main:debian/stable"),
                 {},
                 R"({"Architectures":["amd64"]})"},
                standin.caFile())
        .status;
  };
  // How long after `since` the tree showed Packages as `expected`; gives up after a minute.
  const auto shownAfter = [&packages_url](std::chrono::steady_clock::time_point since,
                                          const std::string& expected) {
    for (;;) {
      const DirectAnswer shown = send({.url = packages_url}, "");
      const auto after = std::chrono::steady_clock::now() - since;
      if ((shown.status == 200 && shown.body == expected) || after > std::chrono::minutes(1)) {
        return after;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };

  // The first publish: before it, the tree held no Packages.
  auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(publish(), 200);
  EXPECT_EQ(send({.url = packages_url}, "").status, 404);
  EXPECT_GE(shownAfter(sent, ""), kLag);

  // The second publish, with a package: the empty Packages is shown for the lag, the pool
  // already holds the package.
  const std::string form =
      "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"tool_1.0_amd64.deb\"\r\n\r\na build\r\n--b0undary--\r\n";
  ASSERT_EQ(send({"POST",
                  standin.url("/api/files/tool-1.0"),
                  {"Content-Type: multipart/form-data; boundary=b0undary"},
                  form},
                 standin.caFile())
                .status,
            200);
  ASSERT_EQ(send({"POST", standin.url("/api/repos/main/file/tool-1.0")}, standin.caFile()).status,
            200);
  sent = std::chrono::steady_clock::now();
  ASSERT_EQ(publish(), 200);
  const std::string written =
      fileBytes(standin.dir() / "public/debian/dists/stable/main/binary-amd64/Packages");
  ASSERT_TRUE(written.starts_with("Package: tool\n")) << written;
  const DirectAnswer lagging = send({.url = packages_url}, "");
  EXPECT_EQ(lagging.status, 200);
  EXPECT_EQ(lagging.body, "");
  EXPECT_EQ(
      send({.url = standin.publicUrl("/debian/pool/main/t/tool/tool_1.0_amd64.deb")}, "").body,
      "a build");
  EXPECT_GE(shownAfter(sent, written), kLag);
  EXPECT_EQ(treeFaults(standin.dir()), std::vector<std::string>{});
}

TEST(PublicTree, NamesWhereItIsAndTheKeyThatSignsIt) {
  const struct {
    std::vector<std::string> args;
    std::string folder;
  } cases[] = {
      {{}, "debian"},
      {{"--storage", "local", "--folder", "a/b"}, "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    StandinProcess standin(c.args);
    const std::vector<std::string> expected = {
        "listening on https://localhost:" + std::to_string(standin.port()),
        "CA certificate: " + standin.caFile(),
        "public tree on http://127.0.0.1:" + std::to_string(standin.publicPort()) + "/" + c.folder,
        "signing key: " + (standin.dir() / "signing-key.asc").string()};
    EXPECT_EQ(standin.startLines(), expected);
    EXPECT_TRUE(fileBytes(standin.dir() / "signing-key.asc")
                    .starts_with("-----BEGIN PGP PUBLIC KEY BLOCK-----\n"));
    // Binary OpenPGP: a public-key packet first (tag 6, old or new format).
    const std::string binary = fileBytes(standin.dir() / "signing-key.gpg");
    ASSERT_FALSE(binary.empty());
    EXPECT_TRUE(binary[0] == '\x99' || binary[0] == '\x98' || binary[0] == '\xc6')
        << static_cast<int>(static_cast<unsigned char>(binary[0]));
  }
}

TEST(PublicTree, StopsAtStartWhenItCannotMakeItsKey) {
  const TempDir temp;
  // A PATH without gpg.
  fs::create_directories(temp.path() / "bin");
  const ProcessResult result =
      e2e::runProcess({standinBinary(), "--dir", (temp.path() / "server").string()}, temp.path(),
                      {{"PATH", (temp.path() / "bin").string()}});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "deb-publish-standin: cannot make a signing key: cannot run gpg (is it installed?)\n");
}

}  // namespace
}  // namespace standin_test
