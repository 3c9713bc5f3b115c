/*
 * Checks what a run reports at its end: a JSON document, the outputs for GitHub Actions and a
 * Markdown summary, each built from one RunOutcome. An error text makes the outcome failed in all
 * three. Secrets are hidden by the outcome's own redactor, while each format adds its own quoting,
 * so the tests feed in texts that would break that quoting. The last test covers the step that
 * fills in a package's size and digest from its file.
 */
#include "app/run_result.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "files.h"
#include "temp_dir.h"

namespace debpublish {
namespace {

using Json = nlohmann::json;

// A run that failed at its publish, whose texts hold the secret "s3cr3t-words" in several forms.
RunOutcome failedRun() {
  // The publication is the hard value here: it holds the secret, a vertical bar that would split a
  // table cell, and a line break that matters to each of the three formats.
  RunOutcome outcome{.error = "publish refused",
                     .json = true,
                     .verify = true,
                     .repository = "main",
                     .publication = "s3:main:s3cr3t-words/sta|ble\nx",
                     .packages = {{"out/hello_1.0-1_amd64.deb", "hello", "1.0-1", "amd64", 4,
                                   std::string(64, 'a')}},
                     .requests = 5,
                     .check = CheckSeen::Lost,
                     .redactor = Redactor({"s3cr3t-words"})};
  return outcome;
}

TEST(RunResult, WritesEveryMemberInTheSchemasOrderEachSecretHidden) {
  const std::string document = resultDocument(failedRun(), 1.5);
  // The whole text is compared, not a parsed value, since parsing would lose the order of the
  // members. Inside the raw strings \n is the two-character JSON escape; the last "\n" is the real
  // line break that ends the document.
  EXPECT_EQ(document,
            R"({"format":1,"outcome":"failed","packages":[{"file":"out/hello_1.0-1_amd64.deb",)"
            R"("name":"hello","version":"1.0-1","architecture":"amd64","size":4,"sha256":")" +
                std::string(64, 'a') +
                R"("}],"repository":"main","publication":"s3:main:***/sta|ble\nx",)"
                R"("requests":5,"seconds":1.5,"check":"lost","error":"publish refused"})"
                "\n");
}

