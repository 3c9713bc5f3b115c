#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/body.h"
#include "client/client_config.h"
#include "util/error.h"
#include "util/redact.h"

namespace debpublish {

// The method of a request.
enum class Method { Get, Post, Put, Delete };

// The method as it goes on the wire and into messages and logs: "GET", "POST", "PUT", "DELETE".
const char* methodName(Method method);

// How a request of RepoClient::send ended, for a caller that acts on more than its error text.
struct SendOutcome {
  enum class Kind {
    Answered,     // a complete answer with a status below 400; the request's check may still
                  // have found a failure in it
    NotSent,      // the path, the body or the proxy choice failed before the request went out,
                  // or the body could not be read while it went out
    NoAnswer,     // the exchange failed before a final answer: connection, TLS, time-out
    BadRedirect,  // a redirect could not be followed
    ErrorStatus,  // the final answer's status was 400 or above
    BadBody,      // the final answer's body could not be read or decoded
  };
  // What the server refused, as its error answer (ErrorStatus) says it in its status and whole
  // body: the one reading of those words that the requests and the repair act on (refusalOf).
  enum class Refusal {
    None,          // no error answer, or none of those below
    Busy,          // 409 "Needed resources are used by other tasks.": another pipeline's task
    CouldNotSign,  // 500 "unable to detached sign file": the publish could not sign
    PoolConflict,  // "FILE: file already exists and is different": the pool holds another FILE
    KeyNotFound,   // 404 "key not found": a package reference that the repository lacks
  };
  Kind kind = Kind::Answered;
  int status = 0;  // the final answer's status; 0 when none arrived
  Refusal refusal = Refusal::None;
  // PoolConflict: the file that the answer names, the last part of its path, as the answer wrote
  // it (its secrets not yet hidden).
  std::string conflicting_file{};
  // NoAnswer: no server was there to answer (TransferFailure::server_gone), as during a restart.
  bool server_gone = false;
};

// Gives the cause that a failed request's error answer reads as, in place of its status and
// excerpt, from how the request ended (`refused` is an ErrorStatus outcome with its refusal); the
// empty text keeps the status and excerpt. Texts from the answer go through `redactor` first.
using RefusalCause =
    std::function<std::string(const SendOutcome& refused, const Redactor& redactor)>;

// Looks at the body of a complete response whose status is below 400 and returns the cause of a
// failure it shows, or the empty text when it shows none. Texts from the answer that the cause
// quotes go through `redactor` first.
using AnswerCheck = std::function<std::string(std::string_view answer, const Redactor& redactor)>;

// An answer as a request stands for it: its status and its body, decoded.
struct StatusAndBody {
  int status = 0;
  std::string body{};
};

// Told of the complete answer of a request, whose status is below 400, before it is judged, and
// of `within`, the response-head bound that the request had. It may put in `answer`'s place the
// answer that the request stands for (the result of a task that the server runs for it), which is
// then judged as the request's own: its status, the excerpt of an error answer, its body's size
// and the request's check. Fails with the error of a request that it made to learn that answer,
// and then tells `ended` how that request ended, or finds that the answer cannot stand for the
// request.
struct FollowFailure {
  Error error{};  // of a request that the follow made, handed on as it is
  // Why the answer cannot be followed; the request fails with `Method "URL": REFUSED: EXCERPT`
  // (answerExcerpt of the answer, ": EXCERPT" left out when it is empty).
  std::string refused{};
};
using AnswerFollow = std::function<FollowFailure(
    StatusAndBody& answer, std::chrono::milliseconds within, SendOutcome& ended)>;

// What a request of RepoClient::send takes beside its method and path, each part optional.
struct SendOptions {
  BodyEncoder body{};              // fills the request's body; none: a request without body
  AnswerCheck check{};             // looks at an answer whose status is below 400
  SendOutcome* outcome = nullptr;  // told how the request ended
  AnswerFollow follow{};           // told of the answer before it is judged
  RefusalCause refusal_cause{};    // the cause of an error answer in place of its excerpt
};

// The one HTTP client of a run: base URL, Basic credentials, an in-memory cookie store and a
// connection pool, shared by the run's requests.
struct Response;

class RepoClient {
 public:
  // Sets up libcurl for the client; opens no connection. Fails when the configured trusted roots
  // cannot be used (`SSL_CERT_FILE "/tmp/ca.fifo" is not a regular file`, client/trusted_roots.h)
  // or libcurl cannot be set up.
  static Result<RepoClient> make(ClientConfig config);

  ~RepoClient();
  RepoClient(const RepoClient&) = delete;
  RepoClient& operator=(const RepoClient&) = delete;
  RepoClient(RepoClient&&) noexcept;
  RepoClient& operator=(RepoClient&&) noexcept;

  // Makes one request to `path` (resolved against the base URL), follows its redirects and reads
  // the response to its end. Fails when the path is no valid URL, the exchange fails, the body
  // cannot be read, the status is 400 or above, or the options' check finds a failure in the
  // answer. A GET takes no body, and a DELETE without one goes out without Content-Length; a POST
  // or PUT without body says that its body is empty. A read (GET) that fails is made again, from
  // the start of its chain, as long as the config's read_repeat asks for it.
  Error send(Method method, std::string_view path, const SendOptions& options = {});

 private:
  struct State;
  explicit RepoClient(std::unique_ptr<State> state);
  // Makes the request and follows its redirects (chainOnce), a read again as long as the
  // config's read_repeat asks for it; `final_response` is the chain's last.
  Error chain(Method method, std::string_view path, const SendOptions& options, SendOutcome& ended,
              Response& final_response);
  Error chainOnce(Method method, std::string_view path, const SendOptions& options,
                  SendOutcome& ended, Response& final_response);
  std::unique_ptr<State> state_;
};

// The status of an answer as messages and logs show it (SendOutcome::status,
// RequestRecord::status): "401 Unauthorized", or "599" when it has no standard reason phrase.
std::string statusText(int status);

// `value` written as one value of a query in a path for RepoClient::send (RFC 3986): letters,
// digits, "-", ".", "_" and "~" as they are, every other byte as "%" and two upper-case
// hexadecimal digits.
std::string queryValue(std::string_view value);

}  // namespace debpublish
