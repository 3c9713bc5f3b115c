// The stand-in repository server as a process, answering runs of the built deb-publish.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e/expected_run.h"
#include "e2e/result_schema.h"
#include "e2e/run_fixture.h"
#include "standin/direct_request.h"
#include "standin/standin_process.h"

namespace standin_test {
namespace {

using e2e::Env;
using e2e::ProcessResult;
using e2e::PublishRun;

const std::vector<std::string> kExpecting = {"--user",      "alice",        "--password",
                                             "open sesame", "--passphrase", "signing words"};

// A search's answer that finds the package of e2e::packageBytes().
constexpr const char* kHelloKey = R"(\["Pamd64 hello 1\.0-1 [0-9a-f]{16}"\])";

// The arguments of a stand-in that expects the credentials and passphrase of kExpecting, and
// `more`.
std::vector<std::string> expecting(const std::vector<std::string>& more) {
  std::vector<std::string> args = kExpecting;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The settings of a run that the stand-in expects, with `changes` in place of some.
Env settings(const StandinProcess& standin, Env changes = {}) {
  for (const auto& [name, value] : Env{{"PLUGIN_REPO", "main"},
                                       {"PLUGIN_FOLDER", "debian"},
                                       {"PLUGIN_DISTRO", "stable"},
                                       {"PLUGIN_GPG_PASSWORD", "signing words"},
                                       {"PLUGIN_APT_USERNAME", "alice"},
                                       {"PLUGIN_APT_PASSWORD", "open sesame"}}) {
    changes.emplace(name, value);
  }
  return standin.env(changes);
}

std::string uploadLine(int status, std::uint64_t size = e2e::packageBytes().size()) {
  return "POST /api/files/hello-1.0-1 HTTP/2 -> " + std::to_string(status) +
         "; file hello_1.0-1_amd64.deb, application/octet-stream, " + std::to_string(size) +
         " bytes";
}

std::string addLine(const std::string& repo, int status) {
  return "POST /api/repos/" + repo + "/file/hello-1.0-1 HTTP/2 -> " + std::to_string(status);
}

std::string publishLine(const std::string& distro, int status) {
  return "PUT /api/publish/s3:main:debian/" + distro + " HTTP/2 -> " + std::to_string(status) +
         R"( {"Architectures":["amd64"],"Passphrase":"***","Signing":{"Batch":true,)"
         R"("Passphrase":"***"},"SourceKind":"local"})";
}

// The reads of a dry run, which a run with PLUGIN_VERIFY=true makes before its upload.
std::string readRepoLine(int status) {
  return "GET /api/repos/main HTTP/2 -> " + std::to_string(status);
}
std::string readPublicationsLine() { return "GET /api/publish HTTP/2 -> 200"; }

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The answer to a search of the stand-in's repository "main" for `name`.
DirectAnswer search(const StandinProcess& standin, const std::string& name,
                    std::vector<std::string> headers = {}) {
  return send({.url = standin.url("/api/repos/main/packages?q=" + name), .headers = headers},
              standin.caFile());
}

TEST(Standin, PublishesAPackageAndLogsEachRequest) {
  StandinProcess standin(kExpecting);
  PublishRun run;
  run.addPackage();
  const ProcessResult result = run.publish(settings(standin));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);

  EXPECT_EQ(fileBytes(standin.dir() / "pool/hello_1.0-1_amd64.deb"), e2e::packageBytes());
  EXPECT_EQ(search(standin, "hello_1.0-1_amd64").status, 401);
  const DirectAnswer found =
      search(standin, "hello_1.0-1_amd64", {"Authorization: Basic YWxpY2U6b3BlbiBzZXNhbWU="});
  EXPECT_EQ(found.status, 200);
  EXPECT_TRUE(std::regex_match(found.body, std::regex(kHelloKey))) << found.body;

  const StandinProcess::Stopped stopped = standin.stop(SIGTERM);
  EXPECT_EQ(stopped.exit_status, 0);
  EXPECT_EQ(stopped.err, "");
  const std::vector<std::string> expected = {
      uploadLine(200),
      addLine("main", 200),
      publishLine("stable", 200),
      "GET /api/repos/main/packages?q=hello_1.0-1_amd64 HTTP/2 -> 401",
      "GET /api/repos/main/packages?q=hello_1.0-1_amd64 HTTP/2 -> 200",
      "stopping on SIGTERM"};
  EXPECT_EQ(stopped.lines, expected);
}

TEST(Standin, ChecksAPublicationWhoseJsonResultSaysTheCheckFoundThePackage) {
  StandinProcess standin(kExpecting);
  PublishRun run;
  run.addPackage();
  const ProcessResult result =
      run.publish(settings(standin, {{"PLUGIN_VERIFY", "true"}}), {.args = {"--json"}});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(e2e::schemaProblem(result.out), "");
  const nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_TRUE(document.is_object()) << result.out;
  EXPECT_EQ(document["outcome"], "published");
  EXPECT_EQ(document["check"], "kept");
  // The two reads first, the upload, the add, the publish, the check and its second look.
  EXPECT_EQ(document["requests"], 7);
  EXPECT_EQ(document["publication"], "s3:main:debian/stable");
  EXPECT_EQ(document["packages"].size(), 1U);
  EXPECT_EQ(fileBytes(standin.dir() / "pool/hello_1.0-1_amd64.deb"), e2e::packageBytes());
}

TEST(Standin, TakesOnlyTheExpectedCredentialsInCanonicalBase64) {
  StandinProcess standin(kExpecting);
  const struct {
    const char* field;
    long status;
  } cases[] = {
      {"Basic YWxpY2U6b3BlbiBzZXNhbWU=", 200},  // alice:open sesame
      {"Basic YWxpY2U6d3Jvbmc=", 401},          // alice:wrong
      {"Basic YWxpY2U6b3BlbiBzZXNhbWU", 401},   // without its padding
      {"Basic YWxpY2U6b3BlbiBzZXNhbWV=", 401},  // an unused bit set
      {"Basic YWxpY2U6b3BlbiBzZXNhbW*=", 401},  // a byte outside the alphabet
      {"Bearer YWxpY2U6b3BlbiBzZXNhbWU=", 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(
        search(standin, "hello_1.0-1_amd64", {std::string("Authorization: ") + c.field}).status,
        c.status);
  }
}

TEST(Standin, PublishesThreePackagesInOneUploadAndChecksEach) {
  StandinProcess standin(kExpecting);
  PublishRun run;
  run.addPackage();
  e2e::writeFile(run.dir() / "hello-dbgsym_1.0-1_amd64.deb", "debug symbols\n");
  e2e::writeFile(run.dir() / "hello-doc_1.0-1_all.deb", "documentation\n");
  const ProcessResult result = run.publish(
      settings(standin, {{"PLUGIN_PACKAGES", "hello*.deb"}, {"PLUGIN_VERIFY", "true"}}));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);

  EXPECT_EQ(fileBytes(standin.dir() / "pool/hello_1.0-1_amd64.deb"), e2e::packageBytes());
  EXPECT_EQ(fileBytes(standin.dir() / "pool/hello-dbgsym_1.0-1_amd64.deb"), "debug symbols\n");
  EXPECT_EQ(fileBytes(standin.dir() / "pool/hello-doc_1.0-1_all.deb"), "documentation\n");
  const StandinProcess::Stopped stopped = standin.stop(SIGTERM);
  EXPECT_EQ(stopped.exit_status, 0);
  const std::vector<std::string> expected = {
      readRepoLine(200), readPublicationsLine(),
      "POST /api/files/hello-dbgsym-1.0-1 HTTP/2 -> 200; file hello-dbgsym_1.0-1_amd64.deb, "
      "text/plain; charset=utf-8, 14 bytes; file hello-doc_1.0-1_all.deb, text/plain; "
      "charset=utf-8, 14 bytes; file hello_1.0-1_amd64.deb, application/octet-stream, " +
          std::to_string(e2e::packageBytes().size()) + " bytes",
      "POST /api/repos/main/file/hello-dbgsym-1.0-1 HTTP/2 -> 200", publishLine("stable", 200),
      // The check of each package, then its second look.
      "GET /api/repos/main/packages?q=hello-dbgsym_1.0-1_amd64 HTTP/2 -> 200",
      "GET /api/repos/main/packages?q=hello-doc_1.0-1_all HTTP/2 -> 200",
      "GET /api/repos/main/packages?q=hello_1.0-1_amd64 HTTP/2 -> 200",
      "GET /api/repos/main/packages?q=hello-dbgsym_1.0-1_amd64 HTTP/2 -> 200",
      "GET /api/repos/main/packages?q=hello-doc_1.0-1_all HTTP/2 -> 200",
      "GET /api/repos/main/packages?q=hello_1.0-1_amd64 HTTP/2 -> 200", "stopping on SIGTERM"};
  EXPECT_EQ(stopped.lines, expected);
}

#if defined(__SANITIZE_ADDRESS__)
#define DEB_PUBLISH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DEB_PUBLISH_ASAN 1
#endif
#endif

TEST(Standin, TakesA4GiBPackageFromARunWithHalfAGiBOfAddressSpace) {
#ifdef DEB_PUBLISH_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  constexpr std::uint64_t kSize = std::uint64_t{4} << 30;
  StandinProcess standin(kExpecting);
  PublishRun run;
  run.limitAddressSpace(std::size_t{512} << 20);
  // The real package, then zeros up to the size: a sparse file, which costs no disk on either
  // side.
  const std::filesystem::path package = run.dir() / "hello_1.0-1_amd64.deb";
  e2e::writeFile(package, e2e::packageBytes());
  std::filesystem::resize_file(package, kSize);
  const ProcessResult result = run.publish(settings(standin));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(std::filesystem::file_size(standin.dir() / "pool/hello_1.0-1_amd64.deb"), kSize);
  const StandinProcess::Stopped stopped = standin.stop(SIGTERM);
  ASSERT_FALSE(stopped.lines.empty());
  EXPECT_EQ(stopped.lines[0], uploadLine(200, kSize));
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;  // of the stand-in, besides the expected credentials
  Env changes;                    // of the settings
  std::string path;               // of the request that fails
  std::string cause;              // what deb-publish writes after the URL, "{dir}" the stand-in's
  std::vector<std::string> lines;
  std::string before = {};  // what deb-publish writes before the request
};

TEST(Standin, AnswersLikeARealServerWhenARequestFails) {
  const char* const kMethods[] = {"Post", "Put"};
  const FailureCase cases[] = {
      {"unknown repository",
       {},
       {{"PLUGIN_REPO", "other"}},
       "/api/repos/other/file/hello-1.0-1",
       R"(404 Not Found: {"error":"local repo with name other not found"})",
       {uploadLine(200), addLine("other", 404)}},
      {"no upload directory (the upload answered 200 but not stored)",
       {"--fail", "1:200"},
       {},
       "/api/repos/main/file/hello-1.0-1",
       "server added nothing: unable to process {dir}/upload/hello-1.0-1: no such upload "
       "directory",
       {uploadLine(200), addLine("main", 200)}},
      {"unknown publication",
       {},
       {{"PLUGIN_DISTRO", "testing"}},
       "/api/publish/s3:main:debian/testing",
       R"(404 Not Found: {"error":"unable to update: published repository )"
       R"(s3:main:debian/testing not found"})",
       {uploadLine(200), addLine("main", 200), publishLine("testing", 404)},
       // The add passed: the repository holds the package, and no publication shows it.
       "the package was added to the repository but not published (--dry-run or "
       "PLUGIN_VERIFY=true checks the publication first): "},
      {"wrong passphrase",
       {},
       {{"PLUGIN_GPG_PASSWORD", "other words"}},
       "/api/publish/s3:main:debian/stable",
       R"(500 Internal Server Error: {"error":"unable to update: unable to detached sign file: )"
       R"(exit status 2"})",
       {uploadLine(200), addLine("main", 200), publishLine("stable", 500)}},
      {"wrong credentials",
       {},
       {{"PLUGIN_APT_PASSWORD", "guessed"}},
       "/api/files/hello-1.0-1",
       R"(check PLUGIN_APT_USERNAME and PLUGIN_APT_PASSWORD: 401 Unauthorized: {"error":"authorization required"})",
       {uploadLine(401)}},
      {"a status asked for",
       {"--fail", "2:503"},
       {},
       "/api/repos/main/file/hello-1.0-1",
       R"(503 Service Unavailable: {"error":"request 2 answered with 503 as asked"})",
       {uploadLine(200), addLine("main", 503)}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    StandinProcess standin(expecting(c.args));
    PublishRun run;
    run.addPackage();
    const ProcessResult result = run.publish(settings(standin, c.changes));
    std::string cause = c.cause;
    if (const size_t at = cause.find("{dir}"); at != std::string::npos) {
      cause.replace(at, 5, standin.dir().string());
    }
    const char* method = c.path.starts_with("/api/publish/") ? kMethods[1] : kMethods[0];
    EXPECT_EQ(result.out, c.before + method + " \"" + standin.url(c.path) + "\": " + cause);
    EXPECT_EQ(result.exit_status, 1);
    std::vector<std::string> lines = c.lines;
    lines.push_back("stopping on SIGTERM");
    EXPECT_EQ(standin.stop(SIGTERM).lines, lines);
  }
}

