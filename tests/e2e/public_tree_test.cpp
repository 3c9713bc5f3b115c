// PLUGIN_PUBLIC_URL: the check of the published tree by apt after the publish, its waits while
// the tree lags, the repair of a tree whose chain broke, and the dry run's look at it. The
// stand-in answers every request of the repository's; its own tree serves where the stand-in can
// show what a test is about, and a tree server of the test's own where the test needs a tree of
// a layout or a fault of its choosing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "e2e/expected_run.h"
#include "e2e/public_tree_fixture.h"
#include "e2e/standin_fixture.h"
#include "env_of.h"
#include "https_server/connect_proxy.h"
#include "https_server/pki.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using testsupport::RecordedRequest;
using testsupport::Reply;

// What a run with PLUGIN_VERIFY sends when nothing fails: the whole run, and its check's second
// look.
std::vector<std::string> checkedRun() { return lines::run({.verify = true}); }

// What a run sends whose tree apt refuses: the checked run, then the removal of its upload
// directory, and no repair.
std::vector<std::string> refusedRun() {
  std::vector<std::string> sent = checkedRun();
  sent.push_back(lines::removeUpload());
  return sent;
}

class PublicTreeTest : public StandinTest {
 protected:
  explicit PublicTreeTest(standin::Options options = {}) : StandinTest(std::move(options)) {}

  // The settings of a run that checks the tree at `tree_url` with the key `key`.
  static Env treeEnv(const std::string& tree_url, Env extra, const std::string& key) {
    extra.emplace("PLUGIN_VERIFY", "true");
    extra.emplace("PLUGIN_PUBLIC_URL", tree_url);
    extra.emplace("PLUGIN_SIGNING_KEY", key);
    return extra;
  }
  // Of the tree of `tree`, signed by `key`.
  static Env treeEnv(const TreeServer& tree, Env extra = {},
                     const std::string& key = TestSigningKey::first().armoured()) {
    return treeEnv(tree.url(), std::move(extra), key);
  }
  // Of the stand-in's own tree, signed by its key.
  Env standinTreeEnv(Env extra = {}) const {
    return treeEnv(standinTree(), std::move(extra), server_.armouredKey().string());
  }
  std::string standinTree() const {
    return "http://127.0.0.1:" + std::to_string(server_.publicPort()) + "/debian";
  }

  // Runs in this process, where every wait is recorded and moves a clock of the test's own on
  // by its length; the random source gives 0, 1000, 2000 and so on.
  debpublish::Error runHere(Env extra) {
    Env settings = env(std::move(extra));
    settings.emplace("SSL_CERT_FILE", testsupport::Pki::instance().ca_file);
    debpublish::RunOptions options;
    options.repair_clock.random = [this] {
      return static_cast<std::uint32_t>(1000 * waits_.size());
    };
    options.repair_clock.wait = [this](milliseconds wait) {
      waits_.push_back(wait);
      clock_ += wait;
    };
    options.repair_clock.now = [this] { return std::chrono::steady_clock::time_point() + clock_; };
    options.log = [this](std::string_view line) { logged_.emplace_back(line); };
    options.dir = run_.dir();
    return debpublish::run(envOf(settings), options).error;
  }

  // The requests of `server` as "METHOD TARGET".
  static std::vector<std::string> linesOf(const testsupport::TestServer& server) {
    std::vector<std::string> lines;
    for (const RecordedRequest& request : server.requests()) {
      lines.push_back(lineOf(request));
    }
    return lines;
  }

  // The publishes that the stand-in received from its `from`-th request on.
  std::size_t publishes(std::size_t from = 0) const {
    const std::vector<std::string> sent = requestLines(from);
    return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), lines::publish()));
  }

  std::vector<milliseconds> waits_;
  milliseconds clock_{0};
  std::vector<std::string> logged_;  // the lines of the run's log
};

