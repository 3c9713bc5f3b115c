#include "e2e/standin_fixture.h"

#include <cctype>
#include <optional>
#include <utility>

namespace e2e {

std::string lineOf(const testsupport::RecordedRequest& request) {
  return request.method + " " + request.target;
}

// Without a space, find gives npos, and npos + 1 wraps to 0, so the whole line comes back.
std::string targetOf(std::string_view line) { return std::string(line.substr(line.find(' ') + 1)); }

testsupport::Reply jsonText(int status, std::string body) {
  testsupport::Reply reply = jsonReply(status, nullptr);
  reply.body = std::move(body);
  return reply;
}

Replies& Replies::on(std::string line, std::vector<Turn> replies) {
  // Assignment replaces what an earlier call set for the same line, including its work_first.
  turns_[std::move(line)] = Turns{.replies = std::move(replies)};
  return *this;
}

Replies& Replies::afterWork(std::string line, std::vector<Turn> replies) {
  turns_[std::move(line)] = Turns{.replies = std::move(replies), .work_first = true};
  return *this;
}

standin::Server::Override Replies::override() const {
  struct Shared {
    std::mutex mutex;
    std::map<std::string, Turns> turns;
  };
  auto shared = std::make_shared<Shared>();
  // Copied, so each override() call starts again at the first turn and later changes to this
  // object don't reach it.
  shared->turns = turns_;
  return [shared](const testsupport::RecordedRequest& request,
                  const standin::Server::Real& real) -> std::optional<testsupport::Reply> {
    Turn reply;
    bool work_first = false;
    {
      const std::lock_guard lock(shared->mutex);
      const auto found = shared->turns.find(lineOf(request));
      if (found == shared->turns.end()) return std::nullopt;
      Turns& turns = found->second;
      if (turns.taken == turns.replies.size()) return std::nullopt;
      // An empty turn counts as taken too.
      reply = turns.replies[turns.taken++];
      work_first = turns.work_first;
    }
    // Runs outside the lock, so slow work doesn't hold up other requests; its own answer is
    // dropped.
    if (reply && work_first) real();
    return reply;
  };
}

namespace {

standin::Options inDir(standin::Options options, const TempDir& dir) {
  options.dir = dir.path().string();
  return options;
}

}  // namespace

StandinTest::StandinTest(standin::Options options, testsupport::Protocol protocol)
    : server_(inDir(std::move(options), server_dir_), {.protocol = protocol, .record = true}) {
  if (!server_.error().empty()) throw std::runtime_error("stand-in: " + server_.error());
  run_.addPackage();
}

Env StandinTest::env(Env extra) const {
  // emplace keeps an existing key, so the caller's values win.
  extra.emplace("PLUGIN_APT_URL", url(""));
  extra.emplace("PLUGIN_REPO", server_.options().repo);
  extra.emplace("PLUGIN_DISTRO", server_.options().distro);
  extra.emplace("PLUGIN_FOLDER", server_.options().folder);
  if (!server_.options().storage.empty()) {
    extra.emplace("PLUGIN_STORAGE", server_.options().storage);
  }
  return extra;
}

std::string StandinTest::url(std::string_view path) const {
  return "https://localhost:" + std::to_string(server_.port()) + std::string(path);
}

std::string StandinTest::named(std::string_view line) const {
  std::string method(line.substr(0, line.find(' ')));
  // Starts at 1 to keep the capital: "POST /x" becomes Post and the quoted URL.
  for (std::size_t i = 1; i < method.size(); ++i) {
    method[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(method[i])));
  }
  return method + " \"" + url(targetOf(line)) + "\"";
}

std::vector<std::string> StandinTest::requestLines(std::size_t from) const {
  std::vector<std::string> lines;
  const std::vector<testsupport::RecordedRequest> requests = server_.requests();
  for (std::size_t i = from; i < requests.size(); ++i) {
    lines.push_back(lineOf(requests[i]));
  }
  return lines;
}

}  // namespace e2e