TEST(Standin, AnswersEachOperationWithItsHeadersAndBody) {
  StandinProcess standin;
  const std::string ca = standin.caFile();
  const std::string form =
      "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"hello_1.0-1_amd64.deb\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
      e2e::packageBytes() + "\r\n--b0undary--\r\n";
  const std::vector<std::string> form_type = {
      "Content-Type: multipart/form-data; boundary=b0undary"};
  const struct {
    DirectRequest request;
    long status;
    const char* content_type;
    std::string body;  // a regular expression
  } exchanges[] = {
      {{"POST", standin.url("/api/files/hello-1.0-1"), form_type, form, true},
       200,
       "application/json; charset=utf-8",
       R"(\["hello-1\.0-1/hello_1\.0-1_amd64\.deb"\])"},
      {{"POST", standin.url("/api/repos/main/file/hello-1.0-1")},
       200,
       "application/json; charset=utf-8",
       R"(\{"FailedFiles":\[\],"Report":\{"Added":\["hello_1\.0-1_amd64 added"\],)"
       R"("Removed":\[\],"Warnings":\[\]\}\})"},
      {{"POST", standin.url("/api/repos/main/file/hello-1.0-1")},
       200,
       "application/json; charset=utf-8",
       R"(\{"FailedFiles":\[".*/server/upload/hello-1\.0-1"\],"Report":\{"Added":\[\],)"
       R"("Removed":\[\],"Warnings":\["unable to process .*/server/upload/hello-1\.0-1: no )"
       R"(such upload directory"\]\}\})"},
      {{.url = standin.url("/api/repos/main/packages?q=hello_1.0-1_amd64")},
       200,
       "application/json; charset=utf-8",
       kHelloKey},
      {{.url = standin.url("/api/repos/main/packages?q=hello_1.0-2_amd64")},
       200,
       "application/json; charset=utf-8",
       R"(\[\])"},
      {{.url = standin.url("/api/repos/other/packages?q=hello_1.0-1_amd64")},
       404,
       "text/plain; charset=utf-8",
       R"(\{"error":"local repo with name other not found"\})"},
      {{"PUT",
        standin.url("/api/publish/s3:main:debian/stable"),
        {},
        R"({"Architectures":["amd64"]})"},
       200,
       "application/json; charset=utf-8",
       R"(\{"Architectures":\["amd64"\],"Distribution":"stable","Prefix":"debian",)"
       R"("SourceKind":"local","Sources":\[\{"Component":"main","Name":"main"\}\],)"
       R"("Storage":"s3:main"\})"},
      {{.url = standin.url("/api/repos/main")},
       200,
       "application/json; charset=utf-8",
       R"(\{"Comment":"","DefaultComponent":"main","DefaultDistribution":"stable","Name":"main"\})"},
      {{.url = standin.url("/api/repos/other")},
       404,
       "text/plain; charset=utf-8",
       R"(\{"error":"local repo with name other not found"\})"},
      {{.url = standin.url("/api/publish"), .http1 = true},
       200,
       "application/json; charset=utf-8",
       R"(\[\{"AcquireByHash":false,"Architectures":\["amd64"\],"Distribution":"stable",)"
       R"("Label":"","Origin":"","Path":"debian/stable","Prefix":"debian","SourceKind":"local",)"
       R"("Sources":\[\{"Component":"main","Name":"main"\}\],"Storage":"s3:main"\}\])"},
  };
  for (const auto& exchange : exchanges) {
    SCOPED_TRACE(exchange.request.method + " " + exchange.request.url);
    const DirectAnswer answer = send(exchange.request, ca);
    EXPECT_EQ(answer.status, exchange.status);
    EXPECT_EQ(answer.content_type, exchange.content_type);
    EXPECT_TRUE(std::regex_match(answer.body, std::regex(exchange.body))) << answer.body;
  }
  const std::vector<std::string> lines = standin.stop(SIGINT).lines;
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0],
            "POST /api/files/hello-1.0-1 HTTP/1.1 -> 200; file hello_1.0-1_amd64.deb, "
            "application/octet-stream, " +
                std::to_string(e2e::packageBytes().size()) + " bytes");
  EXPECT_EQ(lines[6],
            R"(PUT /api/publish/s3:main:debian/stable HTTP/2 -> 200 {"Architectures":["amd64"]})");
  EXPECT_EQ(lines[9], "GET /api/publish HTTP/1.1 -> 200");
  EXPECT_EQ(lines[10], "stopping on SIGINT");
}

