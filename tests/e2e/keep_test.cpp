// PLUGIN_KEEP: after the add, the listing of the added package's versions, the one delete of the
// old ones by Debian version order, the repeat after a reference another run removed, and the
// failures that remove nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e/run_fixture.h"

namespace e2e {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;

constexpr const char* kListPath =
    "/api/repos/main/packages?q=Name%20(hello)%2C%20%24Architecture%20(amd64)";
const std::string kUpload = "POST /api/files/hello-1.0-1";
const std::string kAdd = "POST /api/repos/main/file/hello-1.0-1";
const std::string kList = std::string("GET ") + kListPath;
const std::string kDelete = "DELETE /api/repos/main/packages";
const std::string kPublish = "PUT /api/publish/s3:main:/stable";

Reply json(std::string body, int status = 200) {
  return Reply{
      .status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

std::string listedRef(std::string_view version, std::string_view name = "hello",
                      std::string_view arch = "amd64") {
  return "P" + std::string(arch) + " " + std::string(name) + " " + std::string(version) +
         " 681ae7fa7d90f860";
}

// A repository that holds `refs`; the add names `added` (a version of hello amd64) as added and
// puts it among them. The listing answers the refs (or `listing`, when set); the delete removes
// the refs its body names, or, when one is missing, answers 404 and removes none; `taken` refs
// go when the first delete arrives, as another run's delete would take them; `delete_reply`,
// when set, answers each delete.
struct Repository {
  std::vector<std::string> refs;
  std::string added = "1.0-1";
  std::optional<std::string> listing{};
  std::vector<std::string> taken{};
  std::optional<Reply> delete_reply{};
  // At the publish, as another run would change them meanwhile.
  std::vector<std::string> gone_at_publish{};
  std::vector<std::string> added_at_publish{};
  bool delete_removes = true;  // false: the delete answers 200 and removes nothing
};

struct State {
  std::mutex mutex;
  Repository repo;
  std::vector<std::string> delete_bodies;
  std::vector<std::string> content_types;
  bool first_delete = true;
};

testsupport::Script scriptOf(const std::shared_ptr<State>& state) {
  return [state](const RecordedRequest& request, int) {
    const std::lock_guard lock(state->mutex);
    Repository& repo = state->repo;
    if (std::optional<Reply> read = targetReadAnswer(request)) return *read;
    if (request.method == "POST" && request.target.find("/file/") != std::string::npos) {
      repo.refs.push_back(listedRef(repo.added));
      return json(R"({"FailedFiles":[],"Report":{"Warnings":[],"Added":["hello_)" + repo.added +
                  R"(_amd64 added"],"Removed":[]}})");
    }
    if (request.method == "GET" && request.target == kListPath) {
      return json(repo.listing.value_or(nlohmann::json(repo.refs).dump()));
    }
    if (request.method == "GET" &&
        request.target.starts_with("/api/repos/main/packages?q=hello_")) {
      // The check of the added package after the publish.
      const bool held =
          std::find(repo.refs.begin(), repo.refs.end(), listedRef(repo.added)) != repo.refs.end();
      return json(held ? nlohmann::json::array({listedRef(repo.added)}).dump() : "[]");
    }
    if (request.method == "PUT") {
      for (const std::string& gone : repo.gone_at_publish) std::erase(repo.refs, gone);
      repo.refs.insert(repo.refs.end(), repo.added_at_publish.begin(), repo.added_at_publish.end());
      return Reply{};
    }
    if (request.method == "DELETE" && request.target == "/api/repos/main/packages") {
      state->delete_bodies.push_back(request.body);
      state->content_types.push_back(request.header("Content-Type").value_or(""));
      if (state->first_delete) {
        for (const std::string& gone : repo.taken) std::erase(repo.refs, gone);
        state->first_delete = false;
      }
      if (repo.delete_reply) return *repo.delete_reply;
      const auto named = nlohmann::json::parse(request.body)["PackageRefs"];
      for (const auto& item : named) {
        const std::string r = item.get<std::string>();
        if (std::find(repo.refs.begin(), repo.refs.end(), r) == repo.refs.end()) {
          return json(R"({"error":"packages )" + r + R"(: key not found"})", 404);
        }
      }
      if (repo.delete_removes) {
        for (const auto& item : named) std::erase(repo.refs, item.get<std::string>());
      }
      return json(R"({"Name":"main"})");
    }
    return Reply{};
  };
}

