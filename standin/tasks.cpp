/*
 * Runs queued work on one worker thread and answers questions about it as JSON replies. start()
 * files a task in the map and puts its ID in the queue; runQueue() takes the IDs in order, runs
 * the work and stores the answer that returnValue() and output() later read. The map, the queue
 * and the stop flag are shared under mutex_, which is released while queued work runs, so
 * questions are answered meanwhile. within() bypasses the queue and shares only the list of
 * threads to join.
 */
#include "tasks.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "json_reply.h"

namespace standin {
namespace {

using Json = nlohmann::json;
using testsupport::Reply;

Reply unknownTask(long id) {
  return jsonReply(404, Json{{"error", "task with id " + std::to_string(id) + " not found"}});
}

// The error that a failed answer names: its JSON "error", or its body as it is.
std::string errorOf(const Reply& answer) {
  // With exceptions turned off, a body that is not JSON parses to a discarded value, which is no
  // object, so the plain body is returned.
  const Json body = Json::parse(answer.body, nullptr, false);
  if (body.is_object() && body.contains("error") && body["error"].is_string()) {
    return body["error"].get<std::string>();
  }
  return answer.body;
}

}  // namespace

Tasks::Tasks(bool busy_refuses, Log log)
    : busy_refuses_(busy_refuses), log_(std::move(log)), worker_([this] { runQueue(); }) {}

Tasks::~Tasks() {
  {
    // Set under the lock so that the worker cannot miss the wake-up between testing the flag and
    // going to sleep.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  worker_.join();
  // Work that outlived its timeout in within() is waited for here.
  for (std::thread& thread : timed_) thread.join();
}

Reply Tasks::start(const std::string& name, Work work) {
  const std::lock_guard lock(mutex_);
  if (busy_refuses_) {
    for (const auto& [id, task] : tasks_) {
      if (task.state == kWaiting || task.state == kRunning) {
        return jsonReply(409, Json{{"error", "Needed resources are used by other tasks."}});
      }
    }
  }
  // IDs are not handed out again after remove(), since the counter only grows.
  const long id = next_id_++;
  tasks_[id] = Task{.name = name, .work = std::move(work)};
  queue_.push_back(id);
  queued_.notify_one();
  return jsonReply(202, Json{{"Name", name}, {"ID", id}, {"State", kWaiting}});
}

void Tasks::runQueue() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Tested before the queue is touched, so tasks still waiting at shutdown are left unrun.
    if (stopping_) return;
    const long id = queue_.front();
    queue_.pop_front();
    // This reference is used again after the unlock below: inserting into a std::map moves no
    // element, and remove() refuses a running task.
    Task& task = tasks_.at(id);
    task.state = kRunning;
    task.output = task.name + "\n";
    const Work work = std::move(task.work);
    lock.unlock();
    Reply answer = work();
    lock.lock();
    // A task is only forgotten once it has ended, so `task` still stands.
    const bool failed = answer.status >= 400;
    std::string line =
        "task " + std::to_string(id) + " " + task.name + " -> " + std::to_string(answer.status);
    if (failed) {
      task.output += "Task failed with error: " + errorOf(answer) + "\n";
      line += " " + errorOf(answer);
    }
    task.state = failed ? kFailed : kSucceeded;
    task.answer = std::move(answer);
    // Called with mutex_ held, so the log function must not call back into a method that takes
    // this lock. Task 3 named "x", answered 500 with {"error":"full"}, logs "task 3 x -> 500
    // full".
    log_(line);
  }
}

Reply Tasks::list() const {
  const std::lock_guard lock(mutex_);
  Json listing = Json::array();
  for (const auto& [id, task] : tasks_) {
    listing.push_back(Json{{"Name", task.name}, {"ID", id}, {"State", task.state}});
  }
  return jsonReply(200, listing);
}

Reply Tasks::show(long id) const {
  const std::lock_guard lock(mutex_);
  const auto found = tasks_.find(id);
  if (found == tasks_.end()) return unknownTask(id);
  return jsonReply(200,
                   Json{{"Name", found->second.name}, {"ID", id}, {"State", found->second.state}});
}

Reply Tasks::returnValue(long id) const {
  const std::lock_guard lock(mutex_);
  const auto found = tasks_.find(id);
  if (found == tasks_.end()) return unknownTask(id);
  const Task& task = found->second;
  if (task.state == kWaiting || task.state == kRunning) {
    return jsonReply(200, Json{{"Code", 0}, {"Value", nullptr}});
  }
  // A successful answer whose body is not JSON, such as an empty one, also gets a null value
  // below, but keeps its own status as "Code".
  const Json value =
      task.state == kFailed ? Json(nullptr) : Json::parse(task.answer.body, nullptr, false);
  return jsonReply(200, Json{{"Code", task.answer.status},
                             {"Value", value.is_discarded() ? Json(nullptr) : value}});
}

Reply Tasks::output(long id) const {
  const std::lock_guard lock(mutex_);
  const auto found = tasks_.find(id);
  if (found == tasks_.end()) return unknownTask(id);
  return jsonReply(200, Json(found->second.output));
}

Reply Tasks::remove(long id) {
  const std::lock_guard lock(mutex_);
  const auto found = tasks_.find(id);
  if (found == tasks_.end()) return unknownTask(id);
  if (found->second.state == kWaiting || found->second.state == kRunning) {
    return jsonReply(400, Json{{"error", "task " + std::to_string(id) + " is still running"}});
  }
  tasks_.erase(found);
  return jsonReply(200, Json::object());
}

Reply Tasks::within(const Work& work, std::chrono::seconds timeout) {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    Reply answer;
  };
  // Shared with the thread, because after a timeout the work still writes its answer here when
  // this call has already returned.
  const auto outcome = std::make_shared<Outcome>();
  {
    const std::lock_guard lock(mutex_);
    timed_.emplace_back([work, outcome] {
      Reply answer = work();
      const std::lock_guard done(outcome->mutex);
      outcome->answer = std::move(answer);
      outcome->done = true;
      outcome->ended.notify_all();
    });
  }
  std::unique_lock lock(outcome->mutex);
  // The flag is tested before sleeping, so work that ended before the wait began is not missed.
  if (outcome->ended.wait_for(lock, timeout, [&outcome] { return outcome->done; })) {
    return outcome->answer;
  }
  return Reply{.status = 504,
               .headers = {{"Content-Type", "text/html"}},
               .body =
                   "<html><head><title>504 Gateway Time-out</title></head><body><center>"
                   "<h1>504 Gateway Time-out</h1></center></body></html>\n"};
}

}  // namespace standin
