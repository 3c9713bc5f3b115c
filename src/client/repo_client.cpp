#include "client/repo_client.h"

#include <utility>

#include "client/answer_excerpt.h"
#include "client/curl_handle.h"
#include "client/gzip.h"
#include "client/redirect.h"
#include "client/request_error.h"
#include "client/status_text.h"
#include "client/transfer.h"
#include "client/url.h"
#include "util/ascii.h"
#include "util/base64.h"
#include "util/limits.h"
#include "util/quote.h"

namespace debpublish {
namespace {

std::string userAgent() {
  return std::string("deb-publish/" DEB_PUBLISH_VERSION " libcurl/") +
         curl_version_info(CURLVERSION_NOW)->version;
}

bool isGzipped(const Response& response) {
  return response.content_encoding && asciiLower(*response.content_encoding) == "gzip" &&
         !response.body.empty();
}

// The cause of an error status: "502 Bad Gateway", then ": " and the excerpt of the answer when
// there is one. A gzipped answer that cannot be decoded shows its raw bytes only when they are
// plain text.
std::string statusCause(const Response& response, const Redactor& redactor) {
  std::string cause = statusText(static_cast<int>(response.status));
  std::string decoded;
  std::string_view answer = response.body;
  if (isGzipped(response)) {
    const bool decodes = gunzip(response.body, decoded, limits::kExcerptWindow).empty();
    answer = decodes                      ? std::string_view(decoded)
             : isPlainText(response.body) ? std::string_view(response.body)
                                          : std::string_view();
  }
  const std::string excerpt = answerExcerpt(answer, redactor);
  if (!excerpt.empty()) cause += ": " + excerpt;
  return cause;
}

}  // namespace

struct RepoClient::State {
  ClientConfig config;
  TransferSettings settings;
  // The share outlives the handle that uses it.
  CurlShare cookies;
  CurlEasy easy;
};

Result<RepoClient> RepoClient::make(ClientConfig config) {
  auto state = std::make_unique<State>();
  if (!initCurlOnce()) return Failure{"cannot set up the HTTP client"};
  state->cookies.reset(curl_share_init());
  if (!state->cookies || curl_share_setopt(state->cookies.get(), CURLSHOPT_SHARE,
                                           CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
    return Failure{"cannot set up the HTTP client"};
  }
  state->easy.reset(curl_easy_init());
  if (!state->easy) return Failure{"cannot set up the HTTP client"};

  while (!config.base_url.empty() && config.base_url.back() == '/') config.base_url.pop_back();
  state->settings = {
      state->cookies.get(),  userAgent(),   "Basic " + base64(config.user + ":" + config.password),
      config.ca_file,        config.ca_dir, config.bounds,
      config.upload_progress};
  state->config = std::move(config);
  return RepoClient(std::move(state));
}

RepoClient::RepoClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
RepoClient::~RepoClient() = default;
RepoClient::RepoClient(RepoClient&&) noexcept = default;
RepoClient& RepoClient::operator=(RepoClient&&) noexcept = default;

Error RepoClient::send(std::string_view method, std::string_view path, const BodyEncoder& body,
                       const AnswerCheck& check, SendOutcome* outcome) {
  using Kind = SendOutcome::Kind;
  SendOutcome unused;
  SendOutcome& ended = outcome != nullptr ? *outcome : unused;
  ended = {Kind::NotSent, 0};
  const ClientConfig& config = state_->config;
  Url url;
  if (Error error = resolveUrl(config.base_url, path, url); !error.empty()) return error;
  Body request_body;
  if (body) {
    if (Error error = body(request_body); !error.empty()) return error;
  }

  Hop hop{std::string(method), static_cast<bool>(body), true, std::move(url), {}};
  for (int count = 1;; ++count) {
    const std::string shown_url = hop.url.redacted();
    const auto fail = [&](FailedAt at, std::string_view cause) {
      return requestError(at, method, shown_url, cause);
    };
    const ProxyRules::Choice proxy =
        config.proxy.proxyFor(hop.url.hostname(), hop.url.effectivePort());
    if (!proxy.error.empty()) return fail(FailedAt::Exchange, proxy.error);
    Response response;
    const TransferFailure failure =
        transfer(state_->easy.get(), hop, request_body, proxy.proxy, state_->settings, response);
    if (!failure.cause.empty()) {
      ended.kind = failure.at == FailedAt::ResponseBody ? Kind::BadBody : Kind::NoAnswer;
      return fail(failure.at, failure.cause);
    }

    const int status = static_cast<int>(response.status);
    const Redirect next = nextHop(hop, count, status, response.location, request_body.holds_secret);
    if (next.kind == Redirect::Kind::Fail) {
      ended = {Kind::BadRedirect, status};
      return requestError(FailedAt::Exchange, method, next.error_url, next.cause);
    }
    if (next.kind == Redirect::Kind::Follow) {
      hop = next.next;
      continue;
    }

    ended = {status >= 400 ? Kind::ErrorStatus : Kind::BadBody, status};
    if (status >= 400) return fail(FailedAt::Exchange, statusCause(response, config.redactor));
    const bool gzipped = isGzipped(response);
    std::string answer = std::move(response.body);
    if (gzipped) {
      std::string decoded;
      const std::size_t limit = config.bounds.body_limit;
      if (Error error = gunzip(answer, decoded, limit); !error.empty()) {
        return fail(FailedAt::ResponseBody, error);
      }
      if (decoded.size() > limit) {
        return fail(FailedAt::ResponseBody, bodyTooLargeCause(limit));
      }
      answer = std::move(decoded);
    }
    ended.kind = Kind::Answered;
    if (check) {
      const std::string cause = check(answer, config.redactor);
      if (!cause.empty()) return fail(FailedAt::Exchange, cause);
    }
    return {};
  }
}

}  // namespace debpublish