TEST(Standin, AnswersTheReadsOfADryRunAsARealServerDoes) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // of the stand-in, besides the expected credentials
    Env changes;                    // of the settings
    std::string publication;        // of the plan; none: the run fails with `error`
    std::string error;              // "{url}" the stand-in's
    // The reads the run made, when it failed (none: all of them), and the status of its last.
    std::size_t reads;
    int last_status;
  } cases[] = {
      {"the publication", {}, {}, "s3:main:debian/stable", "", 0, 200},
      {"a folder of two levels",
       {"--folder", "pool_a__b"},
       {{"PLUGIN_FOLDER", "pool_a__b"}},
       "s3:main:pool_a__b/stable",
       "",
       0,
       200},
      {"another distribution",
       {"--distro", "testing"},
       {},
       "",
       R"(Get "{url}/api/publish": no publication s3:main:debian/stable on the server; it has )"
       "s3:main:debian/testing",
       2,
       200},
      {"another repository",
       {},
       {{"PLUGIN_REPO", "other"}},
       "",
       R"(Get "{url}/api/repos/other": 404 Not Found: )"
       R"({"error":"local repo with name other not found"})",
       1,
       404},
      {"wrong credentials",
       {},
       {{"PLUGIN_APT_PASSWORD", "guessed"}},
       "",
       R"(Get "{url}/api/repos/main": check PLUGIN_APT_USERNAME and PLUGIN_APT_PASSWORD: 401 Unauthorized: {"error":"authorization required"})",
       1,
       401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinProcess standin(expecting(c.args));
    PublishRun run;
    run.addPackage();
    Env changes = c.changes;
    changes.emplace("PLUGIN_DRY_RUN", "true");
    const ProcessResult result = run.publish(settings(standin, changes));
    const std::string out =
        c.publication.empty()
            ? std::regex_replace(c.error, std::regex("\\{url\\}"), standin.url(""))
            : e2e::dryRunPlan({.server = standin.url(""), .publication = c.publication});
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.exit_status, c.publication.empty() ? 1 : 0);
    EXPECT_FALSE(std::filesystem::exists(standin.dir() / "pool/hello_1.0-1_amd64.deb"));
    const std::vector<std::string> reads =
        e2e::lines::dryRunReads(changes.count("PLUGIN_REPO") ? changes.at("PLUGIN_REPO") : "main");
    const std::size_t made = c.reads == 0 ? reads.size() : c.reads;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < made; ++i) {
      lines.push_back(reads.at(i) + " HTTP/2 -> " +
                      std::to_string(i + 1 == made ? c.last_status : 200));
    }
    lines.push_back("stopping on SIGTERM");
    EXPECT_EQ(standin.stop(SIGTERM).lines, lines);
  }
}

