#pragma once

#include <string>
#include <utility>
#include <vector>

#include "https_server/test_server.h"
#include "options.h"
#include "publication.h"
#include "repository.h"
#include "tasks.h"

namespace standin {

// Replies to the repository server's operations as a real server does, from the options and the
// repository's state.
class ApiReplies {
 public:
  // All three must outlive the object. `log` is told a line as each task ends.
  ApiReplies(const Options& options, Repository& repository, Publication& publication,
             Tasks::Log log)
      : options_(options),
        repository_(repository),
        publication_(publication),
        tasks_(options.tasks_busy, std::move(log)) {}

  // The reply to the index-th request (0-based) of the server's life.
  testsupport::Reply reply(const testsupport::RecordedRequest& request, int index);

 private:
  bool authorized(const testsupport::RecordedRequest& request) const;
  testsupport::Reply upload(const testsupport::RecordedRequest& request,
                            const std::string& upload_dir);
  testsupport::Reply removeUpload(const std::string& upload_dir);
  testsupport::Reply add(const std::string& repo, const std::string& upload_dir, bool replace);
  testsupport::Reply search(const std::string& repo, const std::string& query) const;
  testsupport::Reply removePackages(const std::string& repo,
                                    const testsupport::RecordedRequest& request);
  testsupport::Reply showRepository(const std::string& repo) const;
  testsupport::Reply listPublications() const;
  testsupport::Reply publish(const std::string& body, const std::string& publication);
  // The answer to an add or a publish that `work` makes: a task's, with ?_async=true; else the
  // work's own, or 504 after the proxy timeout while it goes on.
  testsupport::Reply lasting(const testsupport::RecordedRequest& request, bool as_task,
                             Tasks::Work work);
  testsupport::Reply task(const std::string& method, const std::vector<std::string>& at);

  const Options& options_;
  Repository& repository_;
  Publication& publication_;
  Tasks tasks_;  // last: its threads end before the rest goes
};

}  // namespace standin
