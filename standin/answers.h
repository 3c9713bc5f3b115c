#pragma once

#include "https_server/test_server.h"
#include "options.h"
#include "publication.h"
#include "repository.h"

namespace standin {

// Answers the repository server's operations as a real server does, from the options and the
// repository's state.
class Answers {
 public:
  // All three must outlive the object.
  Answers(const Options& options, Repository& repository, Publication& publication)
      : options_(options), repository_(repository), publication_(publication) {}

  // The answer to the index-th request (0-based) of the server's life.
  testsupport::Reply answer(const testsupport::RecordedRequest& request, int index);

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
  testsupport::Reply publish(const testsupport::RecordedRequest& request,
                             const std::string& publication);

  const Options& options_;
  Repository& repository_;
  Publication& publication_;
};

}  // namespace standin
