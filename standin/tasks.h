#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "https_server/test_server.h"

namespace standin {

// The operations that the stand-in runs as tasks, as a repository server does for a request
// with ?_async=true: each task gets the next ID from 1, waits in one queue, and runs on one worker
// thread, one after another. A task whose answer has a status of 400 or above has failed: its
// return value is {"Code":STATUS,"Value":null} and its output ends "Task failed with error: " and
// the answer's error; otherwise {"Code":STATUS,"Value":BODY}. Safe to use from several threads.
class Tasks {
 public:
  // The work of one operation, which gives the answer its request would have had.
  using Work = std::function<testsupport::Reply()>;
  // Told a line for the stand-in's log as each task ends:
  // "task ID NAME -> STATUS", and for a failed task " ERROR".
  using Log = std::function<void(const std::string& line)>;

  // `busy_refuses`: a task asked for while another one waits or runs is refused (start).
  Tasks(bool busy_refuses, Log log);
  // Lets the running work end, drops the tasks that wait, and joins every thread.
  ~Tasks();
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  // Queues `work` as the task `name`: 202 with {"Name":NAME,"ID":ID,"State":0}; with
  // busy_refuses, while another task waits or runs, 409 with
  // {"error":"Needed resources are used by other tasks."}, and the work is not done.
  testsupport::Reply start(const std::string& name, Work work);
  // GET /api/tasks: [{"Name","ID","State"}, ...] of every task kept, in ID order.
  testsupport::Reply list() const;
  // GET /api/tasks/ID: {"Name","ID","State"}, State 0 waiting, 1 running, 2 succeeded, 3 failed;
  // 404 for a task it does not know.
  testsupport::Reply show(long id) const;
  // GET /api/tasks/ID/return_value, and GET /api/tasks/ID/output (a JSON string); 404 for a task
  // it does not know.
  testsupport::Reply returnValue(long id) const;
  testsupport::Reply output(long id) const;
  // DELETE /api/tasks/ID: forgets a task that has ended; 400 for one that waits or runs, 404 for
  // one it does not know.
  testsupport::Reply remove(long id);

  // Runs `work` at once on a thread of its own and gives its answer, or, once `timeout` has passed
  // first, 504 Gateway Time-out while the work goes on.
  testsupport::Reply within(const Work& work, std::chrono::seconds timeout);

 private:
  enum State { kWaiting = 0, kRunning = 1, kSucceeded = 2, kFailed = 3 };
  struct Task {
    std::string name;
    State state = kWaiting;
    Work work;
    testsupport::Reply answer{};
    std::string output{};
  };
  void runQueue();

  const bool busy_refuses_;
  const Log log_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  bool stopping_ = false;
  long next_id_ = 1;
  std::map<long, Task> tasks_;
  std::deque<long> queue_;
  std::vector<std::thread> timed_;  // the threads of `within`
  std::thread worker_;              // last: started once the rest is set up
};

}  // namespace standin