class KeepTest : public PublishTest {
 protected:
  // The request lines from the `from`-th on.
  std::vector<std::string> linesFrom(std::size_t from) const {
    const std::vector<std::string> lines = requestLines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
  }
  // The run's package file becomes hello_VERSION_amd64.deb, `version` without its epoch, as the
  // add that names `version` names it.
  void uploadVersion(const std::string& version) const {
    std::filesystem::remove(run_.dir() / "hello_1.0-1_amd64.deb");
    run_.addPackage("hello_" + version.substr(version.find(':') + 1) + "_amd64.deb");
  }
  std::shared_ptr<State> serve(Repository repo) {
    auto state = std::make_shared<State>();
    state->repo = std::move(repo);
    server_.setScript(scriptOf(state));
    return state;
  }
};

std::string bodyOf(const std::vector<std::string>& refs) {
  return nlohmann::json{{"PackageRefs", refs}}.dump();
}

// Versions in an order that no byte or number comparison gives: only a Debian comparison finds
// 1.0~rc1 < 1.0 < 1.0-1 < 1.0.1 < 1:0.5.
const std::vector<std::string> kListed = {listedRef("1.0.1"), listedRef("1.0~rc1"),
                                          listedRef("1:0.5"), listedRef("1.0"), listedRef("1.0-1")};

TEST_F(KeepTest, RemovesAllButTheNewestInOneDeleteByDebianVersion) {
  const struct {
    std::string keep;
    std::vector<std::string> removed;
  } cases[] = {
      {"1", {listedRef("1.0.1"), listedRef("1.0-1"), listedRef("1.0"), listedRef("1.0~rc1")}},
      {"2", {listedRef("1.0-1"), listedRef("1.0"), listedRef("1.0~rc1")}},
      {"4", {listedRef("1.0~rc1")}},
      {"5", {}},
  };
  uploadVersion("1:0.5");
  const std::string upload = "POST /api/files/hello-0.5";
  const std::string add = "POST /api/repos/main/file/hello-0.5";
  for (const auto& c : cases) {
    SCOPED_TRACE("PLUGIN_KEEP=" + c.keep);
    const std::size_t before = requestLines().size();
    // The add puts 1:0.5 among them.
    std::vector<std::string> held = kListed;
    std::erase(held, listedRef("1:0.5"));
    const auto state = serve({.refs = held, .added = "1:0.5"});
    const ProcessResult result = publish({{"PLUGIN_KEEP", c.keep}});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
    if (c.removed.empty()) {
      EXPECT_EQ(linesFrom(before), (std::vector<std::string>{upload, add, kList, kPublish}));
      EXPECT_TRUE(state->delete_bodies.empty());
      continue;
    }
    EXPECT_EQ(linesFrom(before), (std::vector<std::string>{upload, add, kList, kDelete, kPublish}));
    EXPECT_EQ(state->delete_bodies, std::vector<std::string>{bodyOf(c.removed)});
    EXPECT_EQ(state->content_types, std::vector<std::string>{"application/json"});
  }
}

TEST_F(KeepTest, SendsNoDeleteWhenNothingIsOld) {
  for (const std::string keep : {"5", "3", "99999999999999999999999"}) {
    SCOPED_TRACE(keep);
    const std::size_t before = requestLines().size();
    const auto state = serve({.refs = {listedRef("1.0"), listedRef("0.9-1")}});
    const ProcessResult result = publish({{"PLUGIN_KEEP", keep}});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(linesFrom(before), (std::vector<std::string>{kUpload, kAdd, kList, kPublish}));
    EXPECT_TRUE(state->delete_bodies.empty());
  }
}

