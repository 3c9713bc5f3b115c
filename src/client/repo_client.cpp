#include "client/repo_client.h"

#include <utility>

#include "client/answer.h"
#include "client/curl_handle.h"
#include "client/redirect.h"
#include "client/transfer.h"
#include "client/url.h"
#include "util/base64.h"

namespace debpublish {
namespace {

constexpr long kIdleConnectionsKept = 100;

std::string userAgent() {
  return std::string("deb-publish/" DEB_PUBLISH_VERSION " libcurl/") +
         curl_version_info(CURLVERSION_NOW)->version;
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
};

Result<RepoClient> RepoClient::make(ClientConfig config) {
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

Error RepoClient::send(Method method, std::string_view path, const BodyEncoder& body,
                       const AnswerCheck& check, SendOutcome* outcome) {
  using Kind = SendOutcome::Kind;
  SendOutcome unused;
  SendOutcome& ended = outcome != nullptr ? *outcome : unused;
  ended = {Kind::NotSent, 0};
  const ClientConfig& config = state_->config;
  Result<Url> url = resolveUrl(config.base_url, path);
  if (!url.ok()) return url.error();
  Body request_body;
  if (body) {
    if (Error error = body(request_body); !error.empty()) return error;
  }

  Hop hop{method, static_cast<bool>(body), true, std::move(url.value()), {}};
  for (int count = 1;; ++count) {
    const std::string shown_url = hop.url.redacted();
    const auto fail = [&](FailedAt at, std::string_view cause) {
      return requestError(at, methodName(method), shown_url, cause);
    };
    const ProxyRules::Choice proxy =
        config.proxy.proxyFor(hop.url.hostname(), hop.url.effectivePort());
    if (!proxy.error.empty()) return fail(FailedAt::Exchange, proxy.error);
    Response response;
    const TransferFailure failure =
        transfer(state_->easy.get(), hop, request_body, proxy.proxy, state_->settings, response);
    if (config.request_log) {
      config.request_log({hop.method, shown_url, response.status, response.sent, response.received,
                          response.seconds, response.reused});
    }
    if (!failure.cause.empty()) {
      ended.kind = failure.at == FailedAt::ResponseBody  ? Kind::BadBody
                   : failure.at == FailedAt::RequestBody ? Kind::NotSent
                                                         : Kind::NoAnswer;
      return fail(failure.at, failure.cause);
    }

    const int status = static_cast<int>(response.status);
    const Redirect next = nextHop(hop, count, status, response.location, request_body.holds_secret);
    if (next.kind == Redirect::Kind::Fail) {
      ended = {Kind::BadRedirect, status};
      return requestError(FailedAt::Exchange, methodName(method), next.error_url, next.cause);
    }
    if (next.kind == Redirect::Kind::Follow) {
      hop = next.next;
      continue;
    }

    Answer answer = readAnswer(response, config);
    ended = {answer.kind, status};
    if (answer.kind != Kind::Answered) return fail(answer.at, answer.cause);
    if (check) {
      const std::string cause = check(answer.body, config.redactor);
      if (!cause.empty()) return fail(FailedAt::Exchange, cause);
    }
    return {};
  }
}

}  // namespace debpublish
