#include "repo/repo_client.h"

#include <cctype>
#include <optional>
#include <utility>

#include "repo/base64.h"
#include "repo/curl_handle.h"
#include "repo/gzip.h"
#include "repo/proxy.h"
#include "repo/quote.h"
#include "repo/redirect.h"
#include "repo/status_text.h"
#include "repo/url.h"

namespace debpublish {
namespace {

using Clock = std::chrono::steady_clock;

// Name resolution, TCP connect, proxy tunnel and TLS handshake together.
constexpr long kConnectBoundMs = 40'000;
constexpr long kHappyEyeballsMs = 300;
constexpr long kKeepAliveProbeSeconds = 30;
constexpr long kContinueWaitMs = 1'000;
constexpr long kIdleConnectionsKept = 100;
constexpr long kIdleConnectionMaxSeconds = 90;
constexpr const char* kConnectionClosed = "connection closed before a response arrived";

// "POST" is written "Post": first letter unchanged, the rest in lower case.
std::string methodLabel(std::string_view method) {
  std::string label(method);
  for (size_t i = 1; i < label.size(); ++i) {
    label[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(label[i])));
  }
  return label;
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

// "60 minutes", "1 second".
std::string durationText(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  const bool in_minutes = seconds >= 60 && seconds % 60 == 0;
  const auto amount = in_minutes ? seconds / 60 : seconds;
  return std::to_string(amount) + (in_minutes ? " minute" : " second") + (amount == 1 ? "" : "s");
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// libcurl's message without its timing (" after 40001 ms", " after 12 milliseconds"), so that
// the same failure always reads the same.
std::string withoutTiming(std::string_view message) {
  std::string text;
  size_t pos = 0;
  for (;;) {
    const size_t at = message.find(" after ", pos);
    if (at == std::string_view::npos) break;
    size_t end = at + 7;
    const size_t digits = end;
    while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) ++end;
    std::string_view rest = message.substr(end);
    size_t unit = 0;
    if (end > digits && rest.starts_with(" milliseconds")) unit = 13;
    if (end > digits && unit == 0 && rest.starts_with(" ms")) unit = 3;
    text += message.substr(pos, unit != 0 ? at - pos : end - pos);
    pos = end + unit;
  }
  text += message.substr(pos);
  return std::string(trimmed(text));
}

// What one transfer of a chain saw and collected.
struct Exchange {
  explicit Exchange(curl_off_t body_size, std::chrono::milliseconds bound)
      : upload_size(body_size), head_bound(bound) {}

  const curl_off_t upload_size;
  const std::chrono::milliseconds head_bound;

  int prereq_calls = 0;
  std::optional<Clock::time_point> sent_at;  // when the whole request had gone out
  bool head_timed_out = false;
  bool head_started = false;
  bool interim_head = false;   // the head being read is a 1xx one
  bool head_complete = false;  // the final (non-1xx) response head arrived whole
  long status = 0;
  std::optional<std::string> location;
  std::optional<std::string> content_encoding;
  std::string body;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

int onPrereq(void* user, char*, char*, int, int) {
  // libcurl sends a request again on a new connection when a reused one closes before any
  // response byte, even after the request went out whole; each request goes out once.
  auto& exchange = *static_cast<Exchange*>(user);
  return ++exchange.prereq_calls == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.prereq_calls == 0 || exchange.head_started) return 0;
  const Clock::time_point now = Clock::now();
  if (!exchange.sent_at) {
    if (uploaded < exchange.upload_size) return 0;
    exchange.sent_at = now;
  }
  if (now - *exchange.sent_at <= exchange.head_bound) return 0;
  exchange.head_timed_out = true;
  return 1;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response head: an interim one, a redirect or the final one.
    const size_t space = line.find(' ');
    exchange.head_started = true;
    exchange.interim_head =
        space != std::string_view::npos && line.substr(space + 1).starts_with('1');
    exchange.head_complete = false;
    exchange.location.reset();
    exchange.content_encoding.reset();
    return line.size();
  }
  const std::string_view content = trimmed(line);
  if (content.empty()) {
    // The blank line ends a head; only a final one makes what follows the body.
    if (!exchange.interim_head) exchange.head_complete = true;
    return line.size();
  }
  const size_t colon = content.find(':');
  if (colon == std::string_view::npos) return line.size();
  const std::string_view name = content.substr(0, colon);
  const std::string value(trimmed(content.substr(colon + 1)));
  if (equalsIgnoringCase(name, "Location") && !exchange.location) exchange.location = value;
  if (equalsIgnoringCase(name, "Content-Encoding") && !exchange.content_encoding) {
    exchange.content_encoding = value;
  }
  return line.size();
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.body.append(data, size * count);
  return size * count;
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

