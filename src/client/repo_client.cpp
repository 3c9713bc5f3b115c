#include "client/repo_client.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "client/answer_excerpt.h"
#include "client/curl_handle.h"
#include "client/gzip.h"
#include "client/proxy.h"
#include "client/redirect.h"
#include "client/status_text.h"
#include "client/transfer.h"
#include "client/url.h"
#include "util/ascii.h"
#include "util/base64.h"
#include "util/quote.h"

namespace debpublish {
namespace {

// "POST" is written "Post": first letter unchanged, the rest in lower case.
std::string methodLabel(std::string_view method) {
  return std::string(method.substr(0, 1)) +
         asciiLower(method.substr(std::min<size_t>(1, method.size())));
}

Error exchangeError(std::string_view label, std::string_view url, std::string_view cause) {
  std::string text(label);
  text += ' ';
  text += quote(url);
  text += ": ";
  text += cause;
  return text;
}

std::string userAgent() {
  return std::string("deb-publish/" DEB_PUBLISH_VERSION " libcurl/") +
         curl_version_info(CURLVERSION_NOW)->version;
}

}  // namespace

struct RepoClient::State {
  EnvLookup env;
  Options options;
  std::string base_url;
  std::string user;
  std::string password;

  // Read from the environment at the first request.
  std::optional<ProxyRules> proxy_rules;
  std::string ca_file;
  std::string ca_dir;

  // The share outlives the handle that uses it.
  CurlShare cookies;
  CurlEasy easy;

  bool startCurl() {
    if (!initCurlOnce()) return false;
    cookies.reset(curl_share_init());
    if (!cookies ||
        curl_share_setopt(cookies.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
      return false;
    }
    easy.reset(curl_easy_init());
    return easy != nullptr;
  }

  void readEnvironmentOnce() {
    if (proxy_rules) return;
    proxy_rules = ProxyRules::fromEnv(env);
    ca_file = env("SSL_CERT_FILE");
    ca_dir = env("SSL_CERT_DIR");
  }
};

RepoClient::RepoClient(EnvLookup env) : RepoClient(std::move(env), Options{}) {}

RepoClient::RepoClient(EnvLookup env, Options options) : state_(std::make_unique<State>()) {
  state_->env = std::move(env);
  state_->options = options;
}

RepoClient::~RepoClient() = default;
RepoClient::RepoClient(RepoClient&&) noexcept = default;
RepoClient& RepoClient::operator=(RepoClient&&) noexcept = default;

void RepoClient::setCredentials(std::string user, std::string password) {
  state_->user = std::move(user);
  state_->password = std::move(password);
}

void RepoClient::setBaseUrl(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  state_->base_url = std::move(url);
}

Error RepoClient::send(std::string_view method, std::string_view path, const BodyEncoder& body,
                       const AnswerCheck& check) {
  State& state = *state_;
  Url url;
  if (Error error = resolveUrl(state.base_url, path, url); !error.empty()) return error;
  Body request_body;
  if (body) {
    if (Error error = body(request_body); !error.empty()) return error;
  }

  const std::string label = methodLabel(method);
  state.readEnvironmentOnce();
  if (!state.easy && !state.startCurl()) {
    return exchangeError(label, url.redacted(), "cannot set up the HTTP client");
  }
  const std::string token = base64(state.user + ":" + state.password);
  const TransferSettings settings{state.cookies.get(), userAgent(),
                                  "Basic " + token,    state.ca_file,
                                  state.ca_dir,        state.options.response_head_bound};

  Hop hop{std::string(method), static_cast<bool>(body), true, std::move(url), {}};
  for (int count = 1;; ++count) {
    const std::string shown_url = hop.url.redacted();
    const ProxyRules::Choice proxy =
        state.proxy_rules->proxyFor(hop.url.hostname(), hop.url.effectivePort());
    if (!proxy.error.empty()) return exchangeError(label, shown_url, proxy.error);
    Response response;
    const TransferFailure failure =
        transfer(state.easy.get(), hop, request_body, proxy.proxy, settings, response);
    if (!failure.cause.empty()) {
      // Once the final head is in, a failure is one of reading the body: its cause alone.
      return failure.reading_body ? failure.cause : exchangeError(label, shown_url, failure.cause);
    }
    const int status = static_cast<int>(response.status);
    const Redirect next = nextHop(hop, count, status, response.location);
    if (next.kind == Redirect::Kind::Fail) return exchangeError(label, next.error_url, next.cause);
    if (next.kind == Redirect::Kind::Follow) {
      hop = next.next;
      continue;
    }

    std::string answer = std::move(response.body);
    if (response.content_encoding && asciiLower(*response.content_encoding) == "gzip" &&
        !answer.empty()) {
      std::string decoded;
      if (Error error = gunzip(answer, decoded); !error.empty()) return error;
      answer = std::move(decoded);
    }
    if (status >= 400) {
      std::vector<std::string> secrets = request_body.secrets;
      secrets.push_back(state.password);
      secrets.push_back(token);
      Error error = exchangeError(label, shown_url, statusText(status));
      const std::string excerpt = answerExcerpt(answer, secrets);
      if (!excerpt.empty()) error += ": " + excerpt;
      return error;
    }
    if (check) {
      const std::string cause = check(answer);
      if (!cause.empty()) return exchangeError(label, shown_url, cause);
    }
    return {};
  }
}

}  // namespace debpublish
