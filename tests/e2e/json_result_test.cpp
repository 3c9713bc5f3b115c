// --json and PLUGIN_JSON: one JSON document on standard output in place of the texts, held
// against docs/result.schema.json; GitHub's step files, appended with or without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>

#include "e2e/expected_run.h"
#include "e2e/result_schema.h"
#include "e2e/standin_fixture.h"
#include "standin/target.h"
#include "util/fd.h"
#include "util/quote.h"
#include "util/redact.h"

namespace e2e {
namespace {

using Json = nlohmann::json;
using testsupport::RecordedRequest;
using testsupport::Reply;

std::string sha256Hex(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::ostringstream hex;
  for (unsigned int i = 0; i < size; ++i) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    hex << kDigits[digest[i] >> 4] << kDigits[digest[i] & 0xf];
  }
  return hex.str();
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The result of the real package, hello_1.0-1_amd64.deb.
Json helloPackage() {
  return {{"file", "hello_1.0-1_amd64.deb"},
          {"name", "hello"},
          {"version", "1.0-1"},
          {"architecture", "amd64"},
          {"size", packageBytes().size()},
          {"sha256", sha256Hex(packageBytes())}};
}

// In place of the stand-in's reply to each request of `line` ("METHOD TARGET", the target
// percent-decoded as the server reads it; none for ""): 500 with an error that quotes the body of
// a publish as it came, passphrase and all, as a careless server's error may. Every other request
// gets the stand-in's reply.
standin::Server::Override refusing(std::string line) {
  return [line = std::move(line)](const RecordedRequest& request,
                                  const standin::Server::Real&) -> std::optional<Reply> {
    if (request.method + " " + standin::percentDecode(request.target) != line) return std::nullopt;
    const std::string echoed = request.method == "PUT" ? request.body : "";
    return Reply{.status = 500,
                 .headers = {{"Content-Type", "application/json"}},
                 .body = R"({"error":"refused )" + echoed + "\"}"};
  };
}

class JsonResultTest : public StandinTest {
 protected:
  explicit JsonResultTest(standin::Options options = {}) : StandinTest(std::move(options)) {}

