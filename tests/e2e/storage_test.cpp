// PLUGIN_STORAGE and PLUGIN_REPLACE: the publication on any storage the server names, and the
// re-run of a pipeline that rebuilt a package of the same version.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "e2e/run_fixture.h"

namespace e2e {
namespace {

using Json = nlohmann::json;
using testsupport::RecordedRequest;
using testsupport::Reply;

Reply json(const Json& body) {
  return Reply{.headers = {{"Content-Type", "application/json; charset=utf-8"}},
               .body = body.dump()};
}

// "METHOD TARGET" of each request that `server` received, in order.
std::vector<std::string> linesOf(const testsupport::TestServer& server) {
  std::vector<std::string> lines;
  for (const RecordedRequest& request : server.requests()) {
    lines.push_back(request.method + " " + request.target);
  }
  return lines;
}

const std::string kUpload = "POST /api/files/hello-1.0-1";
const std::string kAdd = "POST /api/repos/main/file/hello-1.0-1";

TEST(Storage, PublishesToThePublicationThatPluginStorageNames) {
  struct Case {
    const char* storage;
    const char* folder;
    const char* publish;
  };
  const Case cases[] = {
      {"", "debian", "PUT /api/publish/s3:main:debian/stable"},
      {"", "a_b", "PUT /api/publish/s3:main:a_b/stable"},
      {"local", "debian", "PUT /api/publish/debian/stable"},
      {"local", "", "PUT /api/publish/:./stable"},
      {"local", "a/b_c", "PUT /api/publish/a_b__c/stable"},
      {"filesystem:site", "a/b", "PUT /api/publish/filesystem:site:a_b/stable"},
      {"s3:bucket", "", "PUT /api/publish/s3:bucket:./stable"},
      {"swift:box", "x", "PUT /api/publish/swift:box:x/stable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.storage) + " / " + c.folder);
    testsupport::TestServer server;
    PublishRun run;
    run.addPackage();
    const ProcessResult result = run.publish(
        serverEnv(server, {{"PLUGIN_STORAGE", c.storage}, {"PLUGIN_FOLDER", c.folder}}));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(linesOf(server), (std::vector<std::string>{kUpload, kAdd, c.publish}));
  }
}

// A publication as the server lists it, publishing the repository "main".
Json listed(const std::string& storage, const std::string& prefix) {
  return {{"Storage", storage},
          {"Prefix", prefix},
          {"Distribution", "stable"},
          {"SourceKind", "local"},
          {"Sources", Json::array({{{"Component", "main"}, {"Name", "main"}}})}};
}

TEST(Storage, TheDryRunFindsThePublicationByItsListedStorageAndPrefix) {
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
    testsupport::TestServer server;
    server.setScript([&listing](const RecordedRequest& request, int) {
      if (request.target == "/api/repos/main") return json({{"Name", "main"}});
      return json(listing);
    });
    PublishRun run;
    run.addPackage();
    const ProcessResult result = run.publish(serverEnv(
        server,
        {{"PLUGIN_STORAGE", c.storage}, {"PLUGIN_FOLDER", c.folder}, {"PLUGIN_DRY_RUN", "true"}}));
    std::string out = c.out;
    if (const std::size_t at = out.find("{BASE}"); at != std::string::npos) {
      out.replace(at, 6, "https://localhost:" + std::to_string(server.port()));
    }
    if (out.starts_with("  publication")) {
      EXPECT_TRUE(result.out.ends_with(out)) << result.out;
      EXPECT_EQ(result.exit_status, 0);
    } else {
      EXPECT_EQ(result.out, out);
      EXPECT_EQ(result.exit_status, 1);
    }
    EXPECT_EQ(linesOf(server),
              (std::vector<std::string>{"GET /api/repos/main", "GET /api/publish"}));
  }
}

// What a server answers to the add of a package of a version that it holds with other bytes.
const Json kConflict = {
    {"FailedFiles", {"/srv/upload/hello-1.0-1/hello_1.0-1_amd64.deb"}},
    {"Report",
     {{"Warnings",
       {"Unable to add package to repo hello_1.0-1_amd64: conflict in package hello_1.0-1_amd64"}},
      {"Added", Json::array()},
      {"Removed", Json::array()}}}};

// And to the same add with forceReplace=1.
const Json kReplaced = {
    {"FailedFiles", Json::array()},
    {"Report",
     {{"Warnings", Json::array()},
      {"Added", {"hello_1.0-1_amd64 added"}},
      {"Removed", {"hello_1.0-1_amd64 removed due to conflict with package being added"}}}}};

// A publish that meets the old file of a replaced package in the publication's pool.
const Reply kPoolConflict = {
    .status = 500,
    .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
    .body = Json{{"error",
                  "unable to update: unable to process packages: error putting file to "
                  "ubuntu/pool/main/h/hello/hello_1.0-1_amd64.deb: file already exists and is "
                  "different: s3://bucket/ubuntu/pool/main/h/hello/hello_1.0-1_amd64.deb"}}
                .dump()};

class Rerun : public PublishTest {
 protected:
  // The reads of a run with PLUGIN_VERIFY=true answered as for the run's publication, and each
  // other request by `answer` for its line.
  void answer(std::function<Reply(const std::string& line)> answer) {
    server_.setScript([answer = std::move(answer)](const RecordedRequest& request, int) {
      if (std::optional<Reply> read = targetReadAnswer(request, "")) return *read;
      return answer(request.method + " " + request.target);
    });
  }
};

TEST_F(Rerun, ARebuiltPackageOfTheSameVersionSaysWhatToDo) {
  answer([](const std::string& line) { return line == kAdd ? json(kConflict) : Reply{}; });
  std::vector<std::string> lines;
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
      lines.insert(lines.end(), {"GET /api/repos/main", "GET /api/publish", kUpload, kAdd,
                                 "DELETE /api/files/hello-1.0-1"});
    } else {
      lines.insert(lines.end(), {kUpload, kAdd});
    }
    EXPECT_EQ(requestLines(), lines);
  }
}

