#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/repo_client.h"
#include "util/error.h"

// A request that the server runs as a task (the add and the publish with PLUGIN_ASYNC): the
// server answers it at once with 202 and the task, which the run follows with short requests to
// its end and whose result it then judges as the answer of the request itself.
namespace debpublish {

// The task that an answer names: the "ID" (a JSON integer from 0 to 2^63 - 1) of a JSON object
// answered with 202 Accepted; none for any other answer.
std::optional<long> taskNamed(int status, std::string_view answer);

// A task's state as a GET of it shows: 0 waiting, 1 running, 2 succeeded, 3 failed.
enum class TaskState { Waiting = 0, Running = 1, Succeeded = 2, Failed = 3 };

// The "State" of a JSON object, one of the four. Fails with readJsonAnswer's failure or with
// `server answered the task query with no task state`.
Result<TaskState> taskState(std::string_view answer);

// The answer that a task's return value, a JSON object {"Code":STATUS,"Value":BODY}, stands for:
// STATUS, a whole number from 100 to 599, and BODY as compact JSON text; the empty text when BODY
// is null. Fails with readJsonAnswer's failure or with
// `server answered the task's return value with no Code from 100 to 599 and Value`.
Result<StatusAndBody> taskReturnValue(std::string_view answer);

// The last line of a task's output (a JSON string, or else the answer's text as it is) that holds
// "Task failed with error: ", from there to the line's end; the empty text when none holds it.
std::string taskFailure(std::string_view output);

// What a task's result stands for: `value`, unless the task failed (`state` Failed) and `value`
// holds no body, when its body is `failure` (taskFailure of the output), and its status 500
// Internal Server Error when `value`'s is below 400.
StatusAndBody taskResult(TaskState state, StatusAndBody value, std::string failure);

// Follows the task that an answer names (taskNamed) through `client`: GETs taskPath(ID) after a
// wait of limits::kFirstTaskWait that grows to limits::kLongestTaskWait, until the task has
// succeeded or failed; then GETs taskReturnValuePath(ID), and for a failed task without a body
// taskOutputPath(ID), and puts taskResult in the answer's place; last it DELETEs taskPath(ID).
// Leaves an answer of another status than 202 Accepted as it is; one of 202 that names no task
// cannot be followed: `server answered _async=true without a usable task` (the request's own
// failure, with the answer's excerpt). Fails with the error of the first of those
// requests that fails, such as `Get "URL": ` and the failures of taskState and taskReturnValue,
// and `Get "URL": task ID not done within D of the request that started it` when the task has
// not ended within the bound `within` of the request that started it (D as durationText writes
// it).
AnswerFollow taskFollower(RepoClient& client);

// What the answer to a GET of tasksPath() shows against a server that runs tasks: the empty text
// for a JSON array or null, readJsonAnswer's failure, or `server answered the task listing with
// no JSON array: set PLUGIN_ASYNC only for a server that runs tasks`.
std::string taskListingFailure(std::string_view answer);

// Asks the server with a GET to tasksPath() whether it runs tasks. Fails with the error of the
// exchange, or with `Get "URL": ` and taskListingFailure.
Error checkTasks(RepoClient& client);

}  // namespace debpublish