  ProcessResult jsonPublish(Env settings = {}) const {
    return publish(std::move(settings), {.args = {"--json"}});
  }
  // Runs with `settings` and --json, and the same run without it; checks that the document holds
  // against the schema and that its error is the plain run's text; gives the document.
  Json jsonRun(const Env& settings, int exit_status) {
    const ProcessResult plain = publish(settings);
    const ProcessResult result = jsonPublish(settings);
    EXPECT_EQ(result.exit_status, exit_status);
    EXPECT_EQ(plain.exit_status, exit_status);
    EXPECT_EQ(result.err, plain.err);
    EXPECT_EQ(schemaProblem(result.out), "");
    const Json document = Json::parse(result.out, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << result.out;
    if (document.is_discarded()) return {};
    if (exit_status == 0) {
      EXPECT_EQ(document["error"], nullptr);
    } else {
      EXPECT_EQ(document["error"], plain.out);
    }
    EXPECT_GE(document["seconds"].get<double>(), 0.0);
    return document;
  }
};

TEST_F(JsonResultTest, DescribesAPublication) {
  const ProcessResult result = jsonPublish();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(schemaProblem(result.out), "");
  Json document = Json::parse(result.out);
  EXPECT_GE(document["seconds"].get<double>(), 0.0);
  document.erase("seconds");
  EXPECT_EQ(document, (Json{{"format", 1},
                            {"outcome", "published"},
                            {"packages", Json::array({helloPackage()})},
                            {"repository", "main"},
                            {"publication", "s3:main:debian/stable"},
                            {"requests", 3},
                            {"check", nullptr},
                            {"error", nullptr}}));
  // The members in the order of the schema's description, the format first.
  EXPECT_TRUE(result.out.starts_with(R"({"format":1,"outcome":"published","packages":[{"file":)"))
      << result.out;
}

TEST_F(JsonResultTest, PluginJsonIsTheSwitch) {
  const ProcessResult by_switch = jsonPublish();
  const ProcessResult by_setting = publish({{"PLUGIN_JSON", "True"}});
  EXPECT_EQ(by_setting.exit_status, 0);
  Json switched = Json::parse(by_switch.out);
  Json set = Json::parse(by_setting.out);
  switched.erase("seconds");
  set.erase("seconds");
  EXPECT_EQ(set, switched);
  // A value that is no flag is refused as every flag's, in plain text, since no JSON was asked.
  const ProcessResult refused = publish({{"PLUGIN_JSON", "yes"}});
  EXPECT_EQ(refused.out, R"(PLUGIN_JSON is "yes": set it to true or false)");
  EXPECT_EQ(refused.exit_status, 1);
}

TEST_F(JsonResultTest, DescribesEachKindOfEnd) {
  const struct {
    const char* name;
    Env settings;
    std::string failing;  // the line of the request that fails; "" for none
    int exit_status;
    Json expected;  // the members that the document must have
  } cases[] = {
      {"before any request, a setting missing",
       {{"PLUGIN_REPO", ""}, {"PLUGIN_VERIFY", "true"}},
       "",
       1,
       {{"outcome", "failed"},
        {"packages", Json::array()},
        {"repository", nullptr},
        {"publication", nullptr},
        {"requests", 0},
        {"check", nullptr}}},
      {"before any request, the packages chosen",
       {{"PLUGIN_PACKAGES", "*.udeb"}},
       "",
       1,
       {{"outcome", "failed"},
        {"packages", Json::array()},
        {"repository", "main"},
        {"publication", "s3:main:debian/stable"},
        {"requests", 0},
        {"check", nullptr}}},
      {"at the upload",
       {},
       lines::upload(),
       1,
       {{"outcome", "failed"},
        {"packages", Json::array({helloPackage()})},
        {"requests", 1},
        {"check", nullptr}}},
      {"at the upload, verifying",
       {{"PLUGIN_VERIFY", "true"}},
       lines::upload(),
       1,
       {{"outcome", "failed"},
        {"requests", lines::targetReads().size() + 1},
        {"check", "not-made"}}},
      {"at the add",
       {},
       lines::add(),
       1,
       {{"outcome", "failed"}, {"requests", 2}, {"check", nullptr}}},
      {"at the publish, whose answer echoes the passphrase",
       {},
       lines::publish(),
       1,
       {{"outcome", "failed"},
        {"packages", Json::array({helloPackage()})},
        {"repository", "main"},
        {"publication", "s3:main:debian/stable"},
        {"requests", 3},
        {"check", nullptr}}},
      {"a dry run",
       {{"PLUGIN_DRY_RUN", "true"}},
       "",
       0,
       {{"outcome", "dry-run"},
        {"packages", Json::array({helloPackage()})},
        {"repository", "main"},
        {"publication", "s3:main:debian/stable"},
        {"requests", lines::dryRunReads().size()},
        {"check", nullptr}}},
      {"a dry run that finds no repository",
       {{"PLUGIN_DRY_RUN", "true"}, {"PLUGIN_REPO", "other"}},
       "",
       1,
       {{"outcome", "failed"}, {"requests", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setOverride(refusing(c.failing));
    const Json document = jsonRun(c.settings, c.exit_status);
    for (const auto& [member, value] : c.expected.items()) {
      SCOPED_TRACE(member);
      EXPECT_EQ(document.value(member, Json("missing")), value);
    }
  }
}

TEST_F(JsonResultTest, HidesTheSecretsThatAnAnswerEchoes) {
  // The answer echoes the publish body, which holds the drawn passphrase JSON-escaped; the
  // run's checks (runFaults) look for it in the document as written and as decoded.
  server_.setOverride(refusing(lines::publish()));
  const ProcessResult result = jsonPublish();
  EXPECT_EQ(result.exit_status, 1);
  const Json document = Json::parse(result.out);
  EXPECT_NE(document["error"].get<std::string>().find(R"("Passphrase":"***")"), std::string::npos)
      << document["error"];
}

// The lines of a GITHUB_OUTPUT file with the delimiter of the heredoc form as DELIM.
std::string withDelimiterShown(const std::string& lines) {
  std::smatch found;
  if (!std::regex_search(lines, found, std::regex("<<(deb_publish_[0-9a-f]{32})\n"))) return lines;
  return std::regex_replace(lines, std::regex(found[1].str()), "DELIM");
}

TEST_F(JsonResultTest, GithubStepFilesGetTheOutcomeWithOrWithoutJson) {
  const TempDir github;
  const std::filesystem::path outputs = github.path() / "output";
  const std::filesystem::path summary = github.path() / "summary";
  writeFile(outputs, "earlier=1\n");
  const Env files = {{"GITHUB_OUTPUT", outputs.string()},
                     {"GITHUB_STEP_SUMMARY", summary.string()}};
  const ProcessResult plain = publish(files);
  // Standard output as without them.
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.exit_status, 0);
  const std::string published =
      "published=true\n"
      "packages=[\"hello_1.0-1_amd64.deb\"]\n"
      "publication<<DELIM\n"
      "s3:main:debian/stable\n"
      "DELIM\n";
  EXPECT_EQ(withDelimiterShown(readAll(outputs)), "earlier=1\n" + published);
  const std::string summary_published =
      "### deb-publish: published\n"
      "\n"
      "| Package file | Name | Version | Architecture |\n"
      "|---|---|---|---|\n"
      "| `hello_1.0-1_amd64.deb` | `hello` | `1.0-1` | `amd64` |\n"
      "\n"
      "Publication `s3:main:debian/stable` of the repository `main`.\n"
      "\n";
  EXPECT_EQ(readAll(summary), summary_published);

  // A failed run with --json; a publication whose name holds a "|", Markdown and HTML.
  std::filesystem::remove(outputs);
  std::filesystem::remove(summary);
  server_.setOverride(refusing(lines::upload()));
  Env failing = files;
  failing.emplace("PLUGIN_DISTRO", "st|able[x](https://repo.example.test)<img src=x>");
  const ProcessResult failed = jsonPublish(failing);
  EXPECT_EQ(failed.exit_status, 1);
  const Json document = Json::parse(failed.out);
  EXPECT_EQ(withDelimiterShown(readAll(outputs)),
            "published=false\n"
            "packages=[\"hello_1.0-1_amd64.deb\"]\n"
            "publication<<DELIM\n"
            "s3:main:debian/st|able[x](https://repo.example.test)<img src=x>\n"
            "DELIM\n");
  EXPECT_EQ(readAll(summary),
            "### deb-publish: failed\n"
            "\n"
            "| Package file | Name | Version | Architecture |\n"
            "|---|---|---|---|\n"
            "| `hello_1.0-1_amd64.deb` | `hello` | `1.0-1` | `amd64` |\n"
            "\n"
            "Publication `s3:main:debian/st|able[x](https://repo.example.test)<img src=x>` of the "
            "repository `main`.\n"
            "\n"
            "Error: `" +
                document["error"].get<std::string>() + "`\n\n");
}

TEST_F(JsonResultTest, AStepFileThatCannotBeWrittenGetsALineOnStandardError) {
  const TempDir github;
  const std::string missing = (github.path() / "no" / "output").string();
  const ProcessResult result = publish({{"GITHUB_OUTPUT", missing}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "cannot append to GITHUB_OUTPUT \"" + missing + "\": no such file or directory\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(JsonResultTest, AStepFileThatIsNoRegularFileGetsNothingAndTheRunEndsWithItsOwnStatus) {
  const TempDir github;
  const std::filesystem::path fifo = github.path() / "output.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string not_regular =
      "cannot append to GITHUB_OUTPUT \"" + fifo.string() +
      "\": not a regular file\ncannot append to GITHUB_STEP_SUMMARY \"/dev/null\": not a "
      "regular file\n";
  const Env files = {{"GITHUB_OUTPUT", fifo.string()}, {"GITHUB_STEP_SUMMARY", "/dev/null"}};
  // A FIFO without a reader, which a blocking open waits on for ever.
  ProcessResult result = publish(files);
  EXPECT_EQ(result.err, not_regular);
  EXPECT_EQ(result.exit_status, 0);
  // A FIFO with a reader, which gets nothing; a failed run.
  const debpublish::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.isOpen());
  server_.setOverride(refusing(lines::publish()));
  result = publish(files);
  EXPECT_EQ(result.err, not_regular);
  EXPECT_EQ(result.exit_status, 1);
  char byte = 0;
  EXPECT_EQ(::read(reader.get(), &byte, 1), 0);  // every writer gone, nothing written
}

// A step file's text, its lines with the heredoc's delimiter as DELIM; removes the file.
std::string takeStepFile(const std::filesystem::path& path) {
  std::string text = withDelimiterShown(readAll(path));
  std::filesystem::remove(path);
  return text;
}

// A secret of the run, its passphrase, and where a folder may hold it the folder of the
// publication too, which the stand-in then has.
class SecretsThatAreWordsOfTheOutputs : public JsonResultTest,
                                        public ::testing::WithParamInterface<std::string> {
 protected:
  SecretsThatAreWordsOfTheOutputs() : JsonResultTest(withFolder()) {}
  static bool inFolder() { return GetParam() != "\n"; }

 private:
  static standin::Options withFolder() {
    standin::Options options;
    if (inFolder()) options.folder = GetParam();
    return options;
  }
};

TEST_P(SecretsThatAreWordsOfTheOutputs, HideNothingOfTheirNamesOrStructure) {
  const std::string& secret = GetParam();
  const TempDir github;
  const std::filesystem::path outputs = github.path() / "output";
  const std::filesystem::path summary = github.path() / "summary";
  const std::string publication = inFolder() ? "s3:main:***/stable" : "s3:main:debian/stable";
  const std::string published_as = "s3:main:" + server_.options().folder + "/stable";
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(debpublish::quote(secret) + (failing ? ", failing" : ", published"));
    const Env settings = {{"PLUGIN_GPG_PASSWORD", secret},
                          {"GITHUB_OUTPUT", outputs.string()},
                          {"GITHUB_STEP_SUMMARY", summary.string()}};
    server_.setOverride(failing ? refusing(lines::publish({.publication = published_as}))
                                : standin::Server::Override());
    const ProcessResult result = jsonPublish(settings);
    EXPECT_EQ(result.exit_status, failing ? 1 : 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(schemaProblem(result.out), "");
    const Json document = Json::parse(result.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << result.out;
    EXPECT_EQ(document["outcome"], failing ? "failed" : "published");
    EXPECT_EQ(document["check"], nullptr);
    EXPECT_EQ(document["publication"], publication);
    EXPECT_EQ(document["packages"], Json::array({helloPackage()}));
    const std::string error = failing ? document["error"].get<std::string>() : "";
    // The answer echoed the publish body; its passphrase is hidden in every form.
    EXPECT_EQ(error.find(R"("Passphrase":")" + Json(secret).dump().substr(1)), std::string::npos)
        << error;
    EXPECT_EQ(takeStepFile(outputs), std::string("published=") + (failing ? "false" : "true") +
                                         "\npackages=[\"hello_1.0-1_amd64.deb\"]\n"
                                         "publication<<DELIM\n" +
                                         publication + "\nDELIM\n");
    EXPECT_EQ(takeStepFile(summary),
              std::string("### deb-publish: ") + (failing ? "failed" : "published") +
                  "\n\n| Package file | Name | Version | Architecture |\n|---|---|---|---|\n"
                  "| `hello_1.0-1_amd64.deb` | `hello` | `1.0-1` | `amd64` |\n\n"
                  "Publication `" +
                  publication + "` of the repository `main`.\n\n" +
                  (failing ? "Error: `" + error + "`\n\n" : ""));
    if (secret.size() >= debpublish::Redactor::kShortSecret) {
      EXPECT_EQ(error.find(secret), std::string::npos) << error;
    }
  }
}

// A secret's letters and digits as they are, each other byte as "_" and its hex code.
std::string secretName(const ::testing::TestParamInfo<std::string>& param) {
  std::string name;
  for (const char c : param.param) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += c;
    } else {
      constexpr std::string_view kDigits = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      name += {'_', kDigits[byte >> 4], kDigits[byte & 0xf]};
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(JsonResult, SecretsThatAreWordsOfTheOutputs,
                         ::testing::Values("published", "true", R"(null,"error")", "\"", "\n",
                                           "\\n", "=", "packages"),
                         secretName);

}  // namespace
}  // namespace e2e