TEST(Standin, ReadsTheControlFileAndFallsBackToTheFileName) {
  const struct {
    const char* file_name;
    bool real_package;
    const char* search;  // NAME_VERSION_ARCH
    const char* found;   // the answer, a regular expression
  } cases[] = {
      {"hello_custom.deb", true, "hello_1.0-1_amd64", kHelloKey},
      {"tool_2.0_all.deb", false, "tool_2.0_all", R"(\["Pall tool 2\.0 [0-9a-f]{16}"\])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    StandinProcess standin;
    PublishRun run;
    e2e::writeFile(run.dir() / c.file_name, c.real_package ? e2e::packageBytes() : "not ar");
    ASSERT_EQ(run.publish(settings(standin)).out, "");
    const std::string body = search(standin, c.search).body;
    EXPECT_TRUE(std::regex_match(body, std::regex(c.found))) << body;
  }
}

TEST(Standin, LosesTheAddsItIsToldToLose) {
  const struct {
    const char* option;
    std::vector<bool> found;  // after each run
  } cases[] = {
      {"--lose-added", {false, false}},
      {"--lose-added=1", {false, true}},
      {"--lose-added=0", {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    StandinProcess standin({c.option});
    PublishRun run;
    run.addPackage();
    for (const bool found : c.found) {
      const ProcessResult result = run.publish(settings(standin));
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.exit_status, 0);
      const std::string body = search(standin, "hello_1.0-1_amd64").body;
      EXPECT_TRUE(std::regex_match(body, std::regex(found ? kHelloKey : R"(\[\])"))) << body;
    }
  }
}

TEST(Standin, LetsTheCheckAfterThePublishRepairALostPackage) {
  StandinProcess standin({"--lose-added=1"});
  PublishRun run(e2e::Program::ShortWaits);
  run.addPackage();
  const ProcessResult result = run.publish(settings(standin, {{"PLUGIN_VERIFY", "true"}}));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 0);
  const std::string body = search(standin, "hello_1.0-1_amd64").body;
  EXPECT_TRUE(std::regex_match(body, std::regex(kHelloKey))) << body;
  const std::vector<std::string> lines = standin.stop(SIGTERM).lines;
  const std::string check = "GET /api/repos/main/packages?q=hello_1.0-1_amd64 HTTP/2 -> 200";
  // The run's two looks after its second publish, then the test's own search.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                readRepoLine(200), readPublicationsLine(), uploadLine(200), addLine("main", 200),
                publishLine("stable", 200), check, uploadLine(200), addLine("main", 200),
                publishLine("stable", 200), check, check, check, "stopping on SIGTERM"}));
}

