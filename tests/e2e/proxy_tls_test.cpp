// Proxies, trusted roots and the TLS connection to the server.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "e2e/run_fixture.h"
#include "https_server/connect_proxy.h"
#include "https_server/pki.h"

namespace e2e {
namespace {

using testsupport::Cert;
using testsupport::ConnectProxy;
using testsupport::Protocol;
using testsupport::TestServer;

struct ProxyCase {
  const char* variable;
  std::string scheme;  // written before the proxy's address
};

TEST(Proxy, TunnelsEveryRequestThroughTheConfiguredProxy) {
  const ProxyCase cases[] = {
      {"HTTPS_PROXY", ""},
      {"https_proxy", "http://"},
      {"HTTPS_PROXY", "socks5://"},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.variable + (" " + c.scheme));
    TestServer server;
    ConnectProxy proxy(server.port());
    PublishRun run;
    run.addPackage();
    const std::string authority = "repo.test:" + std::to_string(server.port());
    const ProcessResult result =
        run.publish({{"PLUGIN_APT_URL", "https://" + authority},
                     {c.variable, c.scheme + "127.0.0.1:" + std::to_string(proxy.port())}});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(proxy.targets(), std::vector<std::string>{authority});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) EXPECT_EQ(request.authority, authority);
  }
}

// A test server reached through a proxy that tunnels every connection to it.
class ProxyTest : public PublishTest {
 protected:
  // A run against `host` on the test server's port, with HTTPS_PROXY naming the proxy.
  ProcessResult publishVia(const std::string& host, Env extra = {}) const {
    extra.emplace("PLUGIN_APT_URL", "https://" + authority(host));
    extra.emplace("HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy_.port()));
    return run_.publish(extra);
  }
  std::string authority(const std::string& host) const {
    return host + ":" + std::to_string(server_.port());
  }

  ConnectProxy proxy_{server_.port()};
};

TEST_F(ProxyTest, PrefersTheUpperCaseVariable) {
  EXPECT_EQ(publishVia("repo.test", {{"https_proxy", "127.0.0.1:1"}}).out, "");
  EXPECT_EQ(proxy_.targets(), std::vector<std::string>{authority("repo.test")});
}

TEST_F(ProxyTest, NeverProxiesLoopback) {
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(publishVia(host).out, "");
  }
  EXPECT_TRUE(proxy_.targets().empty());
  EXPECT_EQ(server_.requests().size(), 6u);
}

TEST_F(ProxyTest, KeepsTheProxyForHostsThatNoProxyDoesNotName) {
  // A bypassed .test name would be resolved here, which no test does; which names bypass the
  // proxy is covered by the unit tests of the proxy rules.
  EXPECT_EQ(publishVia("other.test", {{"NO_PROXY", "example.org, .repo.test"}}).out, "");
  EXPECT_EQ(proxy_.targets(), std::vector<std::string>{authority("other.test")});
}

TEST_F(ProxyTest, RefusesCookiesForAPublicSuffix) {
  server_.setReplies(
      {testsupport::Reply{.headers = {{"Set-Cookie", "wide=1; Domain=co.uk; Path=/"},
                                      {"Set-Cookie", "own=2; Domain=repo.co.uk; Path=/"}}}});
  // Through the proxy the name is never resolved here, so a host under a real public suffix
  // can stand for the server.
  EXPECT_EQ(publishVia("repo.co.uk").out, "");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].header("Cookie"), "own=2");
  EXPECT_EQ(requests[2].header("Cookie"), "own=2");
}

TEST_F(ProxyTest, KeepsACookieOfAHostThatIsAPublicSuffixToThatHost) {
  const std::string neighbour = "https://" + authority("repo.co.uk");
  server_.setReplies(
      {testsupport::Reply{.headers = {{"Set-Cookie", "dom=1; Domain=co.uk; Path=/"}}},
       testsupport::Reply{.status = 307, .headers = {{"Location", neighbour + "/moved"}}}});
  // The base host is itself a public suffix; the redirect leads to a host under it.
  EXPECT_EQ(publishVia("co.uk").out, "");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].authority, authority("co.uk"));
  EXPECT_EQ(requests[1].header("Cookie"), "dom=1");
  EXPECT_EQ(requests[2].authority, authority("repo.co.uk"));
  EXPECT_EQ(requests[2].headerCount("Cookie"), 0);
  EXPECT_EQ(requests[3].header("Cookie"), "dom=1");
}

struct ProxyTextCase {
  std::string proxy;  // HTTPS_PROXY
  std::string shown;  // the proxy as the hint names it
  std::string cause;  // libcurl's text, after the hint
};