TEST_F(PublicTreeTest, ASoundTreeThatListsThePackagePasses) {
  struct Case {
    const char* name;
    TreeLayout layout;
    std::vector<std::string> tree_requests;
  };
  const std::string pool = "GET /debian/pool/main/h/hello/hello_1.0-1_amd64.deb";
  const Case cases[] = {
      {"InRelease and a plain index",
       {},
       {"GET /debian/dists/stable/InRelease", "GET /debian/dists/stable/main/binary-amd64/Packages",
        pool}},
      {"a gzip index",
       {.index = TreeLayout::Index::Gzip},
       {"GET /debian/dists/stable/InRelease",
        "GET /debian/dists/stable/main/binary-amd64/Packages.gz", pool}},
      {"an xz index",
       {.index = TreeLayout::Index::Xz},
       {"GET /debian/dists/stable/InRelease",
        "GET /debian/dists/stable/main/binary-amd64/Packages.xz", pool}},
      {"Release and Release.gpg, a far Valid-Until",
       {.in_release = false, .valid_until = "Sat, 01 Jan 2100 00:00:00 UTC"},
       {"GET /debian/dists/stable/InRelease", "GET /debian/dists/stable/Release",
        "GET /debian/dists/stable/Release.gpg",
        "GET /debian/dists/stable/main/binary-amd64/Packages", pool}},
      {"other packages around it",
       {.stanzas = {"Package: other\nVersion: 1.0-1\nArchitecture: amd64\nSize: 1\nSHA256: ab\n",
                    packageStanza(),
                    "Package: hello\nVersion: 2.0-1\nArchitecture: amd64\nSize: 1\nSHA256: ab\n"}},
       {"GET /debian/dists/stable/InRelease", "GET /debian/dists/stable/main/binary-amd64/Packages",
        pool}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeServer tree({treeFiles(c.layout)});
    const std::size_t before = requestLines().size();
    // apt's directory goes once the check is done.
    const TempDir tmp;
    const ProcessResult result = publish(treeEnv(tree, {{"TMPDIR", tmp.path().string()}}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(requestLines(before), checkedRun());
    EXPECT_EQ(linesOf(tree.server()), c.tree_requests);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }
}

TEST_F(PublicTreeTest, AptReadsTheTreeOverHttp1) {
  TreeServer tree({treeFiles({.index = TreeLayout::Index::Gzip})});
  EXPECT_EQ(runHere(treeEnv(tree)), "");
  const std::vector<RecordedRequest> requests = tree.server().requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const RecordedRequest& request : requests) EXPECT_EQ(request.protocol, "HTTP/1.1");
}

TEST_F(PublicTreeTest, FindsAnArchitectureIndependentPackageInTheMachinesArchitecture) {
  std::filesystem::remove(run_.dir() / "hello_1.0-1_amd64.deb");
  // No real package: the stand-in names it after its file, as the run does.
  const std::string bytes = "an architecture-independent build";
  writeFile(run_.dir() / "hello_1.0-1_all.deb", bytes);
  const std::vector<std::string> stanza = {
      packageStanza(sha256Hex(bytes), std::to_string(bytes.size()), "all")};
  {
    TreeServer tree({treeFiles(
        {.stanzas = stanza, .other_architectures = {{"i386", stanza}}, .pool_file = bytes})});
    EXPECT_EQ(runHere(treeEnv(tree)), "");
    EXPECT_EQ(linesOf(tree.server()),
              (std::vector<std::string>{"GET /debian/dists/stable/InRelease",
                                        "GET /debian/dists/stable/main/binary-amd64/Packages",
                                        "GET /debian/pool/main/h/hello/hello_1.0-1_amd64.deb"}));
    EXPECT_EQ(requestLines().back(), lines::check("hello_1.0-1_all"));
  }
  {
    // Listed for another architecture alone.
    TreeServer tree({treeFiles(
        {.stanzas = {}, .other_architectures = {{"i386", stanza}}, .pool_file = bytes})});
    EXPECT_EQ(runHere(treeEnv(tree, {{"PLUGIN_PUBLIC_WAIT", "90s"}})),
              "public tree at " + tree.url() + ": hello 1.0-1 all not listed after 1 min 30 s");
  }
}

// A server that takes only the credentials "user" and "secret".
class PublicTreeBehindCredentialsTest : public PublicTreeTest {
 protected:
  PublicTreeBehindCredentialsTest() : PublicTreeTest({.user = "user", .password = "secret"}) {}
};

TEST_F(PublicTreeBehindCredentialsTest, NoCredentialAndNoCookieOfTheServerReachesThePublicTree) {
  // Each of the server's replies sets a cookie, as one behind a load balancer does.
  server_.setOverride(
      [](const RecordedRequest&, const standin::Server::Real& real) -> std::optional<Reply> {
        Reply reply = real();
        reply.headers.push_back({"Set-Cookie", "session=api-cookie; Path=/; Secure"});
        return reply;
      });
  TreeServer tree({treeFiles()});
  // The tree's URL leads to another server first, which sends each request on to the tree.
  testsupport::TestServer front;
  front.setScript([&tree](const RecordedRequest& request, int) {
    return Reply{.status = 302,
                 .headers = {{"Location", tree.url() + request.target.substr(7)},
                             {"Set-Cookie", "front=1; Path=/"}}};
  });
  Env env = treeEnv(tree, {{"PLUGIN_APT_USERNAME", "user"}, {"PLUGIN_APT_PASSWORD", "secret"}});
  env["PLUGIN_PUBLIC_URL"] = "https://localhost:" + std::to_string(front.port()) + "/debian";
  const ProcessResult result = publish(env);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(front.requests().empty());
  // The server's own requests carry both.
  const std::vector<RecordedRequest> api = server_.requests();
  ASSERT_EQ(requestLines(), checkedRun());
  EXPECT_EQ(api.back().header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_EQ(api.back().header("Cookie"), "session=api-cookie");
  std::vector<RecordedRequest> public_requests = tree.server().requests();
  ASSERT_EQ(public_requests.size(), 3u);
  for (const RecordedRequest& request : front.requests()) public_requests.push_back(request);
  for (const RecordedRequest& request : public_requests) {
    SCOPED_TRACE(request.target);
    EXPECT_EQ(request.headerCount("Authorization"), 0);
    EXPECT_EQ(request.headerCount("Cookie"), 0);
    for (const testsupport::Header& header : request.headers) {
      EXPECT_EQ(header.value.find("secret"), std::string::npos) << header.name;
      EXPECT_EQ(header.value.find("dXNlcjpzZWNyZXQ"), std::string::npos) << header.name;
    }
  }
}

TEST_F(PublicTreeTest, ReachesTheTreeThroughTheProxyThatItsHostTakes) {
  TreeServer tree({treeFiles()});
  // The proxy tunnels to the tree's server whatever host is named; the server is reached
  // directly.
  testsupport::ConnectProxy proxy(tree.server().port());
  const std::string host = "repo.test:" + std::to_string(tree.server().port());
  Env env = treeEnv(tree, {{"HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port())},
                           {"NO_PROXY", "localhost"}});
  env["PLUGIN_PUBLIC_URL"] = "https://" + host + "/debian";
  const ProcessResult result = publish(env);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  ASSERT_FALSE(proxy.targets().empty());
  for (const std::string& target : proxy.targets()) EXPECT_EQ(target, host);
  const std::vector<RecordedRequest> requests = tree.server().requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const RecordedRequest& request : requests) EXPECT_EQ(request.authority, host);
}

// apt's line as the run quotes it, for the tree at `url` on `port`.
std::string aptLine(const std::string& line) { return "\"" + line + "\""; }

TEST_F(PublicTreeTest, ATreeThatAptRefusesFailsAtOnceSayingWhatToCheck) {
  struct Case {
    const char* name;
    TreeLayout layout;
    const char* file;  // that apt's warning names
    const char* what_to_check;
    std::string warning;  // after the file's name
  };
  const char* const kNotOurKey =
      "the tree is not signed by the key in PLUGIN_SIGNING_KEY: check PLUGIN_SIGNING_KEY";
  const char* const kBadSignature =
      "apt refuses the tree's signature: check the server's signing key";
  const std::string kUnknownKey =
      "The following signatures couldn't be verified because the public key is not available: "
      "NO_PUBKEY " +
      TestSigningKey::second().keyId();
  const std::string kInvalid = "The following signatures were invalid: BADSIG " +
                               TestSigningKey::first().keyId() +
                               " Tree One <one@repo.example.test>";
  const Case cases[] = {
      {"InRelease of another key",
       {.key = &TestSigningKey::second()},
       "InRelease",
       kNotOurKey,
       kUnknownKey},
      {"Release.gpg of another key",
       {.in_release = false, .key = &TestSigningKey::second()},
       "Release",
       kNotOurKey,
       kUnknownKey},
      {"an InRelease changed after it was signed",
       {.tampered = true},
       "InRelease",
       kBadSignature,
       kInvalid},
      {"a Release changed after it was signed",
       {.in_release = false, .tampered = true},
       "Release",
       kBadSignature,
       kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeServer tree({treeFiles(c.layout)});
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish(treeEnv(tree));
    EXPECT_EQ(result.out,
              "public tree at " + tree.url() + ": " + c.what_to_check + "; apt: " +
                  aptLine("W: GPG error: " + tree.url() + " stable " + c.file + ": " + c.warning));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(requestLines(before), refusedRun());
  }
}

// A tree whose Valid-Until has passed.
class ExpiredPublicTreeTest : public PublicTreeTest {
 protected:
  ExpiredPublicTreeTest() : PublicTreeTest({.break_public = standin::TreeBreak::PastValidUntil}) {}
};

TEST_F(ExpiredPublicTreeTest, FailsAtOnceWithAptsLineThatNamesHowLongAgo) {
  const ProcessResult result = publish(standinTreeEnv());
  const std::string expired = "public tree at " + standinTree() + ": \"E: Release file for " +
                              standinTree() + "/dists/stable/InRelease is expired (invalid since ";
  EXPECT_EQ(result.out.substr(0, expired.size()), expired);
  EXPECT_TRUE(result.out.ends_with("). Updates for this repository will not be applied.\""))
      << result.out;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(), refusedRun());
}

TEST_F(PublicTreeTest, EachBrokenLinkOfTheChainIsNamedAndPublishedAgain) {
  const std::string& deb = packageBytes();
  const std::string plain = "Package: hello\n";
  const std::string index = treeFiles().at("dists/stable/main/binary-amd64/Packages");
  const std::string gzip_index = treeFiles({.index = TreeLayout::Index::Gzip})
                                     .at("dists/stable/main/binary-amd64/Packages.gz");
  std::string flipped = index;
  flipped[0] = 'p';
  struct Case {
    const char* name;
    TreeLayout layout;
    std::string path;  // of what apt fetched
    std::string cause;
  };
  const std::string pool = "pool/main/h/hello/hello_1.0-1_amd64.deb";
  const std::string mirror_sync = "). Mirror sync in progress? [IP: 127.0.0.1 ";
  const Case cases[] = {
      {"an index of another length",
       {.index_served = plain},
       "dists/stable/main/binary-amd64/Packages",
       "File has unexpected size (" + std::to_string(plain.size()) +
           " != " + std::to_string(index.size()) + mirror_sync},
      {"an index of another hash",
       {.index_served = flipped},
       "dists/stable/main/binary-amd64/Packages",
       "Hash Sum mismatch"},
      {"a gzip index that is none",
       {.index = TreeLayout::Index::Gzip, .index_served = "not gzip at all"},
       "dists/stable/main/binary-amd64/Packages.gz",
       "File has unexpected size (15 != " + std::to_string(gzip_index.size()) + mirror_sync},
      {"the package listed with another hash",
       {.stanzas = {packageStanza(std::string(64, 'a'))}},
       pool,
       "Hash Sum mismatch"},
      {"the package listed with another size",
       {.stanzas = {packageStanza({}, "12")}},
       pool,
       "File has unexpected size (" + std::to_string(deb.size()) + " != 12" + mirror_sync},
      {"a pool file of another size",
       {.pool_file = "short"},
       pool,
       "File has unexpected size (5 != " + std::to_string(deb.size()) + mirror_sync},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeServer tree({treeFiles(c.layout)});
    waits_.clear();
    clock_ = {};
    const std::size_t before = requestLines().size();
    const debpublish::Error error = runHere(treeEnv(tree));
    std::string cause = c.cause;
    if (cause.ends_with("127.0.0.1 ")) cause += std::to_string(tree.server().port()) + "]";
    // A broken chain is a publish lost: published again until the repair's budget is spent, with
    // the test's clock and random source in 18 rounds.
    EXPECT_EQ(error, "public tree at " + tree.url() + ": \"E: Failed to fetch " + tree.url() + "/" +
                         c.path + "  " + cause + "\" (18 attempts in 4 min 58 s)");
    EXPECT_EQ(publishes(before), 18u);
  }
}

TEST_F(PublicTreeTest, AHalfWrittenTreeIsRepairedByAnotherPublish) {
  // Release names an index that the publish had not written whole when it failed.
  const std::string index = treeFiles().at("dists/stable/main/binary-amd64/Packages");
  TreeServer tree({treeFiles({.index_served = index.substr(0, index.size() / 2)}), treeFiles()});
  // The second publish writes the whole tree.
  std::atomic<int> published = 0;
  server_.setOverride([&tree, &published](const RecordedRequest& request,
                                          const standin::Server::Real&) -> std::optional<Reply> {
    if (lineOf(request) == lines::publish() && ++published == 2) {
      tree.advance();
    }
    return std::nullopt;
  });
  EXPECT_EQ(runHere(treeEnv(tree)), "");
  EXPECT_EQ(publishes(), 2u);
}

TEST_F(PublicTreeTest, ALaggingTreePassesOnceItListsThePackage) {
  // The tree shows the publication only at the third look.
  TreeServer tree({treeFiles({.stanzas = {}}), treeFiles()}, 2);
  EXPECT_EQ(runHere(treeEnv(tree, {{"PLUGIN_DEBUG", "true"}})), "");
  // The request log tells of each wait.
  std::vector<std::string> told;
  for (const std::string& line : logged_) {
    if (line.starts_with("public tree")) told.push_back(line);
  }
  EXPECT_EQ(told, (std::vector<std::string>{
                      "public tree does not list hello 1.0-1 amd64 yet: looking again in 2.00 s",
                      "public tree does not list hello 1.0-1 amd64 yet: looking again in 3.00 s"}));
  EXPECT_EQ(requestLines(), checkedRun());
  // The second look of the server's check, then the waits before the tree's looks: from a
  // second on, with jitter.
  EXPECT_EQ(waits_, (std::vector<milliseconds>{milliseconds(3000), milliseconds(2000),
                                               milliseconds(3000)}));
}

TEST_F(PublicTreeTest, ATreeThatNeverListsThePackageFailsAfterTheWait) {
  struct Case {
    const char* wait;
    const char* shown;
  };
  for (const Case& c : {Case{"", "10 min"}, Case{"90s", "1 min 30 s"}}) {
    SCOPED_TRACE(c.shown);
    TreeServer tree({treeFiles({.stanzas = {}})});
    waits_.clear();
    clock_ = {};
    Env env = treeEnv(tree);
    if (*c.wait != '\0') env.emplace("PLUGIN_PUBLIC_WAIT", c.wait);
    EXPECT_EQ(runHere(env),
              "public tree at " + tree.url() + ": hello 1.0-1 amd64 not listed after " + c.shown);
    // The second look of the server's check, then the tree's waits up to the end.
    ASSERT_GE(waits_.size(), 2u);
    milliseconds waited{0};
    for (std::size_t i = 1; i < waits_.size(); ++i) {
      EXPECT_LE(waits_[i], milliseconds(30'000));
      waited += waits_[i];
    }
    EXPECT_EQ(waited, *c.wait == '\0' ? milliseconds(600'000) : milliseconds(90'000));
  }
}

TEST_F(PublicTreeTest, AFailedPublishIsDoneWhenTheTreeListsThePackageAlready) {
  // The publish did its work, as another pipeline's publish would have carried the package, and
  // failed all the same.
  reply(Replies().afterWork(lines::publish(), {Reply{.status = 500, .body = "busy"}}));
  EXPECT_EQ(runHere(standinTreeEnv({{"PLUGIN_DEBUG", "true"}})), "");
  EXPECT_EQ(publishes(), 1u);
  EXPECT_NE(std::find(logged_.begin(), logged_.end(),
                      "public tree lists every package already: the failed publish is not "
                      "repeated"),
            logged_.end());
}

TEST_F(PublicTreeTest, AFailedPublishIsRepeatedWhenTheRunRemovedOldVersions) {
  // The tree lists the package already, and with it the version that this run removes from the
  // repository: only a publish of this run's takes that one out of the tree.
  PublishRun seed;
  seed.addPackage();
  writeFile(seed.dir() / "hello_0.9-1_amd64.deb", "an older build");
  ASSERT_EQ(seed.publish(env({{"PLUGIN_PACKAGES", "*.deb"}})).exit_status, 0);
  const std::size_t before = requestLines().size();
  reply(Replies().on(lines::publish(), {Reply{.status = 500, .body = "busy"}}));
  EXPECT_EQ(runHere(standinTreeEnv({{"PLUGIN_KEEP", "1"}})), "");
  const std::vector<std::string> sent = requestLines(before);
  EXPECT_NE(std::find(sent.begin(), sent.end(), lines::removePackages()), sent.end());
  EXPECT_EQ(publishes(before), 2u);
}

TEST_F(PublicTreeTest, TheDryRunAsksAptWhetherTheTreeAsItIsListsThePackage) {
  struct Case {
    const char* name;
    TreeLayout layout;
    const char* listed;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {"a tree that does not list the package yet",
       {.stanzas = {}},
       "does not list hello 1.0-1 amd64 yet",
       // apt takes an empty index from Release alone.
       {"GET /debian/dists/stable/InRelease"}},
      {"a tree that lists it",
       {},
       "lists hello 1.0-1 amd64",
       {"GET /debian/dists/stable/InRelease", "GET /debian/dists/stable/main/binary-amd64/Packages",
        "GET /debian/pool/main/h/hello/hello_1.0-1_amd64.deb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeServer tree({treeFiles(c.layout)});
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish(treeEnv(tree, {{"PLUGIN_DRY_RUN", "true"}}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out,
              dryRunPlan({.server = url(""),
                          .after = {"public tree " + tree.url() +
                                    ", signed by the key in PLUGIN_SIGNING_KEY, " + c.listed}}));
    EXPECT_EQ(linesOf(tree.server()), c.requests);
    EXPECT_EQ(requestLines(before), lines::dryRunReads());
  }
  {
    TreeServer tree({treeFiles({.key = &TestSigningKey::second()})});
    const ProcessResult result = publish(treeEnv(tree, {{"PLUGIN_DRY_RUN", "true"}}));
    EXPECT_EQ(result.out, "public tree at " + tree.url() +
                              ": the tree is not signed by the key in PLUGIN_SIGNING_KEY: check "
                              "PLUGIN_SIGNING_KEY; apt: \"W: GPG error: " +
                              tree.url() +
                              " stable InRelease: The following signatures couldn't be verified "
                              "because the public key is not available: NO_PUBKEY " +
                              TestSigningKey::second().keyId() + "\"");
    EXPECT_EQ(result.exit_status, 1);
  }
  {
    // No apt-get on the PATH.
    const ProcessResult result =
        publish(standinTreeEnv({{"PLUGIN_DRY_RUN", "true"}, {"PATH", "/nonexistent"}}));
    EXPECT_EQ(result.out, "cannot run apt-get: no such file or directory");
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_EQ(publishes(), 0u);
}

TEST_F(PublicTreeTest, WithoutVerifyTheCheckRunsAndItsFailureFailsTheRunWithoutRepair) {
  TreeServer tree({treeFiles({.stanzas = {packageStanza({}, "12")}})});
  Env env = treeEnv(tree, {{"PLUGIN_PUBLIC_WAIT", "5s"}});
  env.erase("PLUGIN_VERIFY");
  const ProcessResult result = publish(env);
  EXPECT_EQ(result.out, "public tree at " + tree.url() + ": \"E: Failed to fetch " + tree.url() +
                            "/pool/main/h/hello/hello_1.0-1_amd64.deb  File has unexpected size (" +
                            std::to_string(packageBytes().size()) +
                            " != 12). Mirror sync in progress? [IP: 127.0.0.1 " +
                            std::to_string(tree.server().port()) + "]\"");
  EXPECT_EQ(result.exit_status, 1);
  // The reads of a run with a public tree, then no check and no repair.
  std::vector<std::string> sent = lines::targetReads();
  for (const std::string& line : lines::run()) sent.push_back(line);
  EXPECT_EQ(requestLines(), sent);
  // A sound tree passes.
  TreeServer sound({treeFiles()});
  env["PLUGIN_PUBLIC_URL"] = sound.url();
  EXPECT_EQ(publish(env).exit_status, 0);
  EXPECT_EQ(linesOf(sound.server()).size(), 3u);
}

TEST_F(PublicTreeTest, SettingsThatCannotCheckATreeEndTheRunBeforeAnyRequest) {
  const std::string missing = (run_.dir() / "missing.asc").string();
  const std::string not_key = (run_.dir() / "not-a-key.asc").string();
  writeFile(not_key, "no key here\n");
  const std::string private_key =
      "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlFgEZ2secretsecretsecret\n"
      "-----END PGP PRIVATE KEY BLOCK-----\n";
  const std::string private_file = (run_.dir() / "private.asc").string();
  writeFile(private_file, private_key);
  const std::string kPrivate =
      "PLUGIN_SIGNING_KEY holds a private key: set it to the public key only";
  struct Case {
    Env env;
    std::string error;
  };
  const Case cases[] = {
      {{{"PLUGIN_PUBLIC_URL", "https://apt.example.test/debian"}},
       "PLUGIN_PUBLIC_URL is set without PLUGIN_SIGNING_KEY: set PLUGIN_SIGNING_KEY to the "
       "public key that signs the publication"},
      {{{"PLUGIN_PUBLIC_URL", "ftp://apt.example.test/debian"},
        {"PLUGIN_SIGNING_KEY", TestSigningKey::first().armoured()}},
       "invalid PLUGIN_PUBLIC_URL \"ftp://apt.example.test/debian\": must be an http or https URL"},
      {{{"PLUGIN_SIGNING_KEY", missing}},
       "PLUGIN_SIGNING_KEY is \"" + missing +
           "\": cannot read it as a file: no such file or directory"},
      {{{"PLUGIN_SIGNING_KEY", not_key}},
       "PLUGIN_SIGNING_KEY is \"" + not_key + "\": the file holds no OpenPGP public key"},
      // Of a key no more than its first line.
      {{{"PLUGIN_SIGNING_KEY",
         "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQ\n-----END PGP PUBLIC KEY BLOCK-----\n"}},
       "PLUGIN_SIGNING_KEY is \"-----BEGIN PGP PUBLIC KEY BLOCK-----\": has an armoured block "
       "that is no Base64"},
      // Of a private key nothing at all, whether armoured, binary or in a file.
      {{{"PLUGIN_SIGNING_KEY", private_key}}, kPrivate},
      {{{"PLUGIN_SIGNING_KEY", std::string("\x95\x01\x0b", 3) + "secret bytes"}}, kPrivate},
      {{{"PLUGIN_SIGNING_KEY", private_file}}, kPrivate},
      {{{"PLUGIN_PUBLIC_WAIT", "10"}},
       "PLUGIN_PUBLIC_WAIT is \"10\": set it to a duration such as 90s or 10m"},
      {{{"PLUGIN_PUBLIC_WAIT", "10 m"}},
       "PLUGIN_PUBLIC_WAIT is \"10 m\": set it to a duration such as 90s or 10m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const ProcessResult result = publish(c.env);
    EXPECT_EQ(result.out, c.error);
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_EQ(server_.requests().size(), 0u);
}

}  // namespace
}  // namespace e2e