TEST(Standin, LetsTheCheckAfterThePublishReportAPackageLostUntilTheTimeIsSpent) {
  StandinProcess standin({"--lose-added"});
  PublishRun run(e2e::Program::ShortWaits);
  run.addPackage();
  const ProcessResult result = run.publish(settings(standin, {{"PLUGIN_VERIFY", "true"}}));
  // The program's clock runs twenty times faster, so the minutes pass within seconds.
  const std::string prefix = "Get \"" +
                             standin.url("/api/repos/main/packages?q=hello_1.0-1_amd64") +
                             "\": server lost the package after adding it (";
  EXPECT_TRUE(result.out.starts_with(prefix)) << result.out;
  EXPECT_TRUE(std::regex_match(result.out.substr(std::min(prefix.size(), result.out.size())),
                               std::regex(R"(\d+ attempts in [45] min( \d+ s)?; pipelines )"
                                          R"(publishing to this repository at once\))")))
      << result.out;
  EXPECT_EQ(result.exit_status, 1);
}

TEST(Standin, LetsARunThatChecksFindAWrongSettingBeforeItUploads) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // of the stand-in, besides the expected credentials
    Env changes;                    // of the settings
    std::string out;                // "{url}" the stand-in's
    std::vector<std::string> lines;
  } cases[] = {
      {"wrong credentials",
       {},
       {{"PLUGIN_APT_PASSWORD", "guessed"}},
       R"(Get "{url}/api/repos/main": check PLUGIN_APT_USERNAME and PLUGIN_APT_PASSWORD: 401 Unauthorized: {"error":"authorization required"})",
       {readRepoLine(401)}},
      {"another repository",
       {},
       {{"PLUGIN_REPO", "other"}},
       R"(Get "{url}/api/repos/other": 404 Not Found: )"
       R"({"error":"local repo with name other not found"})",
       {"GET /api/repos/other HTTP/2 -> 404"}},
      {"another distribution",
       {"--distro", "testing"},
       {},
       R"(Get "{url}/api/publish": no publication s3:main:debian/stable on the server; it has )"
       "s3:main:debian/testing",
       {readRepoLine(200), readPublicationsLine()}},
      {"another folder",
       {"--folder", "ubuntu"},
       {},
       R"(Get "{url}/api/publish": no publication s3:main:debian/stable on the server; it has )"
       "s3:main:ubuntu/stable",
       {readRepoLine(200), readPublicationsLine()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinProcess standin(expecting(c.args));
    PublishRun run;
    run.addPackage();
    Env changes = c.changes;
    changes.emplace("PLUGIN_VERIFY", "true");
    const ProcessResult result = run.publish(settings(standin, changes));
    EXPECT_EQ(result.out, std::regex_replace(c.out, std::regex("\\{url\\}"), standin.url("")));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_FALSE(std::filesystem::exists(standin.dir() / "upload/hello-1.0-1"));
    std::vector<std::string> lines = c.lines;
    lines.push_back("stopping on SIGTERM");
    EXPECT_EQ(standin.stop(SIGTERM).lines, lines);
  }
}

TEST(Standin, RemovesTheUploadDirectoryOfARunThatChecksAndFailed) {
  const std::string upload_dir = "upload/hello-1.0-1";
  const std::string kAddFailed = R"(500 Internal Server Error: {"error":"request N answered )"
                                 R"(with 500 as asked"})";
  // Without the check the directory stays, as it always did; with it, the run removes it after
  // the add failed (the fourth request, after the two reads and the upload).
  const struct {
    bool verify;
    int add;  // the request that the add is
    std::vector<std::string> lines;
  } cases[] = {
      {false, 2, {uploadLine(200), addLine("main", 500)}},
      {true,
       4,
       {readRepoLine(200), readPublicationsLine(), uploadLine(200), addLine("main", 500),
        "DELETE /api/files/hello-1.0-1 HTTP/2 -> 200"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verify);
    StandinProcess standin(expecting({"--fail", std::to_string(c.add) + ":500"}));
    PublishRun run;
    run.addPackage();
    const ProcessResult result =
        run.publish(settings(standin, {{"PLUGIN_VERIFY", c.verify ? "true" : ""}}));
    EXPECT_EQ(result.out,
              "Post \"" + standin.url("/api/repos/main/file/hello-1.0-1") +
                  "\": " + std::regex_replace(kAddFailed, std::regex("N"), std::to_string(c.add)));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(std::filesystem::exists(standin.dir() / upload_dir), !c.verify);
    // A directory that is gone is removed too.
    const DirectAnswer again = send({"DELETE",
                                     standin.url("/api/files/hello-1.0-1"),
                                     {"Authorization: Basic YWxpY2U6b3BlbiBzZXNhbWU="}},
                                    standin.caFile());
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(again.body, "{}");
    EXPECT_FALSE(std::filesystem::exists(standin.dir() / upload_dir));
    std::vector<std::string> lines = c.lines;
    lines.insert(lines.end(),
                 {"DELETE /api/files/hello-1.0-1 HTTP/2 -> 200", "stopping on SIGTERM"});
    EXPECT_EQ(standin.stop(SIGTERM).lines, lines);
  }
}