TEST(Proxy, TextsOfABadProxyHideItsCredentialsAndStayOnOneLine) {
  const ProxyTextCase cases[] = {
      {"http://pu:SECRET@127.0.0.1:99999", R"("http://***@127.0.0.1:99999")",
       "Unsupported proxy syntax in 'http://***:***@127.0.0.1:99999'"},
      {"http://pu:SECRET@[::1", R"("http://***@[::1")",
       "Unsupported proxy syntax in 'http://***:***@[::1'"},
      {"http://pu:SECRET@:8080", R"("http://***@:8080")",
       "Unsupported proxy syntax in 'http://***:***@:8080'"},
      {"http://p%75:SE%43RET@127.0.0.1:99999", R"("http://***@127.0.0.1:99999")",
       "Unsupported proxy syntax in 'http://***:***@127.0.0.1:99999'"},
      {"http://127.0.0.1:5\n", R"("http://127.0.0.1:5\n")",
       R"("Unsupported proxy syntax in 'http://127.0.0.1:5\n'")"},
  };
  for (const ProxyTextCase& c : cases) {
    SCOPED_TRACE(c.proxy);
    PublishRun run;
    run.addPackage();
    const ProcessResult result = run.publish({{"PLUGIN_APT_URL", "https://repo.example.test"},
                                              {"HTTPS_PROXY", c.proxy},
                                              {"PLUGIN_DEBUG", "true"}});
    EXPECT_EQ(result.out,
              "Post \"https://repo.example.test/api/files/hello-1.0-1\": cannot reach "
              "the server through the proxy of HTTPS_PROXY " +
                  c.shown + " (a host of NO_PROXY is reached directly): " + c.cause);
    EXPECT_EQ(result.exit_status, 1);
    for (const char* secret : {"SECRET", "SE%43RET"}) {
      EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
    }
  }
}

struct CertCase {
  Cert cert;
  const char* cause;
};

TEST(Proxy, NamesTheProxyOfHttpsProxyWhenItCannotBeReached) {
  PublishRun run;
  run.addPackage();
  const ProcessResult result = run.publish({{"PLUGIN_APT_URL", "https://repo.example.test"},
                                            {"HTTPS_PROXY", "http://pu:SECRET@127.0.0.1:1"}});
  EXPECT_EQ(result.out,
            "Post \"https://repo.example.test/api/files/hello-1.0-1\": cannot reach the server "
            "through the proxy of HTTPS_PROXY \"http://***@127.0.0.1:1\" (a host of NO_PROXY is "
            "reached directly): Failed to connect to 127.0.0.1 port 1: Couldn't connect to server");
  EXPECT_EQ(result.exit_status, 1);
}

TEST(Tls, RefusesCertificatesThatDoNotProveTheServer) {
  const CertCase cases[] = {
      {Cert::Untrusted,
       "the server's certificate is not trusted: set SSL_CERT_FILE to its CA certificate: SSL "
       "certificate problem: unable to get local issuer certificate"},
      {Cert::Mismatched,
       "SSL: no alternative certificate subject name matches target host name 'localhost'"},
  };
  for (const CertCase& c : cases) {
    SCOPED_TRACE(c.cause);
    TestServer server({.cert = c.cert});
    PublishRun run;
    run.addPackage();
    const ProcessResult result = run.publish(serverEnv(server));
    EXPECT_EQ(result.out, "Post \"https://localhost:" + std::to_string(server.port()) +
                              "/api/files/hello-1.0-1\": " + c.cause);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(server.requests().empty());
  }
}

// A directory of trusted roots in OpenSSL's hashed layout, holding the test CA alone.
class CaDir {
 public:
  CaDir() {
    const std::string& ca_file = testsupport::Pki::instance().ca_file;
    std::FILE* file = std::fopen(ca_file.c_str(), "r");
    if (file == nullptr) return;
    X509* ca = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (ca == nullptr) return;
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca));
    X509_free(ca);
    std::filesystem::copy_file(ca_file, dir_.path() / name);
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
  }
  std::string path() const { return dir_.path().string(); }

 private:
  TempDir dir_;
};

TEST(Tls, TrustsTheRootsThatTheEnvironmentNames) {
  TestServer server;
  PublishRun run;
  run.addPackage();
  // The test CA is in no system location.
  const ProcessResult system_roots = run.publish(serverEnv(server, {{"SSL_CERT_FILE", ""}}));
  EXPECT_EQ(system_roots.out, "Post \"https://localhost:" + std::to_string(server.port()) +
                                  "/api/files/hello-1.0-1\": the server's certificate is not "
                                  "trusted: set SSL_CERT_FILE to its CA certificate: SSL "
                                  "certificate problem: unable to get local issuer certificate");
  EXPECT_TRUE(server.requests().empty());

  const CaDir ca_dir;
  const ProcessResult from_dir =
      run.publish(serverEnv(server, {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ca_dir.path()}}));
  EXPECT_EQ(from_dir.out, "");
  EXPECT_EQ(server.requests().size(), 3u);
}

struct RootsCase {
  const char* name;
  Env settings;       // SSL_CERT_FILE, SSL_CERT_DIR; "{DIR}" for a directory of the test's own
  std::string error;  // "" when the run succeeds; "{DIR}" as in the settings
};