TEST_F(Rerun, ReplaceAsksTheAddToReplaceAndThePublishToOverwrite) {
  answer([](const std::string& line) {
    return line == kAdd + "?forceReplace=1" ? json(kReplaced) : Reply{};
  });
  const ProcessResult result = publish({{"PLUGIN_REPLACE", "true"}, {"PLUGIN_GPG_PASSWORD", "pw"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{kUpload, kAdd + "?forceReplace=1",
                                                      "PUT /api/publish/s3:main:/stable"}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].body,
            R"({"Architectures":["amd64"],"ForceOverwrite":true,"Passphrase":"pw",)"
            R"("Signing":{"Batch":true,"Passphrase":"pw"},"SourceKind":"local"})");
  EXPECT_EQ(requests[2].header("Content-Length"), "131");
}

TEST_F(Rerun, APublishThatMeetsAReplacedPackagesOldFileSaysWhatToDo) {
  answer([](const std::string& line) { return line.starts_with("PUT") ? kPoolConflict : Reply{}; });
  const ProcessResult result = publish({{"PLUGIN_FOLDER", "ubuntu"}});
  EXPECT_EQ(result.out, "Put \"" + url("/api/publish/s3:main:ubuntu/stable") +
                            "\": the publication's pool holds another file named "
                            "hello_1.0-1_amd64.deb (a package of the same version was replaced): "
                            "publish once with PLUGIN_REPLACE=true");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(requestLines(),
            (std::vector<std::string>{kUpload, kAdd, "PUT /api/publish/s3:main:ubuntu/stable"}));
}

// No repeat of the same publish passes: a run that checks ends with the text at once, and removes
// nothing, since the add took the upload directory's files.
TEST_F(Rerun, ARunThatChecksDoesNotRepeatAPublishThatMeetsAReplacedPackagesOldFile) {
  const Json added = {{"FailedFiles", Json::array()},
                      {"Report",
                       {{"Warnings", Json::array()},
                        {"Added", {"hello_1.0-1_amd64 added"}},
                        {"Removed", Json::array()}}}};
  answer([&added](const std::string& line) {
    if (line == kAdd) return json(added);
    // The repository holds the package, so only the publish stands between the run and success.
    if (line.starts_with("GET /api/repos/main/packages")) {
      return json(Json::array({"Pamd64 hello 1.0-1 681ae7fa7d90f860"}));
    }
    return line.starts_with("PUT") ? kPoolConflict : Reply{};
  });
  const ProcessResult result = publish({{"PLUGIN_VERIFY", "true"}});
  EXPECT_EQ(result.out, "Put \"" + url("/api/publish/s3:main:/stable") +
                            "\": the publication's pool holds another file named "
                            "hello_1.0-1_amd64.deb (a package of the same version was replaced): "
                            "publish once with PLUGIN_REPLACE=true");
  EXPECT_EQ(result.exit_status, 1);
  const std::vector<std::string> lines = requestLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "PUT /api/publish/s3:main:/stable"), 1);
}

TEST_F(Rerun, APoolFileOfANameThatIsNotPlainIsShownQuoted) {
  Reply reply = kPoolConflict;
  reply.body = Json{{"error",
                     "unable to update: error putting file to pool/a\u200bb_1_all.deb: file "
                     "already exists and is different"}}
                   .dump();
  answer([&reply](const std::string& line) { return line.starts_with("PUT") ? reply : Reply{}; });
  const ProcessResult result = publish();
  EXPECT_EQ(result.out, "Put \"" + url("/api/publish/s3:main:/stable") +
                            "\": the publication's pool holds another file named "
                            "\"a\\u200bb_1_all.deb\" (a package of the same version was "
                            "replaced): publish once with PLUGIN_REPLACE=true");
  EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
}  // namespace e2e
