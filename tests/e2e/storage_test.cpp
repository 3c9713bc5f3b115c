// PLUGIN_STORAGE and PLUGIN_REPLACE: the publication on any storage the server names, and the
// re-run of a pipeline that rebuilt a package of the same version.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>

#include "e2e/expected_run.h"
#include "e2e/standin_fixture.h"

namespace e2e {
namespace {

using Json = nlohmann::json;
using testsupport::Reply;

// A stand-in whose publication is on the storage and under the prefix that the settings
// PLUGIN_STORAGE and PLUGIN_FOLDER of a case name.
struct StorageCase {
  const char* name;
  const char* storage;
  const char* folder;
  const char* publication;  // as its publish path names it
};

void PrintTo(const StorageCase& c, std::ostream* out) {
  *out << '"' << c.storage << "\" / \"" << c.folder << '"';
}

class Storage : public StandinTest, public ::testing::WithParamInterface<StorageCase> {
 protected:
  Storage() : StandinTest({.folder = GetParam().folder, .storage = GetParam().storage}) {}
};

TEST_P(Storage, PublishesToThePublicationThatPluginStorageNames) {
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), lines::run({.publication = GetParam().publication}));
}

// The stand-in's own listing, which shows the publication's storage and prefix as a real server
// does.
TEST_P(Storage, TheDryRunFindsThePublicationInTheServersListing) {
  const ProcessResult result = publish({{"PLUGIN_DRY_RUN", "true"}});
  EXPECT_EQ(result.out, dryRunPlan({.server = url(""), .publication = GetParam().publication}));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), lines::dryRunReads());
}

INSTANTIATE_TEST_SUITE_P(
    , Storage,
    ::testing::Values(
        StorageCase{"S3OfTheRepository", "", "debian", "s3:main:debian/stable"},
        StorageCase{"S3OfTheRepositoryWithAnUnderscore", "", "a_b", "s3:main:a_b/stable"},
        StorageCase{"Local", "local", "debian", "debian/stable"},
        StorageCase{"LocalWithoutPrefix", "local", "", ":./stable"},
        StorageCase{"LocalUnderTwoLevels", "local", "a/b_c", "a_b__c/stable"},
        StorageCase{"Filesystem", "filesystem:site", "a/b", "filesystem:site:a_b/stable"},
        StorageCase{"OtherS3WithoutPrefix", "s3:bucket", "", "s3:bucket:./stable"},
        StorageCase{"Swift", "swift:box", "x", "swift:box:x/stable"}),
    [](const ::testing::TestParamInfo<StorageCase>& param) {
      return std::string(param.param.name);
    });

// A publication as the server lists it, publishing the repository "main".
Json listed(const std::string& storage, const std::string& prefix) {
  return {{"Storage", storage},
          {"Prefix", prefix},
          {"Distribution", "stable"},
          {"SourceKind", "local"},
          {"Sources", Json::array({{{"Component", "main"}, {"Name", "main"}}})}};
}

using ListedStorage = StandinTest;

