#include "client/repo_client.h"

#include <utility>

#include "client/answer.h"
#include "client/curl_handle.h"
#include "client/redirect.h"
#include "client/transfer.h"
#include "client/trusted_roots.h"
#include "client/url.h"
#include "util/base64.h"

namespace debpublish {
namespace {

constexpr long kIdleConnectionsKept = 100;

std::string userAgent() {
  return std::string("deb-publish/" DEB_PUBLISH_VERSION " libcurl/") +
         curl_version_info(CURLVERSION_NOW)->version;
}

// How a request ended whose transfer failed at `at`.
SendOutcome::Kind failedTransferKind(FailedAt at) {
  using Kind = SendOutcome::Kind;
  switch (at) {
    case FailedAt::ResponseBody:
      return Kind::BadBody;
    case FailedAt::RequestBody:
      return Kind::NotSent;
    case FailedAt::Exchange:
      break;
  }
  return Kind::NoAnswer;
}

}  // namespace

std::string basicToken(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair += ':';
  pair += password;
  return base64(pair);
}

const char* methodName(Method method) {
  switch (method) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
    case Method::Delete:
      return "DELETE";
  }
  return "";
}

struct RepoClient::State {
  explicit State(ClientConfig client_config)
      : config(std::move(client_config)),
        settings{config,  nullptr,     nullptr,
                 nullptr, userAgent(), "Basic " + basicToken(config.user, config.password)} {}

  const ClientConfig config;
  // The share and the multi handle outlive the easy handle that uses them.
  CurlShare cookies;
  ConnectionSockets sockets;
  CurlMulti multi;
  CurlEasy easy;
  TransferSettings settings;

  // Makes the transfer of one request of a chain that began with `method`, through the proxy
  // that its host takes, and tells the request log of it. Fails with the request's error when no
  // complete response came into `response`; `ended` is then told how the request ended.
  Error exchange(Method method, const Hop& hop, const Body& body, Response& response,
                 SendOutcome& ended) const;
  // Reads the final response of a chain that began with `method` (taking its body), hands it to
  // the options' follow, and checks the answer that stands; `ended` is told how the request ended.
  Error answer(Method method, const Hop& hop, Response& response, const SendOptions& options,
               SendOutcome& ended) const;
};

Error RepoClient::State::exchange(Method method, const Hop& hop, const Body& body,
                                  Response& response, SendOutcome& ended) const {
  const std::string shown_url = hop.url.redacted();
  const ProxyRules::Choice proxy =
      config.proxy.proxyFor(hop.url.hostname(), hop.url.effectivePort());
  if (!proxy.error.empty()) {
    return requestError(FailedAt::Exchange, methodName(method), shown_url, proxy.error);
  }
  const TransferFailure failure = transfer(easy.get(), hop, body, proxy.proxy, settings, response);
  if (config.request_log) {
    config.request_log({hop.method, shown_url, response.status, response.sent, response.received,
                        response.seconds, response.reused});
  }
  if (failure.cause.empty()) return {};
  ended.kind = failedTransferKind(failure.at);
  ended.server_gone = failure.server_gone;
  return requestError(failure.at, methodName(method), shown_url, failure.cause);
}

Error RepoClient::State::answer(Method method, const Hop& hop, Response& response,
                                const SendOptions& options, SendOutcome& ended) const {
  const int status = static_cast<int>(response.status);
  const auto fail = [&](FailedAt at, std::string_view cause) {
    return requestError(at, methodName(method), hop.url.redacted(), cause);
  };
  // Tells `ended` how the answer `read` of `answered_status` ended; fails unless it is Answered.
  const auto judged = [&](Answer& read, int answered_status) {
    ended = {read.kind, answered_status, read.refused.refusal,
             std::move(read.refused.conflicting_file)};
    if (read.kind == SendOutcome::Kind::Answered) return Error();
    if (read.kind == SendOutcome::Kind::ErrorStatus && options.refusal_cause) {
      const std::string cause = options.refusal_cause(ended, config.redactor);
      if (!cause.empty()) return fail(read.at, cause);
    }
    return fail(read.at, read.cause);
  };
  Answer read = readAnswer(std::move(response), config);
  if (Error error = judged(read, status); !error.empty()) return error;
  if (options.follow) {
    StatusAndBody standing{ended.status, std::move(read.body)};
    FollowFailure failure = options.follow(standing, config.bounds.response_head, ended);
    if (!failure.error.empty()) return std::move(failure.error);
    if (!failure.refused.empty()) {
      const std::string excerpt = answerExcerpt(standing.body, config.redactor);
      return fail(FailedAt::Exchange,
                  excerpt.empty() ? failure.refused : failure.refused + ": " + excerpt);
    }
    Response stood_for;
    stood_for.status = standing.status;
    stood_for.body = std::move(standing.body);
    read = readAnswer(std::move(stood_for), config);
    if (Error error = judged(read, standing.status); !error.empty()) return error;
  }
  if (!options.check) return {};
  const std::string cause = options.check(read.body, config.redactor);
  return cause.empty() ? Error() : fail(FailedAt::Exchange, cause);
}

