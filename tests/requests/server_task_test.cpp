/*
 * Checks how requests that the server runs as background tasks are followed through its JSON
 * answers. In the order of use, the accepted answer names a task, the task's state is read, its
 * return value becomes a status and a body, its output gives a failure line, and `taskResult`
 * joins these into something that looks like a direct answer. The last test covers the listing
 * that shows whether the server runs tasks at all. Each function is tested alone on literal
 * answers, so no server is needed.
 */
#include "requests/server_task.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace debpublish {
namespace {

// The depth is written out here and not taken from the limits, so a change of the limit needs a
// change of this text.
constexpr const char* kTooDeep = "server answered with JSON nested more than 64 levels deep";

// Gives arrays nested to the depth asked for: a depth of 3 gives [[[]]]. The tests use 100, which
// is well past 64.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ServerTask, NamesTheTaskOfAnAcceptedAnswer) {
  // Only status 202 together with an object whose ID is an integer from 0 to 9223372036854775807
  // names a task. 4611686018427387905 is 2^62 + 1, which a double cannot hold, so it comes back
  // right only if the ID is read as an integer. One above the largest value must give nothing and
  // not wrap to a negative number. Text such as "../../x" is refused, which keeps it out of the
  // task's path.
  const struct {
    int status;
    std::string answer;
    std::optional<long> id;
  } cases[] = {
      {202, R"({"Name":"Add","ID":1,"State":0})", 1},
      {202, R"({"ID":4611686018427387904})", 4611686018427387904L},
      {202, R"({"ID":4611686018427387905})", 4611686018427387905L},
      {202, R"({"ID":9223372036854775807})", 9223372036854775807L},
      {202, R"({"ID":0})", 0},
      {202, R"({"ID":9223372036854775808})", std::nullopt},
      {202, R"({"ID":1e30})", std::nullopt},
      {202, R"({"ID":null})", std::nullopt},
      {202, R"({"ID":"../../x"})", std::nullopt},
      {200, R"({"Name":"Add","ID":1,"State":0})", std::nullopt},
      {202, R"({"ID":-1})", std::nullopt},
      {202, R"({"ID":1.5})", std::nullopt},
      {202, R"({"ID":"1"})", std::nullopt},
      {202, R"({"ID":18446744073709551615})", std::nullopt},
      {202, R"([{"ID":1}])", std::nullopt},
      {202, "accepted", std::nullopt},
      {202, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.answer);
    EXPECT_EQ(taskNamed(c.status, c.answer), c.id);
  }
}

TEST(ServerTask, ReadsTheStateOfATask) {
  // The states are the integers 0 to 3. A 4, a "2" in quotes or a missing State is an error, so an
  // unknown state is not taken for a finished task.
  const struct {
    std::string answer;
    std::optional<TaskState> state;
    std::string error;
  } cases[] = {
      {R"({"Name":"Add","ID":1,"State":0})", TaskState::Waiting, ""},
      {R"({"State":1})", TaskState::Running, ""},
      {R"({"State":2})", TaskState::Succeeded, ""},
      {R"({"State":3})", TaskState::Failed, ""},
      {R"({"State":4})", std::nullopt, "server answered the task query with no task state"},
      {R"({"State":"2"})", std::nullopt, "server answered the task query with no task state"},
      {R"({"ID":1})", std::nullopt, "server answered the task query with no task state"},
      {"null", std::nullopt, "server answered the task query with no task state"},
      {"<html>", std::nullopt, "server answered the task query with no task state"},
      {nested(100), std::nullopt, kTooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 40));
    const Result<TaskState> state = taskState(c.answer);
    // The error is compared in every case and is empty on success; the state itself is read only
    // where one is expected.
    EXPECT_EQ(state.error(), c.error);
    if (c.state) {
      ASSERT_TRUE(state.ok());
      EXPECT_EQ(state.value(), *c.state);
    }
  }
}