// A server that lists several publications, of the same prefix on other storages among them.
TEST_F(ListedStorage, TheDryRunFindsThePublicationByItsListedStorageAndPrefix) {
  struct Case {
    const char* storage;
    const char* folder;
    // The plan's last line, or the whole error with "{BASE}" for the server's URL.
    std::string out;
  };
  const Json listing = Json::array(
      {listed("s3:main", "debian"), listed("", "debian"), listed("filesystem:site", "a/b")});
  const Case cases[] = {
      {"local", "debian", "  publication debian/stable\n"},
      {"filesystem:site", "a/b", "  publication filesystem:site:a_b/stable\n"},
      {"", "debian", "  publication s3:main:debian/stable\n"},
      {"local", "",
       "Get \"{BASE}/api/publish\": no publication :./stable on the server; it has "
       "s3:main:debian/stable, debian/stable, filesystem:site:a_b/stable"},
      {"filesystem:site", "a_b",
       "Get \"{BASE}/api/publish\": no publication filesystem:site:a__b/stable on the server; it "
       "has s3:main:debian/stable, debian/stable, filesystem:site:a_b/stable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.storage) + " / " + c.folder);
    reply(Replies().on(lines::publications(), {jsonReply(200, listing)}));
    const std::size_t before = requestLines().size();
    const ProcessResult result = publish(
        {{"PLUGIN_STORAGE", c.storage}, {"PLUGIN_FOLDER", c.folder}, {"PLUGIN_DRY_RUN", "true"}});
    std::string out = c.out;
    if (const std::size_t at = out.find("{BASE}"); at != std::string::npos) {
      out.replace(at, 6, url(""));
    }
    // A run that finds no publication stops at the listing.
    if (out.starts_with("  publication")) {
      EXPECT_TRUE(result.out.ends_with(out)) << result.out;
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(requestLines(before), lines::dryRunReads());
    } else {
      EXPECT_EQ(result.out, out);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(requestLines(before), lines::targetReads());
    }
  }
}

// The re-run of a pipeline: the stand-in holds an earlier build of hello_1.0-1_amd64 (a file that
// is no Debian archive, which it names after the file), which a run published, and the working
// directory holds the real package, a build of the same version with other bytes.
class Rerun : public StandinTest {
 protected:
  explicit Rerun(standin::Options options = {}) : StandinTest(std::move(options)) {
    PublishRun earlier;
    writeFile(earlier.dir() / "hello_1.0-1_amd64.deb", "an earlier build\n");
    const ProcessResult result = earlier.publish(env());
    if (result.exit_status != 0) throw std::runtime_error("the earlier build: " + result.out);
  }
  static constexpr std::size_t kEarlier = 3;  // the requests of the earlier build's run
};

TEST_F(Rerun, ARebuiltPackageOfTheSameVersionSaysWhatToDo) {
  std::vector<std::string> sent;
  for (const char* verify : {"", "true"}) {
    SCOPED_TRACE(std::string("PLUGIN_VERIFY=") + verify);
    const ProcessResult result = publish({{"PLUGIN_VERIFY", verify}});
    EXPECT_EQ(result.out, "Post \"" + url("/api/repos/main/file/hello-1.0-1") +
                              "\": the repository already holds hello_1.0-1_amd64 with other "
                              "content: raise the version, or set PLUGIN_REPLACE=true to "
                              "replace it");
    EXPECT_EQ(result.exit_status, 1);
    // The check reads first, and removes the upload directory that the refused add left.
    if (*verify != '\0') {
      const std::vector<std::string> reads = lines::targetReads();
      sent.insert(sent.end(), reads.begin(), reads.end());
    }
    sent.insert(sent.end(), {lines::upload(), lines::add()});
    if (*verify != '\0') sent.push_back(lines::removeUpload());
    EXPECT_EQ(requestLines(kEarlier), sent);
  }
}

TEST_F(Rerun, ReplaceAsksTheAddToReplaceAndThePublishToOverwrite) {
  const ProcessResult result = publish({{"PLUGIN_REPLACE", "true"}, {"PLUGIN_GPG_PASSWORD", "pw"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(
      requestLines(kEarlier),
      (std::vector<std::string>{lines::upload(), lines::add({.replace = true}), lines::publish()}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), kEarlier + 3);
  EXPECT_EQ(requests.back().body,
            R"({"Architectures":["amd64"],"ForceOverwrite":true,"Passphrase":"pw",)"
            R"("Signing":{"Batch":true,"Passphrase":"pw"},"SourceKind":"local"})");
  EXPECT_EQ(requests.back().header("Content-Length"), "131");
}

// The re-run after one that replaced the package in the repository and whose publish failed
// (its sixth request): the repository holds the real package, the publication's pool the
// earlier build's file.
class PoolConflict : public Rerun {
 protected:
  PoolConflict() : Rerun({.fail = {{6, 500}}}) {
    const ProcessResult replaced = publish({{"PLUGIN_REPLACE", "true"}});
    EXPECT_EQ(replaced.exit_status, 1) << replaced.out;
    EXPECT_EQ(requestLines(kEarlier),
              (std::vector<std::string>{lines::upload(), lines::add({.replace = true}),
                                        lines::publish()}));
    before_ = requestLines().size();
  }
  std::size_t before_ = 0;
};

// What the program says of the pool's file hello_1.0-1_amd64.deb, of the publish at `url`.
std::string poolConflictOf(const std::string& url) {
  return "Put \"" + url +
         "\": the publication's pool holds another file named hello_1.0-1_amd64.deb (a package "
         "of the same version was replaced): publish once with PLUGIN_REPLACE=true";
}

TEST_F(PoolConflict, APublishThatMeetsAReplacedPackagesOldFileSaysWhatToDo) {
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, poolConflictOf(url("/api/publish/s3:main:debian/stable")));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(before_), lines::run());
}

// No repeat of the same publish passes: a run that checks ends with the text at once, having
// removed its upload directory as every failed run that checks does.
TEST_F(PoolConflict, ARunThatChecksDoesNotRepeatAPublishThatMeetsAReplacedPackagesOldFile) {
  const ProcessResult result = publish({{"PLUGIN_VERIFY", "true"}});
  EXPECT_EQ(result.out, poolConflictOf(url("/api/publish/s3:main:debian/stable")));
  EXPECT_EQ(result.exit_status, 1);
  std::vector<std::string> sent = lines::targetReads();
  sent.insert(sent.end(), {lines::upload(), lines::add(), lines::publish(), lines::removeUpload()});
  EXPECT_EQ(requestLines(before_), sent);
}

// The server's text names the pool's file as it is.
TEST_F(PoolConflict, APoolFileOfANameThatIsNotPlainIsShownQuoted) {
  reply(Replies().on(lines::publish(),
                     {Reply{.status = 500,
                            .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
                            .body = Json{{"error",
                                          "unable to update: error putting file to "
                                          "pool/a\u200bb_1_all.deb: file already exists and is "
                                          "different"}}
                                        .dump()}}));
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, "Put \"" + url("/api/publish/s3:main:debian/stable") +
                            "\": the publication's pool holds another file named "
                            "\"a\\u200bb_1_all.deb\" (a package of the same version was "
                            "replaced): publish once with PLUGIN_REPLACE=true");
  EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
}  // namespace e2e