TEST(RunResult, NamesTheOutcomeAndTheCheckOfEachKindOfRun) {
  // An outcome without an error counts as published, or as dry-run when that flag is set; an error
  // wins over both. The check is null while verify is off, but "not-made" when verify is on and
  // the run ended before a check, so a reader can tell the two apart.
  const struct {
    const char* name;
    RunOutcome outcome;
    const char* shown;
    Json check;
  } cases[] = {
      {"published", {}, "published", nullptr},
      {"a dry run", {.dry_run = true}, "dry-run", nullptr},
      {"a failed dry run", {.error = "no", .dry_run = true}, "failed", nullptr},
      {"verified", {.verify = true, .check = CheckSeen::Kept}, "published", "kept"},
      {"check failed",
       {.error = "x", .verify = true, .check = CheckSeen::Failed},
       "failed",
       "failed"},
      {"no check made", {.error = "x", .verify = true}, "failed", "not-made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcomeName(c.outcome), c.shown);
    const Json document = Json::parse(resultDocument(c.outcome, 0));
    EXPECT_EQ(document["outcome"], c.shown);
    EXPECT_EQ(document["check"], c.check);
    // No row sets a repository, and the empty text is expected as null, not as "".
    EXPECT_EQ(document["repository"], nullptr);
    EXPECT_EQ(document["error"], c.outcome.error.empty() ? Json(nullptr) : Json(c.outcome.error));
  }
}

TEST(RunResult, WritesBytesThatAreNoUtf8AsReplacementCharacters) {
  // The byte 0xff can't occur in UTF-8, and by default the JSON library throws when it serializes
  // such a string. A file name may still hold it, so the document carries U+FFFD in its place, the
  // bytes EF BF BD, and can be parsed.
  RunOutcome outcome{.packages = {{"h\xff_1_all.deb", "h\xff", "1", "all", 0, {}}}};
  const Json document = Json::parse(resultDocument(outcome, 0));
  EXPECT_EQ(document["packages"][0]["file"], "h\xEF\xBF\xBD_1_all.deb");
}

TEST(RunResult, GivesGithubItsOutputsWithThePublicationInTheHeredocForm) {
  // A name=value line ends at the first line break, so the publication, which may contain one,
  // goes between two delimiter lines instead. The packages stay on one line as a JSON array of
  // their files.
  EXPECT_EQ(githubOutputs(failedRun(), "DELIM"),
            "published=false\n"
            "packages=[\"out/hello_1.0-1_amd64.deb\"]\n"
            "publication<<DELIM\n"
            "s3:main:***/sta|ble\nx\n"
            "DELIM\n");
  const RunOutcome published{.publication = "s3:main:/stable",
                             .packages = {{"a_1_all.deb", "a", "1", "all", 0, {}},
                                          {"b_1_all.deb", "b", "1", "all", 0, {}}}};
  EXPECT_EQ(githubOutputs(published, "D"),
            "published=true\npackages=[\"a_1_all.deb\",\"b_1_all.deb\"]\n"
            "publication<<D\ns3:main:/stable\nD\n");
  // Before the settings were read: nothing is known.
  EXPECT_EQ(githubOutputs(RunOutcome{.error = "PLUGIN_REPO is not set"}, "D"),
            "published=false\npackages=[]\npublication<<D\n\nD\n");
}

TEST(RunResult, SummarizesInMarkdownEachCellEscaped) {
  // The line break in the publication becomes a space, which keeps the code span on one line. Its
  // vertical bar stays bare, because that sentence is outside the table.
  EXPECT_EQ(stepSummary(failedRun()),
            "### deb-publish: failed\n"
            "\n"
            "| Package file | Name | Version | Architecture |\n"
            "|---|---|---|---|\n"
            "| `out/hello_1.0-1_amd64.deb` | `hello` | `1.0-1` | `amd64` |\n"
            "\n"
            "Publication `s3:main:***/sta|ble x` of the repository `main`.\n"
            "\n"
            "Error: `publish refused`\n"
            "\n");
  // With no packages and no publication known, the table and the publication sentence are left out
  // and only the heading and the error remain.
  EXPECT_EQ(stepSummary(RunOutcome{.error = "PLUGIN_REPO is not set"}),
            "### deb-publish: failed\n\nError: `PLUGIN_REPO is not set`\n\n");
}

TEST(RunResult, SummarizesEachTextFromOutsideAsCodeThatNothingInItEnds) {
  // Each text becomes a code span whose fence is one backtick longer than the longest run inside:
  // ``three`` needs a fence of three. A space is added at both ends when the text begins or ends
  // with a backtick or a space, since Markdown strips one from each side. Line breaks turn into
  // spaces, and only a table cell needs its vertical bar escaped.
  const struct {
    const char* text;
    const char* in_table;  // as a table cell shows it
    const char* alone;     // as a line of text shows it
  } cases[] = {
      {"<img src=x onerror=alert(1)>", "`<img src=x onerror=alert(1)>`",
       "`<img src=x onerror=alert(1)>`"},
      {"[fix here](https://repo.example.test/x) **now**",
       "`[fix here](https://repo.example.test/x) **now**`",
       "`[fix here](https://repo.example.test/x) **now**`"},
      {"a|b", "`a\\|b`", "`a|b`"},
      {"one `two` ``three``", "``` one `two` ``three`` ```", "``` one `two` ``three`` ```"},
      {"`", "`` ` ``", "`` ` ``"},
      {" padded", "`  padded `", "`  padded `"},
      {"two\nlines\r", "` two lines  `", "` two lines  `"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const RunOutcome outcome{.error = c.text,
                             .repository = "main",
                             .publication = "s3:main:/stable",
                             .packages = {{"hello_1_all.deb", c.text, "1", "all", 0, {}}}};
    EXPECT_EQ(stepSummary(outcome), std::string("### deb-publish: failed\n\n"
                                                "| Package file | Name | Version | Architecture |\n"
                                                "|---|---|---|---|\n"
                                                "| `hello_1_all.deb` | ") +
                                        c.in_table +
                                        " | `1` | `all` |\n\nPublication `s3:main:/stable` of the "
                                        "repository `main`.\n\nError: " +
                                        c.alone + "\n\n");
  }
}

// Secrets that are words of the documents themselves, or their punctuation.
TEST(RunResult, HidesTheSecretsInEachValueAndKeepsEveryNameAndStructure) {
  // Each value has to be redacted before the document is put together. Redacting the finished text
  // would turn the name "published" into asterisks for the first secret, and a secret of one
  // quotation mark would destroy the JSON.
  for (const std::string secret :
       {"published", "true", "false", R"(null,"error")", "\"", "\n", "\\n", "=", "packages"}) {
    SCOPED_TRACE(secret);
    for (const bool failed : {false, true}) {
      RunOutcome outcome{.json = true,
                         .repository = "main",
                         .publication = "s3:main:" + secret + "/stable",
                         .packages = {{"out/hello_1.0-1_amd64.deb", "hello", "1.0-1", "amd64", 4,
                                       std::string(64, 'a')}},
                         .requests = 3,
                         .redactor = Redactor({secret})};
      if (failed) outcome.error = "refused {\"Passphrase\":\"" + secret + "\"}";

      // With exceptions switched off, a text that is no JSON comes back as a discarded value, so
      // the assertion can show the document itself.
      const Json document = Json::parse(resultDocument(outcome, 0.5), nullptr, false);
      ASSERT_FALSE(document.is_discarded()) << resultDocument(outcome, 0.5);
      EXPECT_EQ(document["outcome"], failed ? "failed" : "published");
      EXPECT_EQ(document["check"], nullptr);
      EXPECT_EQ(document["requests"], 3);
      EXPECT_EQ(document["packages"][0]["file"], "out/hello_1.0-1_amd64.deb");
      EXPECT_EQ(document["publication"], "s3:main:***/stable");
      // The error as the redaction gives it alone (a secret of one quotation mark hides each
      // that stands alone).
      EXPECT_EQ(document["error"], failed ? Json(outcome.redactor.redact(outcome.error)) : Json());
      // Only a secret of at least this length has a fixed expected text; for shorter ones the
      // comparison above with the redactor's own result has to do.
      if (failed && secret.size() >= Redactor::kShortSecret) {
        EXPECT_EQ(document["error"], R"(refused {"Passphrase":"***"})");
      }

      EXPECT_EQ(githubOutputs(outcome, "DELIM"),
                std::string("published=") + (failed ? "false" : "true") +
                    "\npackages=[\"out/hello_1.0-1_amd64.deb\"]\n"
                    "publication<<DELIM\ns3:main:***/stable\nDELIM\n");

      // The word in the heading is the program's own, so it must survive even when the secret is
      // "published".
      const std::string summary = stepSummary(outcome);
      EXPECT_TRUE(summary.starts_with(std::string("### deb-publish: ") +
                                      (failed ? "failed" : "published") + "\n"))
          << summary;
      EXPECT_NE(summary.find("Publication `s3:main:***/stable` of the repository `main`."),
                std::string::npos)
          << summary;
    }
  }
}

TEST(RunResult, DescribesAPackageFromOneReadOfItsBytes) {
  const TempDir dir;
  const std::filesystem::path file = dir.path() / "hello_1.0-1_amd64.deb";
  testsupport::writeFile(file, "abc");
  PackageResult result;
  // An empty return means success, and the size and the digest are then in the result; otherwise
  // the return is the error text.
  EXPECT_EQ(describePackage(file.string(), result), "");
  EXPECT_EQ(result.size, 3U);
  // The SHA-256 of "abc" (FIPS 180-2, appendix B.1).
  EXPECT_EQ(result.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A missing file is reported through the returned text, with the path in it, and not by an
  // exception.
  const std::string missing = (dir.path() / "gone.deb").string();
  EXPECT_EQ(describePackage(missing, result), "open " + missing + ": no such file or directory");
}

}  // namespace
}  // namespace debpublish
