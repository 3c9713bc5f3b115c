#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/run_fixture.h"
#include "standin/json_reply.h"
#include "standin/server.h"
#include "temp_dir.h"

namespace e2e {

using standin::jsonReply;

// A request's line: "METHOD TARGET", the target as it came.
std::string lineOf(const testsupport::RecordedRequest& request);
// The target of a request line.
std::string targetOf(std::string_view line);
// An answer of `status` labelled as JSON, as the stand-in labels its own, whose body is the text
// `body`: for a body that no JSON writer makes.
testsupport::Reply jsonText(int status, std::string body);

// Replies in place of the stand-in's, for the requests that a test is about, by their line
// ("METHOD TARGET"): each line's replies in turn, and once they are used up the stand-in's own
// again. Every other request gets the stand-in's reply, as a real server answers it.
class Replies {
 public:
  // A reply in place of the stand-in's, or none for the stand-in's own in that turn.
  using Turn = std::optional<testsupport::Reply>;
  // The replies to the requests of `line`, in turn, in place of the stand-in's.
  Replies& on(std::string line, std::vector<Turn> replies);
  // Likewise, but the stand-in first does what each of those requests asks, as when a server
  // did the work and its answer was lost or changed on the way.
  Replies& afterWork(std::string line, std::vector<Turn> replies);
  // The override that gives them; the replies it took are shared by its copies.
  standin::Server::Override override() const;

 private:
  struct Turns {
    std::vector<Turn> replies;
    bool work_first = false;
    std::size_t taken = 0;
  };
  std::map<std::string, Turns> turns_;
};

// The stand-in repository server in this process with every request recorded, a working
// directory holding the real package, and runs of the program against that server. The
// stand-in holds what the runs' default settings name: the repository "main" and the
// publication s3:main:debian/stable, unless `options` say otherwise.
class StandinTest : public ::testing::Test {
 protected:
  explicit StandinTest(standin::Options options = {},
                       testsupport::Protocol protocol = testsupport::Protocol::Both);

  // The settings that point a run at the stand-in (PLUGIN_APT_URL, PLUGIN_FOLDER as the stand-in
  // has it), plus `extra`, which may set them otherwise.
  Env env(Env extra = {}) const;
  ProcessResult publish(Env extra = {}, const PublishRun::Options& options = {}) const {
    return run_.publish(env(std::move(extra)), options);
  }
  // The URL of a path on the stand-in, as error texts show it.
  std::string url(std::string_view path) const;
  // How an error text names the request of `line`: `Post "URL"`.
  std::string named(std::string_view line) const;
  // "METHOD TARGET" of each request the stand-in received, in order, from the `from`-th on.
  std::vector<std::string> requestLines(std::size_t from = 0) const;
  void reply(const Replies& replies) { server_.setOverride(replies.override()); }

  TempDir server_dir_;
  standin::Server server_;
  PublishRun run_;
};

}  // namespace e2e