TEST(ServerTask, WritesTheReturnValueAsItsDumpWouldShowIt) {
  const std::string values[] = {
      R"({"b":1,"a":[1,2.5,"x",-7,18446744073709551615],"c":{"z":null,"y":true,"x":false}})",
      R"({"a":1,"b":2,"a":3})",
      R"({"z":{"b":[{"d":1,"c":2}],"a":"\"q\"\n\u00e9\/"},"y":[],"x":{}})",
      R"( { "s p" : 1e2 , "t" : [ ] } )",
      R"([{"k":"v","j":"w"},{"k":1,"k":2}])",
      R"("caf\u00e9")",
      "true",
      "-0.5",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    const Result<StatusAndBody> read = taskReturnValue(R"({"Code":201,"Value":)" + value + "}");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().status, 201);
    // The library gives the expected text. The -1 asks for compact output, false leaves UTF-8
    // unescaped, and `replace` puts a replacement character in place of invalid bytes where the
    // default would throw.
    EXPECT_EQ(read.value().body, nlohmann::json::parse(value).dump(
                                     -1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

TEST(ServerTask, ReadsTheReturnValueAsTheStatusAndTheBodyOfAnAnswer) {
  const std::string kNoValue =
      "server answered the task's return value with no Code from 100 to 599 and Value";
  // A null Value gives an empty body and not the text "null", but the member has to be there: a
  // Code alone is an error. A string keeps its JSON quotes. Code must be a number from 100 to 599,
  // so both 0 and 600 are refused.
  const struct {
    std::string answer;
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"Code":200,"Value":{"FailedFiles":[],"Report":{"Added":["a_1_all added"]}}})", 200,
       R"({"FailedFiles":[],"Report":{"Added":["a_1_all added"]}})", ""},
      {R"({"Code":500,"Value":null})", 500, "", ""},
      {R"({"Code":404,"Value":{"error":"local repo with name main not found"}})", 404,
       R"({"error":"local repo with name main not found"})", ""},
      {R"({"Code":200,"Value":"caf\u00e9"})", 200, "\"caf\xC3\xA9\"", ""},
      {R"({"Code":200})", 0, "", kNoValue},
      {R"({"Value":{}})", 0, "", kNoValue},
      {R"({"Code":0,"Value":null})", 0, "", kNoValue},
      {R"({"Code":600,"Value":null})", 0, "", kNoValue},
      {R"({"Code":"200","Value":{}})", 0, "", kNoValue},
      {"[]", 0, "", kNoValue},
      {R"({"Code":200,"Value":)" + nested(100) + "}", 0, "", kTooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 60));
    const Result<StatusAndBody> value = taskReturnValue(c.answer);
    EXPECT_EQ(value.error(), c.error);
    // Status and body are read only on success, since a failed result holds no value to compare.
    if (c.error.empty()) {
      ASSERT_TRUE(value.ok());
      EXPECT_EQ(value.value().status, c.status);
      EXPECT_EQ(value.value().body, c.body);
    }
  }
}

TEST(ServerTask, TakesTheLastFailureLineOfTheOutput) {
  // The output may be a JSON string or plain text. A JSON string is decoded first, which turns its
  // \n into real line ends; only then are lines searched. The last matching line wins, and lines
  // after it, such as "more", do not hide it. Without a match the result is empty.
  const struct {
    std::string output;
    std::string failure;
  } cases[] = {
      {R"("Loading packages...\nGenerating metadata files...\nTask failed with error: )"
       R"(unable to update: unable to detached sign file: exit status 2\n")",
       "Task failed with error: unable to update: unable to detached sign file: exit status 2"},
      {R"("Task failed with error: first\r\nTask failed with error: second")",
       "Task failed with error: second"},
      {"plain text\nTask failed with error: disk full\nmore", "Task failed with error: disk full"},
      {R"("Loading packages...\nDone.")", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(taskFailure(c.output), c.failure);
  }
}

// A task that succeeded passes its status and body on untouched, even a 404. For a failed one, a
// status of 400 or more stays and a lower one becomes 500, so a failure with 200 cannot pass for
// success. The failure line fills in only for an empty body; a body from the server is kept.
TEST(ServerTask, StandsAFailedTaskForAnErrorAnswer) {
  const struct {
    const char* name;
    TaskState state;
    StatusAndBody value;
    int status;
    std::string body;
  } cases[] = {
      {"succeeded", TaskState::Succeeded, {200, "{}"}, 200, "{}"},
      {"succeeded with an error status", TaskState::Succeeded, {404, ""}, 404, ""},
      {"failed without a body", TaskState::Failed, {500, ""}, 500, "Task failed with error: x"},
      {"failed with a body",
       TaskState::Failed,
       {409, "{\"error\":\"y\"}"},
       409,
       "{\"error\":\"y\"}"},
      {"failed with a status below 400",
       TaskState::Failed,
       {200, ""},
       500,
       "Task failed with error: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StatusAndBody result = taskResult(c.state, c.value, "Task failed with error: x");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.body, c.body);
  }
}

// A null counts as a listing just like an empty array, while any other JSON or text means that the
// server does not offer tasks, and the error then names the setting to change. Nesting that is too
// deep keeps its own error, because it says nothing about whether the server runs tasks.
TEST(ServerTask, TakesATaskListingOfAnArrayOrNull) {
  const std::string kNoTasks =
      "server answered the task listing with no JSON array: set PLUGIN_ASYNC only for a server "
      "that runs tasks";
  const struct {
    std::string answer;
    std::string failure;
  } cases[] = {
      {"[]", ""},
      {"null", ""},
      {R"([{"Name":"Add","ID":1,"State":2}])", ""},
      {"{}", kNoTasks},
      {"", kNoTasks},
      {"<html>tasks</html>", kNoTasks},
      {nested(100), kTooDeep},
  };
  for (const auto& c : cases) {
    // Cuts the trace short, since the nested answer is 200 characters of brackets.
    SCOPED_TRACE(c.answer.substr(0, 40));
    EXPECT_EQ(taskListingFailure(c.answer), c.failure);
  }
}

}  // namespace
}  // namespace debpublish