TEST(Standin, AnswersAWrongPassphraseAsAFailedSigningThatARunThatChecksNames) {
  StandinProcess standin(kExpecting);
  PublishRun run(e2e::Program::ShortWaits);
  run.addPackage();
  const ProcessResult result = run.publish(
      settings(standin, {{"PLUGIN_VERIFY", "true"}, {"PLUGIN_GPG_PASSWORD", "other words"}}));
  // The program's clock runs twenty times faster, so the minutes pass within seconds.
  const std::string prefix =
      "Put \"" + standin.url("/api/publish/s3:main:debian/stable") +
      R"(": 500 Internal Server Error: {"error":"unable to update: unable to detached sign )"
      R"(file: exit status 2"} ()";
  EXPECT_TRUE(result.out.starts_with(prefix)) << result.out;
  EXPECT_TRUE(std::regex_match(result.out.substr(std::min(prefix.size(), result.out.size())),
                               std::regex(R"(\d+ attempts in [45] min( \d+ s)?; each time the )"
                                          R"(server could not sign: check PLUGIN_GPG_PASSWORD )"
                                          R"(and the server's signing key\))")))
      << result.out;
  EXPECT_EQ(result.exit_status, 1);
  const std::vector<std::string> lines = standin.stop(SIGTERM).lines;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "DELETE /api/files/hello-1.0-1 HTTP/2 -> 200");
}

