// The memory of the run's largest JSON answers: an add answer, a task's return value (the add
// answer that a task with PLUGIN_ASYNC stands for) and a publication listing, each of 60 MB, under
// the body bound. The run's own requests read each over the run's client from the test server on
// loopback, in a child process of its own (this program run again), whose peak resident memory the
// kernel reports as it ends (wait4); the same child reading the small answer of the same kind
// gives the floor. Prints each peak against twice the answer's size plus 24 MiB.
//
//   build-bench/answer_memory
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "client/repo_client.h"
#include "https_server/pki.h"
#include "https_server/test_server.h"
#include "requests/add_uploaded_files.h"
#include "requests/publication.h"
#include "requests/server_task.h"

namespace {

constexpr std::size_t kAnswerBytes = 60'000'000;
constexpr double kMiB = 1024.0 * 1024.0;

// An add answer of about `bytes`: hello_1.0-1_amd64 added, and warnings about other files.
std::string addAnswer(std::size_t bytes) {
  std::string answer = R"({"FailedFiles":[],"Report":{"Added":["hello_1.0-1_amd64 added"],)"
                       R"("Removed":[],"Warnings":[)";
  for (int i = 0; answer.size() < bytes; ++i) {
    answer += (i == 0 ? "\"" : ",\"") + std::string("unable to read the control fields of ") +
              "upload/hello-1.0-1/notes-" + std::to_string(i) + ".txt\"";
  }
  return answer + "]}}";
}

// A publication listing of about `bytes`: other publications, then debian/stable of main.
std::string listing(std::size_t bytes) {
  std::string answer = "[";
  for (int i = 0; answer.size() < bytes; ++i) {
    answer += R"({"Architectures":["amd64","arm64"],"Distribution":"stable-)" + std::to_string(i) +
              R"(","Label":"","Origin":"","Prefix":"debian","SourceKind":"local",)"
              R"("Sources":[{"Component":"main","Name":"other"}],"Storage":"s3:main"},)";
  }
  return answer + R"({"Distribution":"stable","Prefix":"debian","SourceKind":"local",)"
                  R"("Sources":[{"Component":"main","Name":"main"}],"Storage":"s3:main"}])";
}

struct Kind {
  const char* name;
  std::string (*answer)(std::size_t bytes);
};

const Kind kKinds[] = {
    {"add answer", addAnswer},
    {"task result",
     [](std::size_t bytes) { return R"({"Code":200,"Value":)" + addAnswer(bytes - 20) + "}"; }},
    {"publication list", listing},
};

// The child: the run's request of `kind` against the server at `port`; its error, if any.
int readAnswer(std::string_view kind, const std::string& port, const std::string& ca_file) {
  debpublish::Result<debpublish::RepoClient> made =
      debpublish::RepoClient::make({.base_url = "https://localhost:" + port, .ca_file = ca_file});
  if (!made.ok()) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 1;
  }
  debpublish::RepoClient& client = made.value();
  const std::vector<std::string> pkgs{"hello_1.0-1_amd64.deb"};
  debpublish::Error error;
  if (kind == "publication list") {
    error = debpublish::findPublication(client, {"main", "debian", "stable", {}});
  } else {
    const debpublish::Result<std::vector<std::string>> added =
        debpublish::addUploadedFilesListingAdded(
            client, "main", "hello-1.0-1", pkgs, false, nullptr,
            kind == "task result" ? debpublish::taskFollower(client) : debpublish::AnswerFollow());
    if (!added.ok()) error = added.error();
  }
  if (!error.empty()) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(kind.size()), kind.data(),
                 error.substr(0, 300).c_str());
    return 1;
  }
  return 0;
}

// Runs this program as the child for `kind` against `server`; the child's peak in MiB, or a
// negative number when it failed.
double childPeak(const char* self, const Kind& kind, const testsupport::TestServer& server) {
  const std::string port = std::to_string(server.port());
  const std::string ca_file = testsupport::Pki::instance().ca_file;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(self, self, "child", kind.name, port.c_str(), ca_file.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// A server that answers the requests of `kind` with `answer`.
void script(testsupport::TestServer& server, const Kind& kind, const std::string& answer) {
  const bool task = std::string_view(kind.name) == "task result";
  server.setScript([&answer, task](const testsupport::RecordedRequest& request, int) {
    const std::vector<testsupport::Header> json{{"Content-Type", "application/json"}};
    if (!task) return testsupport::Reply{.headers = json, .body = answer};
    if (request.target.ends_with("/return_value")) {
      return testsupport::Reply{.headers = json, .body = answer};
    }
    if (request.target.starts_with("/api/tasks/1")) {
      return testsupport::Reply{.headers = json, .body = R"({"ID":1,"State":2})"};
    }
    return testsupport::Reply{.status = 202, .headers = json, .body = R"({"ID":1,"State":0})"};
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "child")
    return readAnswer(argv[2], argv[3], argv[4]);
  const testsupport::TestServer::Options options{.protocol = testsupport::Protocol::Http2,
                                                 .record = false};
  bool within = true;
  for (const Kind& kind : kKinds) {
    double peaks[2] = {};
    std::size_t size = 0;
    for (int big = 0; big < 2; ++big) {
      const std::string answer = kind.answer(big == 1 ? kAnswerBytes : 2'000);
      size = answer.size();
      testsupport::TestServer server(options);
      script(server, kind, answer);
      peaks[big] = childPeak(argv[0], kind, server);
    }
    const double bound = 2.0 * static_cast<double>(size) / kMiB + 24.0;
    within = within && peaks[0] >= 0 && peaks[1] >= 0 && peaks[1] <= bound;
    std::printf(
        "%-16s of %5.1f MiB: peak resident memory %6.1f MiB (a small one: %5.1f MiB); "
        "twice its size plus 24 MiB: %6.1f MiB\n",
        kind.name, static_cast<double>(size) / kMiB, peaks[1], peaks[0], bound);
  }
  return within ? 0 : 1;
}
