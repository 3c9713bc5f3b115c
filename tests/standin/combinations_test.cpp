// The opt-in settings as users combine them: every pair of them in one run against the stand-in,
// each row holding the same invariants. A run that exits 0 has each of its packages in the
// repository and in the published tree, served with the bytes that it uploaded; it removes
// nothing that it added; a dry run changes nothing; no output shows a secret; every output
// document is well-formed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "e2e/result_schema.h"
#include "e2e/run_fixture.h"
#include "standin/direct_request.h"
#include "standin/published_tree.h"
#include "standin/standin_process.h"
#include "temp_dir.h"
#include "util/base64.h"

namespace standin_test {
namespace {

namespace fs = std::filesystem;
using e2e::Env;
using e2e::ProcessResult;
using e2e::PublishRun;

constexpr const char* kUser = "ci";
constexpr const char* kPassword = "pw-7c1f9e2a5b04";
constexpr const char* kPassphrase = "gpg-4d8e0b3f6a91";

enum Setting : unsigned {
  kVerify = 1U << 0,
  kDryRun = 1U << 1,
  kPackages = 1U << 2,
  kKeep = 1U << 3,
  kReplace = 1U << 4,
  kStorage = 1U << 5,
  kPublicUrl = 1U << 6,
  kAsync = 1U << 7,
  kJson = 1U << 8,
};

constexpr struct {
  Setting setting;
  const char* name;
} kSettings[] = {{kVerify, "Verify"},       {kDryRun, "DryRun"},   {kPackages, "Packages"},
                 {kKeep, "Keep"},           {kReplace, "Replace"}, {kStorage, "Storage"},
                 {kPublicUrl, "PublicUrl"}, {kAsync, "Async"},     {kJson, "Json"}};

// Two of the settings, on together.
struct Pair {
  unsigned on;
  std::string name;
};

// How gtest shows a row in the list of tests: its name.
void PrintTo(const Pair& pair, std::ostream* out) { *out << pair.name; }

std::vector<Pair> everyPair() {
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < std::size(kSettings); ++i) {
    for (std::size_t j = i + 1; j < std::size(kSettings); ++j) {
      pairs.push_back({kSettings[i].setting | kSettings[j].setting,
                       std::string(kSettings[i].name) + "And" + kSettings[j].name});
    }
  }
  return pairs;
}

std::string fileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The package files of a run: one, or with PLUGIN_PACKAGES several, two of them versions of one
// name; the bytes are no package, so that the stand-in names each after its file.
std::vector<std::string> packageFiles(bool several) {
  if (!several) return {"hello_1.0-1_amd64.deb"};
  return {"hello-doc_1.0-1_all.deb", "hello_1.0-1_amd64.deb", "hello_1.1-1_amd64.deb"};
}

std::string buildOf(const std::string& file) { return "a build of " + file; }

// The stand-in's answer to a direct GET of `path`, with the credentials that it takes.
DirectAnswer get(const StandinProcess& standin, const std::string& path) {
  const std::string token = debpublish::base64(std::string(kUser) + ":" + kPassword);
  return send({.url = standin.url(path), .headers = {"Authorization: Basic " + token}},
              standin.caFile());
}

// The references that the stand-in lists for NAME_VERSION_ARCH; empty when it holds none.
std::vector<std::string> listed(const StandinProcess& standin, const std::string& stem) {
  const DirectAnswer answer = get(standin, "/api/repos/main/packages?q=" + stem);
  EXPECT_EQ(answer.status, 200) << answer.body;
  const nlohmann::json refs = nlohmann::json::parse(answer.body, nullptr, false);
  return refs.is_array() ? refs.get<std::vector<std::string>>() : std::vector<std::string>{};
}

// What a dry run must leave as it is: the versions listed of hello and hello-doc, the published
// tree's Release and Packages, and the upload directories.
struct Held {
  std::string hello, doc, release, packages;
  std::set<std::string> uploads;
  bool operator==(const Held&) const = default;
};

Held heldBy(const StandinProcess& standin) {
  const auto versions = [&standin](const char* name, const char* architecture) {
    return get(standin, std::string("/api/repos/main/packages?q=Name%20(") + name +
                            ")%2C%20%24Architecture%20(" + architecture + ")")
        .body;
  };
  Held held{versions("hello", "amd64"),
            versions("hello-doc", "all"),
            fileBytes(standin.dir() / "public/debian/dists/stable/Release"),
            fileBytes(standin.dir() / "public/debian/dists/stable/main/binary-amd64/Packages"),
            {}};
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(standin.dir() / "upload", error)) {
    held.uploads.insert(entry.path().filename().string());
  }
  return held;
}