Result<RepoClient> RepoClient::make(ClientConfig config) {
  if (Error cause = trustedRootsCause(config.ca_file, config.ca_dir); !cause.empty()) {
    return Failure{std::move(cause)};
  }
  auto state = std::make_unique<State>(std::move(config));
  if (!initCurlOnce()) return Failure{"cannot set up the HTTP client"};
  state->cookies.reset(curl_share_init());
  if (!state->cookies || curl_share_setopt(state->cookies.get(), CURLSHOPT_SHARE,
                                           CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
    return Failure{"cannot set up the HTTP client"};
  }
  state->multi.reset(curl_multi_init());
  if (!state->multi || curl_multi_setopt(state->multi.get(), CURLMOPT_MAXCONNECTS,
                                         kIdleConnectionsKept) != CURLM_OK) {
    return Failure{"cannot set up the HTTP client"};
  }
  state->easy.reset(curl_easy_init());
  if (!state->easy) return Failure{"cannot set up the HTTP client"};
  state->settings.cookies = state->cookies.get();
  state->settings.multi = state->multi.get();
  state->settings.sockets = &state->sockets;
  return RepoClient(std::move(state));
}

RepoClient::RepoClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
RepoClient::~RepoClient() = default;
RepoClient::RepoClient(RepoClient&&) noexcept = default;
RepoClient& RepoClient::operator=(RepoClient&&) noexcept = default;

Error RepoClient::send(Method method, std::string_view path, const SendOptions& options) {
  SendOutcome unused;
  Response final_response;
  return chain(method, path, options, options.outcome != nullptr ? *options.outcome : unused,
               final_response);
}

Error RepoClient::chain(Method method, std::string_view path, const SendOptions& options,
                        SendOutcome& ended, Response& final_response) {
  const ReadRepeat& read_repeat = state_->config.read_repeat;
  const bool read = method == Method::Get;
  for (int repeat = 1;; ++repeat) {
    Error error = chainOnce(method, path, options, ended, final_response);
    if (error.empty() || !read || !read_repeat || !read_repeat(ended, repeat)) return error;
  }
}

Error RepoClient::chainOnce(Method method, std::string_view path, const SendOptions& options,
                            SendOutcome& ended, Response& final_response) {
  ended = {SendOutcome::Kind::NotSent, 0};
  Result<Url> url = resolveUrl(state_->config.base_url, path);
  if (!url.ok()) return url.error();
  Body request_body;
  if (options.body) {
    if (Error error = options.body(request_body); !error.empty()) return error;
  }

  Hop hop{.method = method,
          .with_body = static_cast<bool>(options.body),
          .url = std::move(url.value())};
  for (int count = 1;; ++count) {
    Response& response = final_response;
    response = Response{};
    if (Error error = state_->exchange(method, hop, request_body, response, ended);
        !error.empty()) {
      return error;
    }
    const int status = static_cast<int>(response.status);
    const Redirect next = nextHop(hop, count, status, response.location, request_body.holds_secret);
    if (next.kind == Redirect::Kind::Final) {
      return state_->answer(method, hop, response, options, ended);
    }
    if (next.kind == Redirect::Kind::Fail) {
      ended = {SendOutcome::Kind::BadRedirect, status};
      return requestError(FailedAt::Exchange, methodName(method), next.error_url, next.cause);
    }
    hop = next.next;
  }
}

}  // namespace debpublish