std::string withDir(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{DIR}"); at != std::string::npos; at = text.find("{DIR}")) {
    text.replace(at, 5, dir);
  }
  return text;
}

TEST(Tls, RefusesTrustedRootsThatAreNoRegularFileOfBoundedSize) {
  const TempDir temp;
  const std::string dir = temp.path().string();
  const std::string& ca_file = testsupport::Pki::instance().ca_file;
  ASSERT_EQ(mkfifo((temp.path() / "ca.fifo").c_str(), 0600), 0);
  // Sparse: 16 MiB and one byte of nothing.
  writeFile(temp.path() / "big.pem", "");
  std::filesystem::resize_file(temp.path() / "big.pem", (16u << 20) + 1);
  const CaDir fifo_dir;
  const std::string hashed =
      std::filesystem::begin(std::filesystem::directory_iterator(fifo_dir.path()))
          ->path()
          .filename()
          .string();
  std::filesystem::create_directory(temp.path() / "fifos");
  ASSERT_EQ(mkfifo((temp.path() / "fifos" / hashed).c_str(), 0600), 0);
  // A directory of links to the roots, and of other entries that the lookup never opens.
  std::filesystem::create_directory(temp.path() / "links");
  std::filesystem::create_symlink(ca_file, temp.path() / "links" / hashed);
  ASSERT_EQ(mkfifo((temp.path() / "links" / "README.fifo").c_str(), 0600), 0);
  std::filesystem::permissions(
      temp.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::add);
  std::filesystem::permissions(
      temp.path() / "links",
      std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::add);
  const RootsCase cases[] = {
      {"a FIFO",
       {{"SSL_CERT_FILE", "{DIR}/ca.fifo"}},
       R"(SSL_CERT_FILE "{DIR}/ca.fifo" is not a regular file)"},
      // Standard input is /dev/null here; a pipe is a FIFO, as above.
      {"standard input",
       {{"SSL_CERT_FILE", "/dev/stdin"}},
       R"(SSL_CERT_FILE "/dev/stdin" is not a regular file)"},
      {"a device",
       {{"SSL_CERT_FILE", "/dev/zero"}},
       R"(SSL_CERT_FILE "/dev/zero" is not a regular file)"},
      {"a directory",
       {{"SSL_CERT_FILE", "{DIR}"}},
       R"(SSL_CERT_FILE "{DIR}" is not a regular file)"},
      {"a file over 16 MiB",
       {{"SSL_CERT_FILE", "{DIR}/big.pem"}},
       R"(SSL_CERT_FILE "{DIR}/big.pem" is larger than 16 MiB)"},
      {"a directory that is a FIFO",
       {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", "{DIR}/ca.fifo"}},
       R"(SSL_CERT_DIR "{DIR}/ca.fifo" is not a directory)"},
      {"a directory holding a FIFO named like a root",
       {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", "{DIR}/fifos"}},
       "SSL_CERT_DIR entry \"{DIR}/fifos/" + hashed + "\" is not a regular file"},
      // Checked before any request, as the TLS library would find no roots there.
      {"a file that does not exist",
       {{"SSL_CERT_FILE", "{DIR}/missing.pem"}},
       R"(SSL_CERT_FILE "{DIR}/missing.pem": no such file or directory)"},
      {"a directory that does not exist",
       {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", "{DIR}/missing"}},
       R"(SSL_CERT_DIR "{DIR}/missing": no such file or directory)"},
      {"a directory of links to the roots",
       {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", "{DIR}/links"}},
       ""},
  };
  for (const RootsCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    PublishRun run;
    run.addPackage();
    Env settings;
    for (const auto& [name, value] : c.settings) settings.emplace(name, withDir(value, dir));
    const ProcessResult result = run.publish(serverEnv(server, settings));
    EXPECT_EQ(result.out, withDir(c.error, dir));
    EXPECT_EQ(result.exit_status, c.error.empty() ? 0 : 1);
    EXPECT_EQ(server.requests().size(), c.error.empty() ? 3u : 0u);
  }
}

TEST(Tls, UsesTheProtocolTheServerChooses) {
  for (const auto& [protocol, expected] :
       {std::pair{Protocol::Both, "HTTP/2"}, std::pair{Protocol::Http1, "HTTP/1.1"}}) {
    SCOPED_TRACE(expected);
    TestServer server({.protocol = protocol});
    PublishRun run;
    run.addPackage();
    ASSERT_EQ(run.publish(serverEnv(server)).out, "");
    for (const auto& request : server.requests()) EXPECT_EQ(request.protocol, expected);
  }
}

TEST(Tls, ReachesAServerOnIpv6Loopback) {
  TestServer server({.ipv6 = true});
  PublishRun run;
  run.addPackage();
  const std::string authority = "[::1]:" + std::to_string(server.port());
  ASSERT_EQ(run.publish({{"PLUGIN_APT_URL", "https://" + authority + "/"}}).out, "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].authority, authority);
}

}  // namespace
}  // namespace e2e