// The values of a GITHUB_OUTPUT file, "NAME=VALUE" and "NAME<<DELIMITER" lines; `problem` tells
// the first line of no such form, or an unterminated value.
std::map<std::string, std::string> outputsIn(const std::string& text, std::string& problem) {
  std::map<std::string, std::string> outputs;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      problem = "no line break after " + text.substr(start);
      return outputs;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t heredoc = lines[i].find("<<");
    const std::size_t equals = lines[i].find('=');
    if (heredoc != std::string::npos && heredoc < equals) {
      const std::string delimiter = lines[i].substr(heredoc + 2);
      std::string value;
      std::size_t j = i + 1;
      for (; j < lines.size() && lines[j] != delimiter; ++j)
        value += (j > i + 1 ? "\n" : "") + lines[j];
      if (delimiter.empty() || j == lines.size()) problem = "unterminated " + lines[i];
      outputs[lines[i].substr(0, heredoc)] = value;
      i = j;
    } else if (equals != std::string::npos && equals > 0) {
      outputs[lines[i].substr(0, equals)] = lines[i].substr(equals + 1);
    } else {
      problem = "a line of no output: " + lines[i];
    }
  }
  return outputs;
}

class Combined : public ::testing::TestWithParam<Pair> {};

// Publishes `file` with `bytes` alone, with the settings of `base`, before the row's run.
void publishBefore(const StandinProcess& standin, const Env& base, const std::string& file,
                   const std::string& bytes) {
  PublishRun before(e2e::Program::ShortWaits);
  e2e::writeFile(before.dir() / file, bytes);
  const ProcessResult result = before.publish(standin.env(base));
  ASSERT_EQ(result.out, "") << file;
  ASSERT_EQ(result.exit_status, 0) << file;
}

