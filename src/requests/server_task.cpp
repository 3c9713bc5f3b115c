/*
 * Turns a 202 answer that names a task into the answer that the task's request ended with. The
 * follower takes the ID from the answer, polls the task until it succeeds or fails, reads its
 * return value and, for a failed task without a body, its log, then deletes the task and combines
 * what it read. That order matters, because the server forgets a deleted task. The readers of the
 * answers run inside the check callbacks of the requests, and the first failure ends the follow.
 */
#include "requests/server_task.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "requests/routes.h"
#include "util/json_answer.h"
#include "util/limits.h"
#include "util/units.h"

namespace debpublish {
namespace {

using Json = nlohmann::json;
using std::chrono::steady_clock;

constexpr int kAccepted = 202;
constexpr int kInternalServerError = 500;
constexpr int kFirstErrorStatus = 400;
// 2^63 - 1: the largest task ID, and the bound of every whole number read.
constexpr long kLongestWhole = std::numeric_limits<long>::max();

// The whole number that `value` is, when it is a JSON integer of at most kLongestWhole.
std::optional<long> wholeNumber(const Json& value) {
  // A number written as 5.0 is a float to the JSON library and so gives none.
  if (!value.is_number_integer()) return std::nullopt;
  // The parser stores a number without a minus sign as unsigned, so 2^63 can arrive here;
  // converted to long it would turn negative. The comparison is made in the unsigned type for the
  // same reason.
  if (value.is_number_unsigned() &&
      value.get<unsigned long long>() > static_cast<unsigned long long>(kLongestWhole)) {
    return std::nullopt;
  }
  return value.get<long>();
}

// The whole number that `object` holds under `name`, when it is one from `low` to `high`.
std::optional<long> wholeMember(const Json& object, const char* name, long low, long high) {
  if (!object.is_object()) return std::nullopt;
  const auto member = object.find(name);
  if (member == object.end()) return std::nullopt;
  const std::optional<long> value = wholeNumber(*member);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

// Reads a task's return value, {"Code":N,"Value":V}, without building V: the last Code of the
// top object when it is a whole number as wholeMember takes it, and V as its dump.
class ReturnValueReader : public nlohmann::json_sax<Json> {
 public:
  // For an answer of `size` bytes, which V's dump does not outgrow unless it escapes more.
  explicit ReturnValueReader(std::size_t size) : size_(size) {}
  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
  bool string(string_t& value) override { return scalar(value); }
  bool binary(binary_t&) override { return false; }  // never in JSON text
  bool start_object(std::size_t) override {
    // With an array at the top this stays false, so values at depth 1 are not mistaken for
    // members.
    if (depth_ == 0) top_object_ = true;
    // Runs before the depth grows, because it tests the depth of the enclosing object. It may also
    // switch writing on, and then the opening brace already belongs to the dump.
    begin();
    if (writing_) value_.startObject();
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    // Inside V each name goes to the dump. Elsewhere only names at depth 1 count, so the inner
    // Code of {"Other":{"Code":1}} is ignored.
    if (writing_) {
      value_.key(name);
    } else if (depth_ == 1) {
      member_ = name == "Code" ? Member::Code : name == "Value" ? Member::Value : Member::Other;
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    if (writing_) value_.endObject();
    return ended();
  }
  bool start_array(std::size_t) override {
    begin();
    if (writing_) value_.startArray();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    if (writing_) value_.endArray();
    return ended();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // The code, when it is one from `low` to `high`.
  std::optional<long> code(long low, long high) const {
    if (!code_ || *code_ < low || *code_ > high) return std::nullopt;
    return code_;
  }
  bool hasValue() const { return has_value_; }
  // V's dump; empty for null.
  std::string takeValue() { return value_null_ ? std::string() : value_.take(); }

 private:
  enum class Member { Other, Code, Value };

  // A value begins: a member of the top object starts Code or Value afresh.
  void begin() {
    // While V is being written, a nested value must not restart the dump, even if V holds a member
    // called Value.
    if (writing_ || depth_ != 1 || !top_object_) return;
    // Clearing here lets a repeated Code replace the earlier one even when it is no number: after
    // {"Code":200,"Code":{}} there is none.
    if (member_ == Member::Code) code_ = std::nullopt;
    if (member_ == Member::Value) {
      value_ = JsonDumpWriter(size_);
      value_null_ = false;
      writing_ = has_value_ = true;
    }
  }
  bool ended() {
    // Once the dump is complete, the next name is read as a member of the top object again.
    if (writing_ && value_.done()) writing_ = false;
    return true;
  }
  bool scalar(const Json& value) {
    // Taken before begin(), which turns writing on for a scalar Value and would make this test
    // false.
    const bool top_member = !writing_ && depth_ == 1 && top_object_;
    const bool code = top_member && member_ == Member::Code;
    begin();
    // A null is noted here and still written below, so that the writer can report the value as
    // done.
    if (top_member && member_ == Member::Value) value_null_ = value.is_null();
    if (writing_) {
      writeScalar(value);
    } else if (code) {
      code_ = wholeNumber(value);
    }
    return ended();
  }
  void writeScalar(const Json& value) {
    switch (value.type()) {
      case Json::value_t::null:
        return value_.null();
      case Json::value_t::boolean:
        return value_.boolean(value.get<bool>());
      case Json::value_t::number_integer:
        return value_.numberInteger(value.get<std::int64_t>());
      case Json::value_t::number_unsigned:
        return value_.numberUnsigned(value.get<std::uint64_t>());
      case Json::value_t::number_float:
        return value_.numberFloat(value.get<double>());
      // Only strings get here: the scalar callbacks build no other type, and binary stops the
      // parse.
      default:
        return value_.string(value.get_ref<const std::string&>());
    }
  }
  std::size_t size_;
  // The number of objects and arrays open around the current position, those inside V included.
  int depth_ = 0;
  bool top_object_ = false;
  Member member_ = Member::Other;
  std::optional<long> code_;
  // True from the start of V to its end; it decides whether an event goes to the dump or is
  // matched against the top members.
  bool writing_ = false;
  bool has_value_ = false;
  bool value_null_ = false;  // the last Value is null
  JsonDumpWriter value_;
};

// Follows one task to its end; see taskFollower.
class TaskFollow {
 public:
  TaskFollow(RepoClient& client, long id, std::chrono::milliseconds within)
      : client_(client), id_(id), within_(within), deadline_(steady_clock::now() + within) {}

  // A failed task is not an Error here: it comes back in `answer` with an error status. An Error
  // means that one of the requests failed or the wait ran out, and `answer` is then left as it
  // was.
  Error follow(StatusAndBody& answer, SendOutcome& ended) {
    TaskState state = TaskState::Waiting;
    if (Error error = waitForEnd(state, ended); !error.empty()) return error;
    StatusAndBody value;
    if (Error error = get(taskReturnValuePath(id_), ended,
                          [&value](std::string_view text) {
                            Result<StatusAndBody> read = taskReturnValue(text);
                            if (!read.ok()) return read.error();
                            value = std::move(read.value());
                            return std::string();
                          });
        !error.empty()) {
      return error;
    }
    std::string failure;
    // The body is empty when Value is null; an empty JSON string still dumps as two quotation
    // marks. Only then is the log needed to explain the failure.
    if (state == TaskState::Failed && value.body.empty()) {
      if (Error error = get(taskOutputPath(id_), ended,
                            [&failure](std::string_view text) {
                              // A log without a failure line is accepted: the text stays empty and
                              // so does the body of the result.
                              failure = taskFailure(text);
                              return std::string();
                            });
          !error.empty()) {
        return error;
      }
    }
    // Comes after the last read, since nothing can be asked about the task once it is deleted. An
    // error here also ends the follow before `answer` is set.
    if (Error error = client_.send(Method::Delete, taskPath(id_), {.outcome = &ended});
        !error.empty()) {
      return error;
    }
    answer = taskResult(state, std::move(value), std::move(failure));
    return {};
  }

 private:
  // GETs `path`, whose answer `take` reads and may find a failure in.
  template <typename Take>
  Error get(const std::string& path, SendOutcome& ended, Take take) {
    return client_.send(
        Method::Get, path,
        {.check = [&take](std::string_view text, const Redactor&) { return take(text); },
         .outcome = &ended});
  }

  // Looks at the task until it has ended, which `state` is then set to.
  Error waitForEnd(TaskState& state, SendOutcome& ended) {
    std::chrono::milliseconds wait = limits::kFirstTaskWait;
    for (;;) {
      // Rounded up, so that a wait for the rest of the bound ends at or after its end.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline_ - steady_clock::now());
      // Sleeps for the current wait or for what is left of the bound, whichever is shorter; a
      // bound already passed gives zero rather than a negative time.
      std::this_thread::sleep_for(std::clamp(left, std::chrono::milliseconds(0), wait));
      // Decided before the request is sent, so a look that starts in time is never the last one,
      // however long its answer takes. Even a bound of zero gets one look.
      const bool last_look = steady_clock::now() >= deadline_;
      Error error = get(taskPath(id_), ended, [&](std::string_view text) {
        Result<TaskState> read = taskState(text);
        if (!read.ok()) return read.error();
        state = read.value();
        // An ended task counts on the last look too; only one still waiting or running then
        // becomes the failure text below.
        if (!last_look || state == TaskState::Succeeded || state == TaskState::Failed) {
          return std::string();
        }
        return "task " + std::to_string(id_) + " not done within " + durationText(within_) +
               " of the request that started it";
      });
      if (!error.empty()) return error;
      if (state == TaskState::Succeeded || state == TaskState::Failed) return {};
      // The wait doubles after each look up to the longest one, so short tasks are noticed quickly
      // and long ones cost few requests.
      wait = std::min(wait * 2, limits::kLongestTaskWait);
    }
  }

  RepoClient& client_;
  const long id_;
  const std::chrono::milliseconds within_;
  const steady_clock::time_point deadline_;
};

}  // namespace

// Gives none both for a status other than 202 and for a 202 without a usable ID; taskFollower
// tests the status itself to tell the two apart. An ID of 0 is valid.
std::optional<long> taskNamed(int status, std::string_view answer) {
  if (status != kAccepted) return std::nullopt;
  const Result<Json> read = readJsonAnswer(answer, scalarMembers({"ID"}));
  if (!read.ok()) return std::nullopt;
  return wholeMember(read.value(), "ID", 0, kLongestWhole);
}

Result<TaskState> taskState(std::string_view answer) {
  const Result<Json> read = readJsonAnswer(answer, scalarMembers({"State"}));
  if (!read.ok()) return Failure{read.error()};
  // The range is checked before the cast, so no number outside 0 to 3 becomes a TaskState.
  const std::optional<long> state = wholeMember(read.value(), "State", 0, 3);
  if (!state) return Failure{"server answered the task query with no task state"};
  return static_cast<TaskState>(*state);
}

Result<StatusAndBody> taskReturnValue(std::string_view answer) {
  ReturnValueReader reader(answer.size());
  const Result<bool> read = parseJsonAnswer(answer, reader);
  if (!read.ok()) return Failure{read.error()};
  // A Code counts only when the parse gave true. {"Code":200,"Value":null} gives status 200 with
  // an empty body, while the same answer without Value fails.
  const std::optional<long> code = read.value() ? reader.code(100, 599) : std::nullopt;
  if (!code || !reader.hasValue()) {
    return Failure{
        "server answered the task's return value with no Code from 100 to 599 and Value"};
  }
  return StatusAndBody{static_cast<int>(*code), reader.takeValue()};
}

std::string taskFailure(std::string_view output) {
  constexpr std::string_view kFailed = "Task failed with error: ";
  const Result<Json> read = readJsonAnswer(output, firstItems(0));
  // Takes the log as a JSON string or, failing that, as plain text. The view may point into
  // `read`, which must therefore live until the result is copied out.
  const std::string_view text = read.ok() && read.value().is_string()
                                    ? std::string_view(read.value().get_ref<const std::string&>())
                                    : output;
  // Searches from the end, so the last failure in the log is the one reported.
  const std::size_t at = text.rfind(kFailed);
  if (at == std::string_view::npos) return {};
  const std::size_t end = text.find_first_of("\r\n", at);
  // The prefix stays in the result: "x\nTask failed with error: no key\ny" gives "Task failed with
  // error: no key". When no line end follows, npos as the count takes the rest of the text.
  return std::string(text.substr(at, end == std::string_view::npos ? end : end - at));
}

StatusAndBody taskResult(TaskState state, StatusAndBody value, std::string failure) {
  if (state != TaskState::Failed) return value;
  // A failed task must not look like a success: a status of 200 becomes 500, while 404 stays. A
  // body that the task gave is kept in preference to the log's text.
  if (value.status < kFirstErrorStatus) value.status = kInternalServerError;
  if (value.body.empty()) value.body = std::move(failure);
  return value;
}

AnswerFollow taskFollower(RepoClient& client) {
  // The returned function holds the client by reference, so the client must outlive it.
  return [&client](StatusAndBody& answer, std::chrono::milliseconds within,
                   SendOutcome& ended) -> FollowFailure {
    // Any other status is already the final answer and passes through unchanged, with no failure.
    if (answer.status != kAccepted) return {};
    const std::optional<long> id = taskNamed(answer.status, answer.body);
    if (!id) return {.refused = "server answered _async=true without a usable task"};
    return {.error = TaskFollow(client, *id, within).follow(answer, ended)};
  };
}

std::string taskListingFailure(std::string_view answer) {
  const Result<Json> read = readJsonAnswer(answer, firstItems(0));
  if (!read.ok()) return read.error();
  // A null is taken as a listing without tasks.
  if (read.value().is_array() || read.value().is_null()) return {};
  return "server answered the task listing with no JSON array: set PLUGIN_ASYNC only for a "
         "server that runs tasks";
}

// Only the kind of answer is judged, not which tasks it lists, so this tells whether the server
// offers a task listing without starting a task.
Error checkTasks(RepoClient& client) {
  return client.send(Method::Get, tasksPath(),
                     {.check = [](std::string_view answer, const Redactor&) {
                       return taskListingFailure(answer);
                     }});
}

}  // namespace debpublish