// A port that was free a moment ago.
uint16_t freePort() {
  const testsupport::Fd socket(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (::bind(socket.get(), generic, length) != 0 ||
      ::getsockname(socket.get(), generic, &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

TEST(Standin, ListensOnTheGivenPorts) {
  const uint16_t port = freePort();
  uint16_t public_port = freePort();
  for (int tries = 0; public_port == port && tries < 10; ++tries) public_port = freePort();
  ASSERT_NE(port, 0);
  ASSERT_NE(public_port, 0);
  ASSERT_NE(public_port, port);
  StandinProcess standin(
      {"--port", std::to_string(port), "--public-port", std::to_string(public_port)});
  EXPECT_EQ(standin.port(), port);
  EXPECT_EQ(standin.publicPort(), public_port);
  PublishRun run;
  run.addPackage();
  EXPECT_EQ(run.publish(settings(standin)).exit_status, 0);
  EXPECT_EQ(send({.url = "http://127.0.0.1:" + std::to_string(public_port) +
                         "/debian/pool/main/h/hello/hello_1.0-1_amd64.deb"},
                 "")
                .body,
            e2e::packageBytes());
}

TEST(Standin, ExplainsItsOptions) {
  const struct {
    std::vector<std::string> args;
    int exit_status;
    const char* out_start;
    const char* err_start;
  } cases[] = {
      {{"--help"}, 0, "Usage: deb-publish-standin --dir DIR [OPTION]...\n", ""},
      {{"--bogus"}, 2, "", "deb-publish-standin: unknown option \"--bogus\"\n\nUsage: "},
      {{}, 2, "", "deb-publish-standin: --dir DIR is needed\n\nUsage: "},
      {{"--dir", "x", "--fail", "0:500"},
       2,
       "",
       "deb-publish-standin: --fail needs N:STATUS (N from 1, STATUS from 100 to 599), not "
       "\"0:500\"\n\nUsage: "},
      {{"--dir", "x", "--lose-added=some"},
       2,
       "",
       "deb-publish-standin: --lose-added=N needs a count from 0 to 1073741824, not "
       "\"some\"\n\nUsage: "},
      {{"--dir", "x", "--tasks-busy=1"},
       2,
       "",
       "deb-publish-standin: unknown option \"--tasks-busy=1\"\n\nUsage: "},
      // An option's value is never another option, which would be lost otherwise.
      {{"--dir", "x", "--passphrase", "--port", "0"},
       2,
       "",
       "deb-publish-standin: --passphrase needs a value, not the option \"--port\"\n\nUsage: "},
      {{"--dir", "x", "--repo", "--lose-added=2", "--bogus"},
       2,
       "",
       "deb-publish-standin: --repo needs a value, not the option \"--lose-added=2\"\n\n"
       "Usage: "},
      {{"--dir", "x", "--publish-time", "soon"},
       2,
       "",
       "deb-publish-standin: --publish-time needs milliseconds from 0 to 600000, not "
       "\"soon\"\n\nUsage: "},
      {{"--dir", "x", "--publish-time", "600001"},
       2,
       "",
       "deb-publish-standin: --publish-time needs milliseconds from 0 to 600000, not "
       "\"600001\"\n\nUsage: "},
      {{"--dir", "x", "--busy-publish-fails", "--publish-time"},
       2,
       "",
       "deb-publish-standin: --publish-time needs a value\n\nUsage: "},
      {{"--dir", "x", "--public-port", "65536"},
       2,
       "",
       "deb-publish-standin: --public-port needs a number from 0 to 65535, not "
       "\"65536\"\n\nUsage: "},
      {{"--dir", "x", "--public-lag", "soon"},
       2,
       "",
       "deb-publish-standin: --public-lag needs seconds from 0 to 3600, not \"soon\"\n\nUsage: "},
      {{"--dir", "x", "--break-public", "stale-gz", "--public-lag", "3601"},
       2,
       "",
       "deb-publish-standin: --public-lag needs seconds from 0 to 3600, not \"3601\"\n\nUsage: "},
      {{"--dir", "x", "--break-public", "gently"},
       2,
       "",
       "deb-publish-standin: --break-public needs a kind of broken tree (see --help), not "
       "\"gently\"\n\nUsage: "},
      {{"--dir", "x", "--tasks-busy", "--proxy-timeout", "0"},
       2,
       "",
       "deb-publish-standin: --proxy-timeout needs seconds from 1 to 600, not \"0\"\n\nUsage: "},
  };
  const TempDir cwd;
  for (const auto& c : cases) {
    std::vector<std::string> argv = {standinBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.size() > 1 ? argv[1] : "no arguments");
    const ProcessResult result = e2e::runProcess(argv, cwd.path(), {});
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_TRUE(result.out.starts_with(c.out_start)) << result.out;
    EXPECT_TRUE(result.err.starts_with(c.err_start)) << result.err;
    if (c.exit_status == 0) {
      for (const char* option :
           {"--lose-added=N", "--publish-time MS", "--busy-publish-fails", "--public-port PORT",
            "--public-lag S", "--break-public KIND", "--tasks-busy", "--proxy-timeout S"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(cwd.path() / "x"));
}

}  // namespace
}  // namespace standin_test