TEST_P(Combined, PublishesEveryPackageRemovesNothingItAddedAndShowsNoSecret) {
  const unsigned on = GetParam().on;
  const auto has = [on](Setting setting) { return (on & setting) != 0; };
  std::vector<std::string> args = {"--user",  kUser,          "--password",
                                   kPassword, "--passphrase", kPassphrase};
  if (has(kStorage)) args.insert(args.end(), {"--storage", "local"});
  StandinProcess standin(args);
  Env base = {{"PLUGIN_REPO", "main"},
              {"PLUGIN_FOLDER", "debian"},
              {"PLUGIN_DISTRO", "stable"},
              {"PLUGIN_APT_USERNAME", kUser},
              {"PLUGIN_APT_PASSWORD", kPassword},
              {"PLUGIN_GPG_PASSWORD", kPassphrase}};
  if (has(kStorage)) base["PLUGIN_STORAGE"] = "local";

  // The repository holds an old version, and for PLUGIN_REPLACE another build of the version
  // that the run publishes.
  publishBefore(standin, base, "hello_0.9-1_amd64.deb", "a build of 0.9-1");
  if (has(kReplace)) publishBefore(standin, base, "hello_1.0-1_amd64.deb", "an older build");

  PublishRun run(e2e::Program::ShortWaits);
  const std::vector<std::string> files = packageFiles(has(kPackages));
  for (const std::string& file : files) e2e::writeFile(run.dir() / file, buildOf(file));
  Env env = base;
  const std::map<Setting, Env> settings = {
      {kVerify, {{"PLUGIN_VERIFY", "true"}}},
      {kDryRun, {{"PLUGIN_DRY_RUN", "true"}}},
      {kPackages, {{"PLUGIN_PACKAGES", "*.deb"}}},
      {kKeep, {{"PLUGIN_KEEP", "1"}}},
      {kReplace, {{"PLUGIN_REPLACE", "true"}}},
      {kStorage, {}},
      {kPublicUrl,
       {{"PLUGIN_PUBLIC_URL", standin.publicUrl("/debian")},
        {"PLUGIN_SIGNING_KEY", (standin.dir() / "signing-key.asc").string()}}},
      {kAsync, {{"PLUGIN_ASYNC", "true"}}},
      {kJson, {{"PLUGIN_JSON", "true"}}},
  };
  for (const auto& [setting, values] : settings) {
    if (has(setting)) env.insert(values.begin(), values.end());
  }
  const TempDir steps;
  env["GITHUB_OUTPUT"] = (steps.path() / "output").string();
  env["GITHUB_STEP_SUMMARY"] = (steps.path() / "summary").string();

  const Held before = heldBy(standin);
  const ProcessResult result = run.publish(standin.env(env));
  const std::string output = fileBytes(steps.path() / "output");
  const std::string summary = fileBytes(steps.path() / "summary");
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;

  // No secret in any output.
  const std::string token = debpublish::base64(std::string(kUser) + ":" + kPassword);
  for (const auto& [name, text] :
       std::map<std::string, std::string>{{"stdout", result.out},
                                          {"stderr", result.err},
                                          {"GITHUB_OUTPUT", output},
                                          {"GITHUB_STEP_SUMMARY", summary}}) {
    SCOPED_TRACE(name);
    for (const std::string& secret : {std::string(kPassword), std::string(kPassphrase), token}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }

  // Every output document well-formed, naming the run's packages.
  const bool dry = has(kDryRun);
  if (has(kJson)) {
    EXPECT_EQ(e2e::schemaProblem(result.out), "") << result.out;
    const nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << result.out;
    std::vector<std::string> named;
    for (const nlohmann::json& package : document["packages"]) named.push_back(package["file"]);
    EXPECT_EQ(named, files);
  } else if (dry) {
    EXPECT_TRUE(result.out.starts_with("dry run, nothing changed; a run would send\n"))
        << result.out;
  } else {
    EXPECT_EQ(result.out, "");
  }
  std::string problem;
  const std::map<std::string, std::string> outputs = outputsIn(output, problem);
  EXPECT_EQ(problem, "") << output;
  EXPECT_EQ(outputs.size(), 3U) << output;
  EXPECT_EQ(outputs.count("publication"), 1U) << output;
  EXPECT_EQ(outputs.count("published") ? outputs.at("published") : "", dry ? "false" : "true");
  const nlohmann::json listed_files = nlohmann::json::parse(
      outputs.count("packages") ? outputs.at("packages") : "", nullptr, false);
  EXPECT_EQ(listed_files, nlohmann::json(files)) << output;
  EXPECT_TRUE(summary.starts_with("### deb-publish: ")) << summary;
  for (const std::string& file : files) {
    EXPECT_NE(summary.find("| `" + file + "` |"), std::string::npos) << summary;
  }

  // A dry run changes nothing; a run leaves each of its packages in the repository and the tree,
  // served with its bytes, and no upload directory.
  const Held after = heldBy(standin);
  if (dry) {
    EXPECT_EQ(after, before);
    return;
  }
  EXPECT_EQ(after.uploads, std::set<std::string>{});
  const std::set<std::string> published = publishedPackages(standin.dir());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string stem = file.substr(0, file.rfind('.'));
    EXPECT_EQ(listed(standin, stem).size(), 1U);
    EXPECT_EQ(published.count(stem), 1U);
    const std::string name = stem.substr(0, stem.find('_'));
    const DirectAnswer served =
        send({.url = standin.publicUrl("/debian/pool/main/h/" + name + "/" + file)}, "");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, buildOf(file));
  }
  // The old version goes only with PLUGIN_KEEP.
  EXPECT_EQ(listed(standin, "hello_0.9-1_amd64").size(), has(kKeep) ? 0U : 1U);
}

INSTANTIATE_TEST_SUITE_P(EveryPair, Combined, ::testing::ValuesIn(everyPair()),
                         [](const ::testing::TestParamInfo<Pair>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace standin_test
