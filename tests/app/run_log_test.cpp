/*
 * Checks the log lines of a run in two layers. Plain functions turn a request record or a repair
 * decision into one line of text; RunLog then chooses by its two flags which lines to pass on, and
 * hides the secrets before a line reaches the sink. The tests give the sink as a lambda, so
 * nothing is written to a real terminal.
 */
#include "app/run_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/repo_client.h"

namespace debpublish {
namespace {

using namespace std::chrono_literals;

TEST(RunLog, WritesOneLinePerRequest) {
  // The members stand in the order method, URL, status, bytes sent, bytes received, seconds and
  // whether the connection was reused. Sizes get a binary unit with one decimal, so 1258291 bytes
  // are 1.2 MiB, and times get two, so 0.005 s shows as 0.01 s. A status of 0 stands for no
  // response at all.
  const struct {
    RequestRecord record;
    const char* line;
  } cases[] = {
      {{Method::Post, "https://repo.example.test/api/files/hello-1.0-1", 200, 1258291, 24, 0.314,
        false},
       "POST https://repo.example.test/api/files/hello-1.0-1 -> 200 OK, 1.2 MiB sent, 24 B "
       "received in 0.31 s, new connection"},
      {{Method::Get, "https://repo.example.test/api/repos/main/packages?q=x", 404, 0, 2048, 2.0,
        true},
       "GET https://repo.example.test/api/repos/main/packages?q=x -> 404 Not Found, 0 B sent, "
       "2.0 KiB received in 2.00 s, reused connection"},
      {{Method::Put, "https://***@repo.example.test/x", 0, 105, 0, 0.005, false},
       "PUT https://***@repo.example.test/x -> no response, 105 B sent, 0 B received in 0.01 s, "
       "new connection"},
      {{Method::Post, "https://repo.example.test/old", 307, 10, 0, 0.1, true},
       "POST https://repo.example.test/old -> 307 Temporary Redirect, 10 B sent, 0 B received in "
       "0.10 s, reused connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(requestLine(c.record), c.line);
  }
}

TEST(RunLog, TellsEachRepairDecisionAndItsWait) {
  using Next = RepairDecision::Next;
  // A finish without blame reads as done, and one with blame names the step whose error ends the
  // run. The suffix " (4 attempts)" does not appear in the line. Waits are rounded to hundredths
  // of a second: 2345 ms becomes 2.35 s.
  const struct {
    RepairDecision decision;
    int round;
    const char* line;
  } cases[] = {
      {{Next::Check},
       1,
       "round 1: checking that the repository holds each package that the add named"},
      {{Next::RepeatFromStart, Blame::None, "", 2345ms},
       1,
       "round 1: the repository lost a package: uploading, adding and publishing again in 2.35 s"},
      {{Next::RepeatUpload, Blame::None, "", 2345ms},
       2,
       "round 2: the upload or the add may pass when made again: uploading, adding and "
       "publishing again in 2.35 s"},
      {{Next::RepeatPublish, Blame::None, "", 2345ms},
       3,
       "round 3: the publish may pass when made again: publishing again in 2.35 s"},
      {{Next::LookAgain, Blame::None, "", 3000ms},
       2,
       "round 2: the repository holds every package: looking again in 3.00 s"},
      {{Next::Finish}, 2, "round 2: the repository holds every package: done"},
      {{Next::Finish, Blame::Publish, " (4 attempts)"},
       4,
       "round 4: giving up with the error of the publish"},
      {{Next::Finish, Blame::Check}, 1, "round 1: giving up with the error of the check"},
      {{Next::Finish, Blame::Upload},
       5,
       "round 5: giving up with the error of the upload or the add"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(repairLine(c.decision, c.round), c.line);
  }
}

// Which lines reach the sink, with the secrets hidden, by PLUGIN_DEBUG and a terminal.
TEST(RunLog, WritesRequestsWithDebugAndNotesAlsoOnATerminal) {
  const Redactor redactor({"s3cret"});
  const RequestRecord record{Method::Get, "https://repo.example.test/s3cret", 200, 0, 2, 0.5, true};
  const struct {
    bool debug, terminal;
    // Requests and decisions need the debug flag; a note passes with either flag, and with neither
    // nothing is written.
    std::vector<std::string> lines;
  } cases[] = {
      {false, false, {}},
      {false, true, {"left the upload directory ***"}},
      {true,
       false,
       {"GET https://repo.example.test/*** -> 200 OK, 0 B sent, 2 B received in 0.50 s, reused "
        "connection",
        "round 1: the repository holds every package: done", "left the upload directory ***"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "debug " << c.debug << ", terminal " << c.terminal);
    std::vector<std::string> lines;
    // The sink keeps a reference to the vector, which is declared first so that it outlives the
    // log.
    const RunLog log([&lines](std::string_view line) { lines.emplace_back(line); }, c.debug,
                     c.terminal, redactor);
    EXPECT_EQ(log.debug(), c.debug);
    log.request(record);
    log.repair({RepairDecision::Next::Finish}, 1);
    log.note("left the upload directory s3cret");
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace debpublish
