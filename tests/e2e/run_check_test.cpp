// The check that every run of the program passes through, fed made-up runs.
#include "e2e/run_check.h"

#include <gtest/gtest.h>

#include "e2e/run_fixture.h"

namespace e2e {
namespace {

using testsupport::Header;
using testsupport::RecordedRequest;

// The password and the passphrase hold a quote and a backslash, which JSON escapes, so the raw and
// the escaped form of each differ.
const DrawnSecrets kSecrets = {"user-0123456789", "pass\"word\\0123", "\"phrase\\<\xC3\xA9"};
// base64("user-0123456789:pass\"word\\0123")
const std::string kToken = "dXNlci0wMTIzNDU2Nzg5OnBhc3Mid29yZFwwMTIz";
// The port is not the https default, so a request to the right host on 443 still counts as another
// site; the path takes no part in that comparison.
const Env kEnv = {{"PLUGIN_APT_URL", "https://repo.example:8443/api"}};

// The fixed target lies under neither /api/repos/ nor /api/tasks/, so a DELETE made here counts as
// the removal of an upload directory until a test changes its target or body.
RecordedRequest request(std::string method, std::string authority, std::string body = "",
                        std::vector<Header> headers = {}) {
  return RecordedRequest{.method = std::move(method),
                         .target = "/api/files/hello-1.0-1",
                         .authority = std::move(authority),
                         .headers = std::move(headers),
                         .body = std::move(body)};
}

TEST(RunFaults, FindsNoneInACleanRun) {
  const std::vector<RecordedRequest> served = {
      request("POST", "repo.example:8443", "", {{"Authorization", "Basic " + kToken}}),
      request("GET", "cdn.repo.example:8443", "", {{"authorization", "Basic " + kToken}}),
      request("PUT", "repo.example:8443",
              R"({"Passphrase":"\"phrase\\\u003c)"
              "\xC3\xA9\"}"),
      request("GET", "elsewhere.example:8443"),
  };
  EXPECT_EQ(runFaults(kEnv, kSecrets, ProcessResult{.exit_status = 0}, served),
            std::vector<std::string>{});
}

// Each case plants one leak and compares the whole list. The first output is no JSON document, so
// its decoded texts are empty and the password is reported for standard output alone.
TEST(RunFaults, FindsEachLeak) {
  struct Case {
    const char* name;
    ProcessResult result;
    std::vector<RecordedRequest> served;
    std::vector<std::string> faults;
  };
  const std::string escaped_passphrase = R"(\"phrase\\\u003c)"
                                         "\xC3\xA9";
  // At a foreign authority the Authorization field itself is the fault, whatever its value.
  // "repo.example.evil" starts with the base host but does not end in ".repo.example", so it is no
  // subdomain.
  const Case cases[] = {
      {"password echoed",
       {.out = "denied for pass\"word\\0123"},
       {},
       {"the password on standard output"}},
      {"token echoed",
       {.err = "got Basic " + kToken + "\n"},
       {},
       {"the Basic token on standard error"}},
      {"escaped passphrase echoed",
       {.out = "answer: " + escaped_passphrase},
       {},
       {"the passphrase on standard output"}},
      // Every byte escaped as \uXXXX, as no other check of the outputs reads it.
      {"passphrase in a JSON document, escaped in full",
       {.out = R"({"error":"answer: \u0022\u0070hrase\u005C\u003c\u00e9"})"},
       {},
       {"the passphrase on the JSON texts of standard output"}},
      {"password in a JSON name",
       {.out = R"({"pass\u0022word\\0123":1})"},
       {},
       {"the password on the JSON texts of standard output"}},
      {"sanitizer",
       {.err = "==1==ERROR: AddressSanitizer: heap-use-after-free"},
       {},
       {"a sanitizer report: ==1==ERROR: AddressSanitizer: heap-use-after-free"}},
      {"another host",
       {},
       {request("GET", "repo.example.evil:8443", "", {{"Authorization", "Basic Og=="}})},
       {R"(Authorization in GET "/api/files/hello-1.0-1" to "repo.example.evil:8443")"}},
      {"another port",
       {},
       {request("GET", "repo.example:443", "", {{"Authorization", "Basic Og=="}})},
       {R"(Authorization in GET "/api/files/hello-1.0-1" to "repo.example:443")"}},
      {"a parent domain",
       {},
       {request("GET", "example:8443", "", {{"Authorization", "Basic Og=="}})},
       {R"(Authorization in GET "/api/files/hello-1.0-1" to "example:8443")"}},
      {"token in another field",
       {},
       {request("POST", "repo.example:8443", "", {{"X-Auth", kToken}})},
       {R"(the Basic token outside Authorization in POST "/api/files/hello-1.0-1" to )"
        R"("repo.example:8443")"}},
      {"password in a body",
       {},
       {request("POST", "repo.example:8443", "pass\"word\\0123")},
       {R"(the password in POST "/api/files/hello-1.0-1" to "repo.example:8443")"}},
      {"passphrase in another body",
       {},
       {request("POST", "repo.example:8443", escaped_passphrase)},
       {R"(the passphrase in POST "/api/files/hello-1.0-1" to "repo.example:8443")"}},
      {"passphrase in a field",
       {},
       {request("PUT", "repo.example:8443", "", {{"Referer", "\"phrase\\<\xC3\xA9"}})},
       {R"(the passphrase in PUT "/api/files/hello-1.0-1" to "repo.example:8443")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runFaults(kEnv, kSecrets, c.result, c.served), c.faults);
  }
}

// Varies the settings, exit status, target and body of a single DELETE, since misplacedRemoval
// decides by all four and returns the first fault it meets, starting with the rules for packages.
TEST(RunFaults, FindsARemovalOfTheUploadDirectoryWhereNoneBelongs) {
  Env verifying = kEnv;
  verifying.emplace("PLUGIN_VERIFY", "true");
  Env lower_case = kEnv;
  // Both the name and the value differ in case from the usual setting: flagOn looks up the
  // lower-case name second and lowers the value before comparing it.
  lower_case.emplace("plugin_verify", "TRUE");
  const ProcessResult failed{.exit_status = 1};
  const ProcessResult passed{.exit_status = 0};
  RecordedRequest remove = request("DELETE", "repo.example:8443");
  RecordedRequest with_body = remove;
  with_body.body = "x";
  RecordedRequest elsewhere = remove;
  elsewhere.target = "/api/repos/main";
  const std::string name = R"(DELETE "/api/files/hello-1.0-1" to "repo.example:8443")";
  Env keeping = kEnv;
  keeping.emplace("PLUGIN_KEEP", "2");
  RecordedRequest bare_prune = remove;
  bare_prune.target = "/api/repos/main/packages";
  RecordedRequest prune = bare_prune;
  // The body has to start with exactly {"PackageRefs":[ since that prefix marks a removal of
  // packages; bare_prune keeps the same target without a body.
  prune.body = R"({"PackageRefs":["Pamd64 hello 0.9 681ae7fa7d90f860"]})";
  prune.headers.push_back({"Content-Type", "application/json"});
  RecordedRequest redirected_prune = prune;
  // Only the body still tells that packages are removed.
  redirected_prune.target = "/again";
  const std::string prune_name = R"(DELETE "/api/repos/main/packages" to "repo.example:8443")";
  Env tasks = kEnv;
  tasks.emplace("PLUGIN_ASYNC", "True");
  RecordedRequest task = remove;
  task.target = "/api/tasks/12";
  RecordedRequest task_with_body = task;
  task_with_body.body = "x";
  const std::string task_name = R"(DELETE "/api/tasks/12" to "repo.example:8443")";
  const struct {
    const char* name;
    Env env;
    ProcessResult result;
    RecordedRequest served;
    std::vector<std::string> faults;
  } cases[] = {
      {"after a failed run that verifies", verifying, failed, remove, {}},
      {"with the lower-case setting", lower_case, failed, remove, {}},
      {"without the check",
       kEnv,
       failed,
       remove,
       {"a removal without PLUGIN_VERIFY=true: " + name}},
      {"after a run that passed",
       verifying,
       passed,
       remove,
       {"a removal in a run that did not fail: " + name}},
      {"with a body", verifying, failed, with_body, {"a body in " + name}},
      // Where a redirect of the removal leads.
      {"elsewhere", verifying, failed, elsewhere, {}},
      {"of packages with PLUGIN_KEEP", keeping, passed, prune, {}},
      {"of packages without PLUGIN_KEEP",
       kEnv,
       passed,
       prune,
       {"a removal of packages without PLUGIN_KEEP: " + prune_name}},
      {"of packages where a redirect leads", keeping, passed, redirected_prune, {}},
      {"of packages without a body",
       keeping,
       passed,
       bare_prune,
       {"a removal of packages without its JSON body: " + prune_name}},
      {"of a task with PLUGIN_ASYNC", tasks, passed, task, {}},
      {"of a task without PLUGIN_ASYNC",
       verifying,
       failed,
       task,
       {"a removal of a task without PLUGIN_ASYNC=true: " + task_name}},
      {"of a task with a body", tasks, passed, task_with_body, {"a body in " + task_name}},
      {"where a redirect of a task's removal leads", tasks, passed, elsewhere, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // None of these requests holds a secret or an Authorization field, so only the DELETE rules
    // can add a fault.
    EXPECT_EQ(runFaults(c.env, kSecrets, c.result, {c.served}), c.faults);
  }
}

// Without an https base no authority may receive Authorization. The first environment has no URL
// at all; the second names the very host and port of the request, but over http, so it fails as
// well.
TEST(RunFaults, AllowsNoAuthorizationWithoutAnHttpsBase) {
  const std::vector<RecordedRequest> served = {
      request("POST", "repo.example:8443", "", {{"Authorization", "Basic Og=="}})};
  for (const Env& env : {Env{}, Env{{"PLUGIN_APT_URL", "http://repo.example:8443"}}}) {
    EXPECT_EQ(runFaults(env, kSecrets, ProcessResult{}, served),
              std::vector<std::string>{
                  R"(Authorization in POST "/api/files/hello-1.0-1" to "repo.example:8443")"});
  }
}

// An empty secret must match nothing, although find would report it at position 0 of any text;
// holds rules it out, and an empty password leaves the token empty too.
TEST(RunFaults, LooksOnlyForDrawnSecrets) {
  const ProcessResult echoed{.out = "pw", .err = "pw"};
  const std::vector<RecordedRequest> served = {request("POST", "repo.example:8443", "pw")};
  EXPECT_EQ(runFaults(kEnv, DrawnSecrets{}, echoed, served), std::vector<std::string>{});
}

TEST(DrawSecrets, DrawsLongSecretsOnlyWhereTheTestSetNone) {
  Env env;
  const DrawnSecrets drawn = drawSecrets(env);
  EXPECT_GE(drawn.user.size(), 12u);
  EXPECT_GE(drawn.password.size(), 12u);
  EXPECT_GE(drawn.passphrase.size(), 12u);
  EXPECT_NE(drawn.passphrase.find('"'), std::string::npos);
  EXPECT_NE(drawn.passphrase.find('\\'), std::string::npos);
  EXPECT_EQ(env, (Env{{"PLUGIN_APT_USERNAME", drawn.user},
                      {"PLUGIN_APT_PASSWORD", drawn.password},
                      {"PLUGIN_GPG_PASSWORD", drawn.passphrase}}));
  // The environment is emptied first, as names already set would stop the drawing and leave the
  // password "", which differs from the first one without proving anything.
  EXPECT_NE(drawSecrets(env = {}).password, drawn.password);

  // Presence counts, not content: an empty password alone keeps both credentials from being drawn,
  // and no user name is added.
  Env set = {{"PLUGIN_APT_PASSWORD", ""}, {"PLUGIN_GPG_PASSWORD", "pw"}};
  const DrawnSecrets none = drawSecrets(set);
  EXPECT_EQ(none.user + none.password + none.passphrase, "");
  EXPECT_EQ(set, (Env{{"PLUGIN_APT_PASSWORD", ""}, {"PLUGIN_GPG_PASSWORD", "pw"}}));
}

TEST(Traffic, SeesTheRequestsOfARunWithTheDrawnSecrets) {
  // Has to exist before Traffic is made, which counts the requests of the servers alive at that
  // moment.
  testsupport::TestServer server;
  PublishRun run;
  run.addPackage();
  ASSERT_EQ(run.publish(serverEnv(server)).out, "");
  const Traffic traffic;
  ASSERT_EQ(run.publish(serverEnv(server)).out, "");
  const std::vector<RecordedRequest> seen = traffic.since();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/api/files/hello-1.0-1");
  // base64 of two 16-byte secrets and a colon
  EXPECT_EQ(seen[0].header("Authorization").value_or("").size(), 6u + 44u);
  // Each run draws its own credentials, so the first request of the second run must not carry
  // those of the server's first request.
  EXPECT_NE(seen[0].header("Authorization"), server.requests()[0].header("Authorization"));
  EXPECT_NE(seen[2].body.find(R"(\\\u003c)"
                              "\xC3\xA9"),
            std::string::npos)
      << seen[2].body;
}

}  // namespace
}  // namespace e2e