  CurlEasy easy;
  const std::string user_agent = userAgent();

  void readEnvironmentOnce() {
    if (proxy_rules) return;
    proxy_rules = ProxyRules::fromEnv(env);
    ca_file = env("SSL_CERT_FILE");
    ca_dir = env("SSL_CERT_DIR");
  }

  Error transfer(std::string_view label, const Hop& hop, const Body& body, Exchange& exchange);
};

namespace {

// The header lines of one request of a chain. libcurl's own Accept, Expect and default
// Content-Type are removed; Host is the URL's authority as written, port included.
bool buildHeaders(const Hop& hop, const Body& body, const std::string& user_agent,
                  const std::string& token, CurlSlist& headers) {
  const std::string lines[] = {
      "Host: " + hop.url.hostPort(),
      "User-Agent: " + user_agent,
      "Accept:",
      "Expect:",
      "Accept-Encoding: gzip",
      body.content_type.empty() ? std::string("Content-Type:")
                                : "Content-Type: " + body.content_type,
      hop.with_authorization ? "Authorization: Basic " + token : std::string(),
      hop.referer.empty() ? std::string() : "Referer: " + hop.referer,
  };
  for (const std::string& line : lines) {
    if (!line.empty() && !appendHeader(headers, line.c_str())) return false;
  }
  return true;
}

}  // namespace

Error RepoClient::State::transfer(std::string_view label, const Hop& hop, const Body& body,
                                  Exchange& exchange) {
  const std::string shown_url = hop.url.redacted();
  const ProxyRules::Choice proxy =
      proxy_rules->proxyFor(hop.url.hostname(), hop.url.effectivePort());
  if (!proxy.error.empty()) return exchangeError(label, shown_url, proxy.error);

  CurlSlist headers;
  const std::string token = base64(user + ":" + password);
  if (!buildHeaders(hop, body, user_agent, token, headers)) {
    return exchangeError(label, shown_url, "out of memory");
  }

  CURL* handle = easy.get();
  curl_easy_reset(handle);
  const std::string request_url = hop.url.requestUrl();
  EasyOptions setup(handle);
  setup.set(CURLOPT_URL, request_url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_PATH_AS_IS, 1L)
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS))
      .set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_CONNECTTIMEOUT_MS, kConnectBoundMs)
      .set(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, kHappyEyeballsMs)
      .set(CURLOPT_TCP_KEEPALIVE, 1L)
      .set(CURLOPT_TCP_KEEPIDLE, kKeepAliveProbeSeconds)
      .set(CURLOPT_TCP_KEEPINTVL, kKeepAliveProbeSeconds)
      .set(CURLOPT_EXPECT_100_TIMEOUT_MS, kContinueWaitMs)
      .set(CURLOPT_MAXCONNECTS, kIdleConnectionsKept)
      .set(CURLOPT_MAXAGE_CONN, kIdleConnectionMaxSeconds)
      .set(CURLOPT_COOKIEFILE, "")
      .set(CURLOPT_PROXY, proxy.proxy.c_str())
      .set(CURLOPT_NOPROXY, "")
      .set(CURLOPT_HTTPPROXYTUNNEL, proxy.proxy.empty() ? 0L : 1L)
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .set(CURLOPT_HTTPHEADER, headers.get())
      .set(CURLOPT_ERRORBUFFER, exchange.error_buffer)
      .set(CURLOPT_PREREQFUNCTION, onPrereq)
      .set(CURLOPT_PREREQDATA, &exchange)
      .set(CURLOPT_NOPROGRESS, 0L)
      .set(CURLOPT_XFERINFOFUNCTION, onProgress)
      .set(CURLOPT_XFERINFODATA, &exchange)
      .set(CURLOPT_HEADERFUNCTION, onHeader)
      .set(CURLOPT_HEADERDATA, &exchange)
      .set(CURLOPT_WRITEFUNCTION, onBody)
      .set(CURLOPT_WRITEDATA, &exchange);
  for (const auto& [file_option, dir_option] :
       {std::pair{CURLOPT_CAINFO, CURLOPT_CAPATH},
        std::pair{CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH}}) {
    if (!ca_file.empty()) setup.set(file_option, ca_file.c_str());
    if (!ca_dir.empty()) setup.set(dir_option, ca_dir.c_str());
  }
  if (hop.with_body) {
    // The body goes out from the caller's buffer as it is, with its length declared.
    setup.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDS, body.bytes.data())
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.bytes.size()));
  } else if (hop.method == "GET") {
    setup.set(CURLOPT_HTTPGET, 1L);
  } else {
    setup.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDS, "")
        .set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
  }
  if (hop.method != "GET" && hop.method != "POST") {
    setup.set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  if (setup.code() != CURLE_OK) {
    return exchangeError(
        label, shown_url,
        std::string("cannot set up the request: ") + curl_easy_strerror(setup.code()));
  }

  const CURLcode result = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &exchange.status);
  // The handle keeps pointers to this request's header list and buffers.
  curl_easy_reset(handle);
  if (result == CURLE_OK) return {};

  std::string cause;
  if (exchange.prereq_calls > 1) {
    cause = kConnectionClosed;
  } else if (exchange.head_timed_out) {
    cause =
        "no response within " + durationText(exchange.head_bound) + " after the request was sent";
  } else {
    cause = withoutTiming(exchange.error_buffer);
    if (cause.empty()) cause = curl_easy_strerror(result);
  }
  // A failure once the final head is in is one of reading the body: its cause alone.
  if (exchange.head_complete) return cause;
  return exchangeError(label, shown_url, cause);
}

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
  if (!state.easy) {
    if (initCurlOnce()) state.easy.reset(curl_easy_init());
    if (!state.easy) return exchangeError(label, url.redacted(), "cannot set up the HTTP client");
  }

  Hop hop{std::string(method), static_cast<bool>(body), true, std::move(url), {}};
  for (int count = 1;; ++count) {
    Exchange exchange(
        hop.with_body ? static_cast<curl_off_t>(request_body.bytes.size()) : curl_off_t{0},
        state.options.response_head_bound);
    if (Error error = state.transfer(label, hop, request_body, exchange); !error.empty()) {
      return error;
    }
    const long status = exchange.status;
    const Redirect next = nextHop(hop, count, static_cast<int>(status), exchange.location);
    if (next.kind == Redirect::Kind::Fail) return exchangeError(label, next.error_url, next.cause);
    if (next.kind == Redirect::Kind::Follow) {
      hop = next.next;
      continue;
    }

    std::string answer = std::move(exchange.body);
    if (exchange.content_encoding && equalsIgnoringCase(*exchange.content_encoding, "gzip") &&
        !answer.empty()) {
      std::string decoded;
      if (Error error = gunzip(answer, decoded); !error.empty()) return error;
      answer = std::move(decoded);
    }
    const std::string shown_url = hop.url.redacted();
    if (status >= 400) {
      std::vector<std::string> secrets = request_body.secrets;
      secrets.push_back(state.password);
      secrets.push_back(base64(state.user + ":" + state.password));
      Error error = exchangeError(label, shown_url, statusText(static_cast<int>(status)));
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