TEST_F(KeepTest, KeepsAnOlderVersionItAddedAndOnlyTheAddedPackage) {
  uploadVersion("1.0");
  const auto state =
      serve({.refs = {listedRef("1:0.5"), listedRef("1.0.1"), listedRef("0.9"),
                      listedRef("0.1", "hello", "i386"), listedRef("0.1", "hello-doc")},
             .added = "1.0"});
  const ProcessResult result = publish({{"PLUGIN_KEEP", "1"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(state->delete_bodies,
            std::vector<std::string>{bodyOf({listedRef("1.0.1"), listedRef("0.9")})});
  EXPECT_EQ(state->repo.refs,
            (std::vector<std::string>{listedRef("1:0.5"), listedRef("0.1", "hello", "i386"),
                                      listedRef("0.1", "hello-doc"), listedRef("1.0")}));
}

TEST_F(KeepTest, ListsAgainWhenAnotherRunRemovedAReferenceFirst) {
  // Another run removes 0.8 between this run's listing and its delete.
  const auto state = serve({.refs = {listedRef("0.9"), listedRef("0.8"), listedRef("0.7")},
                            .taken = {listedRef("0.8")}});
  const ProcessResult result = publish({{"PLUGIN_KEEP", "2"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(requestLines(),
            (std::vector<std::string>{kUpload, kAdd, kList, kDelete, kList, kDelete, kPublish}));
  EXPECT_EQ(state->delete_bodies,
            (std::vector<std::string>{bodyOf({listedRef("0.8"), listedRef("0.7")}),
                                      bodyOf({listedRef("0.7")})}));
  EXPECT_EQ(state->repo.refs, (std::vector<std::string>{listedRef("0.9"), listedRef("1.0-1")}));
}

TEST_F(KeepTest, FailsWithItsTextAndRemovesNothingMore) {
  const std::vector<std::string> many(10'001, listedRef("0.1"));
  const std::string list_url = "Get \"" + url(kListPath) + "\": ";
  const struct {
    const char* what;
    Repository repo;
    std::string out;
    std::vector<std::string> lines;
  } cases[] = {
      {"a reference of three fields",
       {.refs = {}, .listing = R"(["Pamd64 hello 0.9"])"},
       list_url + R"(server listed a reference that is no "P<arch> <name> <version> <hash>": )" +
           R"("Pamd64 hello 0.9")",
       {kUpload, kAdd, kList}},
      {"a reference with two spaces",
       {.refs = {}, .listing = R"(["Pamd64 hello  0.9 ab"])"},
       list_url + R"(server listed a reference that is no "P<arch> <name> <version> <hash>": )" +
           R"("Pamd64 hello  0.9 ab")",
       {kUpload, kAdd, kList}},
      {"a number",
       {.refs = {}, .listing = R"([7])"},
       list_url + R"(server listed a reference that is no "P<arch> <name> <version> <hash>": "7")",
       {kUpload, kAdd, kList}},
      {"no array",
       {.refs = {}, .listing = R"({})"},
       list_url + "server answered the version listing of hello amd64 with no JSON array",
       {kUpload, kAdd, kList}},
      {"a listing too long",
       {.refs = {}, .listing = nlohmann::json(many).dump()},
       list_url + "server listed more than 10000 references for hello amd64",
       {kUpload, kAdd, kList}},
      {"a failed delete",
       {.refs = {listedRef("0.9")}, .delete_reply = json(R"({"error":"disk full"})", 500)},
       "Delete \"" + url("/api/repos/main/packages") + R"(": 500 Internal Server Error: )" +
           R"({"error":"disk full"})",
       {kUpload, kAdd, kList, kDelete}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = requestLines().size();
    const auto state = serve(c.repo);
    const ProcessResult result = publish({{"PLUGIN_KEEP", "1"}});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(linesFrom(before), c.lines);
  }
}

TEST_F(KeepTest, GivesUpAfterTheRoundsOfMissingReferences) {
  const auto state =
      serve({.refs = {listedRef("0.9")},
             .delete_reply = json(
                 R"({"error":"packages Pamd64 hello 0.9 681ae7fa7d90f860: key not found"})", 404)});
  const ProcessResult result = publish({{"PLUGIN_KEEP", "1"}});
  EXPECT_EQ(result.out, "Delete \"" + url("/api/repos/main/packages") +
                            R"(": 404 Not Found: {"error":"packages Pamd64 hello 0.9 )"
                            R"(681ae7fa7d90f860: key not found"})");
  EXPECT_EQ(result.exit_status, 1);
  std::vector<std::string> lines = {kUpload, kAdd};
  for (int round = 0; round < 5; ++round) lines.insert(lines.end(), {kList, kDelete});
  EXPECT_EQ(requestLines(), lines);
}

TEST_F(KeepTest, RefusesACountBeforeAnyRequest) {
  for (const std::string value : {"0", "-1", "two", "1.5", " 1", "00"}) {
    SCOPED_TRACE(value);
    const ProcessResult result = publish({{"PLUGIN_KEEP", value}});
    EXPECT_EQ(result.out, "PLUGIN_KEEP is \"" + value +
                              "\": set it to a count of 1 or more, or leave it empty");
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(KeepTest, TheDryRunListsWhatARunWouldRemoveAndRemovesNothing) {
  const auto state = serve({.refs = {listedRef("0.8-1"), listedRef("1.0-1"), listedRef("0.9-1")}});
  const struct {
    const char* keep;
    std::string removed;
  } cases[] = {
      {"1", "hello 0.9-1 amd64, hello 0.8-1 amd64"},
      {"2", "hello 0.8-1 amd64"},
      {"3", "nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep);
    const std::size_t before = requestLines().size();
    const ProcessResult result =
        publish({{"PLUGIN_KEEP", c.keep}, {"PLUGIN_DRY_RUN", "true"}, {"PLUGIN_FOLDER", "debian"}});
    EXPECT_EQ(result.out, "dry run, nothing changed; a run would send\n  server " + url("") +
                              "\n  package hello_1.0-1_amd64.deb, " +
                              std::to_string(packageBytes().size()) +
                              " bytes\n  upload directory hello-1.0-1\n  repository main\n"
                              "  publication s3:main:debian/stable\n  would remove " +
                              c.removed + "\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(linesFrom(before),
              (std::vector<std::string>{"GET /api/repos/main", "GET /api/publish", kList}));
  }
  // The version the run would add counts among the newest even when the repository lacks it.
  const std::size_t before = requestLines().size();
  state->repo.refs = {listedRef("0.9-1"), listedRef("0.8-1")};
  const ProcessResult lacking =
      publish({{"PLUGIN_KEEP", "2"}, {"PLUGIN_DRY_RUN", "true"}, {"PLUGIN_FOLDER", "debian"}});
  EXPECT_TRUE(lacking.out.ends_with("\n  would remove hello 0.8-1 amd64\n")) << lacking.out;
  EXPECT_EQ(linesFrom(before),
            (std::vector<std::string>{"GET /api/repos/main", "GET /api/publish", kList}));
  EXPECT_TRUE(state->delete_bodies.empty());
}

TEST_F(KeepTest, TheRequestLogNamesEachRemovedReference) {
  serve({.refs = {listedRef("0.9-1"), listedRef("0.8-1")}});
  const ProcessResult result = publish({{"PLUGIN_KEEP", "1"}, {"PLUGIN_DEBUG", "true"}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  const std::string removed =
      "\nremoved " + listedRef("0.9-1") + "\nremoved " + listedRef("0.8-1") + "\n";
  EXPECT_NE(result.err.find(removed), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("DELETE " + url("/api/repos/main/packages") + " -> 200 OK"),
            std::string::npos)
      << result.err;
}

TEST_F(KeepTest, TheLineThatStaysOnATerminalCountsTheRemovedVersions) {
  const struct {
    std::vector<std::string> refs;
    std::string removed;
    int requests;
  } cases[] = {
      {{listedRef("0.9-1"), listedRef("0.8-1")}, "2 old versions removed", 5},
      {{listedRef("0.9-1")}, "1 old version removed", 5},
      {{}, "0 old versions removed", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    serve({.refs = c.refs});
    const ProcessResult result =
        run_.publish(serverEnv(server_, {{"PLUGIN_KEEP", "1"}}), {.stderr_on_terminal = true});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.err.find("\r\x1b[KListing versions of hello amd64 ..."), std::string::npos)
        << result.err;
    EXPECT_TRUE(std::regex_search(
        result.err,
        std::regex("\r\x1b\\[Kpublished hello_1\\.0-1_amd64\\.deb to s3:main:/stable, " +
                   c.removed + ": " + std::to_string(c.requests) +
                   " requests, [0-9]+\\.[0-9] s\r\n$")))
        << result.err;
  }
}

TEST_F(KeepTest, TheCheckAfterThePublishFindsTheRemovedGoneAndTheKeptThere) {
  const std::string list_url = "Get \"" + url(kListPath) + "\": ";
  const std::vector<std::string> held = {listedRef("0.9-1"), listedRef("0.8-1")};
  const struct {
    const char* what;
    Repository repo;
    std::string out;
  } cases[] = {
      {"all as removed and kept", {.refs = held}, ""},
      {"a kept version that another run's removal took, with two newer added",
       {.refs = held,
        .gone_at_publish = {listedRef("0.9-1")},
        .added_at_publish = {listedRef("1.1"), listedRef("1.2")}},
       ""},
      {"a removed version still there",
       {.refs = held, .delete_removes = false},
       list_url + "server still holds the removed hello 0.8-1 amd64"},
      {"a kept version lost",
       {.refs = held, .gone_at_publish = {listedRef("0.9-1")}},
       list_url + "server lost the kept hello 0.9-1 amd64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = requestLines().size();
    serve(c.repo);
    const ProcessResult result =
        publish({{"PLUGIN_KEEP", "2"}, {"PLUGIN_VERIFY", "true"}, {"PLUGIN_FOLDER", "debian"}});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exit_status, c.out.empty() ? 0 : 1);
    std::vector<std::string> lines = {"GET /api/repos/main",
                                      "GET /api/publish",
                                      kUpload,
                                      kAdd,
                                      kList,
                                      kDelete,
                                      "PUT /api/publish/s3:main:debian/stable",
                                      "GET /api/repos/main/packages?q=hello_1.0-1_amd64",
                                      kList};
    if (c.out.empty()) {
      // The second look.
      lines.insert(lines.end(), {"GET /api/repos/main/packages?q=hello_1.0-1_amd64", kList});
    } else {
      lines.push_back("DELETE /api/files/hello-1.0-1");
    }
    EXPECT_EQ(linesFrom(before), lines);
  }
}

}  // namespace
}  // namespace e2e
