#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/env.h"
#include "client/body.h"
#include "util/error.h"

namespace debpublish {

// Looks at the body of a complete response whose status is below 400 and
// returns the cause of a failure it shows, or the empty text when it shows none.
using AnswerCheck = std::function<std::string(std::string_view answer)>;

// The one HTTP client of a run: base URL, Basic credentials, an in-memory
// cookie store and a connection pool, shared by the run's requests.
class RepoClient {
 public:
  struct Options {
    // The longest wait for a response head after the request went out.
    std::chrono::milliseconds response_head_bound = std::chrono::minutes(60);
  };

  // Opens no connection and cannot fail; `env` serves the proxy and
  // trusted-root variables, read at the first request.
  explicit RepoClient(EnvLookup env);
  RepoClient(EnvLookup env, Options options);
  ~RepoClient();
  RepoClient(const RepoClient&) = delete;
  RepoClient& operator=(const RepoClient&) = delete;
  RepoClient(RepoClient&&) noexcept;
  RepoClient& operator=(RepoClient&&) noexcept;

  void setCredentials(std::string user, std::string password);
  // Every trailing "/" is removed.
  void setBaseUrl(std::string url);

  // Makes one request to `path` (resolved against the base URL), follows its
  // redirects and reads the response to its end. Fails when the path is no
  // valid URL, the exchange fails, the body cannot be read, the status is 400
  // or above, or `check` finds a failure in the answer. `body` is empty for a
  // request without body.
  Error send(std::string_view method, std::string_view path, const BodyEncoder& body = {},
             const AnswerCheck& check = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace debpublish
