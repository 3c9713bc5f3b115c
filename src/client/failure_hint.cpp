/*
 * Works out what may have caused a failed request and words it as advice. unansweredHint begins
 * with the caller's hint and adds at most one diagnosis: a failed proxy, then an untrusted
 * certificate, then a port that speaks plain HTTP. The last one opens a connection of its own in
 * answersPlainHttp, whose waits all go through readyBy and share one deadline. The handle must
 * still hold the transfer's details, because the CONNECT status, address and port are read from
 * it.
 */
#include "client/failure_hint.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "client/client_config.h"
#include "client/curl_handle.h"
#include "util/fd.h"
#include "util/quote.h"

namespace debpublish {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// What libcurl's OpenSSL backend says of a chain that ends at a root the client does not trust.
bool untrustedIssuer(const UnansweredTransfer& transfer) {
  if (transfer.result != CURLE_PEER_FAILED_VERIFICATION) return false;
  // These are searched for anywhere in the text, so "self-signed certificate in certificate chain"
  // matches too. OpenSSL releases differ in the hyphen, hence both spellings.
  for (const std::string_view problem :
       {"unable to get local issuer certificate", "unable to get issuer certificate",
        "self-signed certificate", "self signed certificate"}) {
    if (transfer.error_buffer.find(problem) != std::string_view::npos) return true;
  }
  return false;
}

// The proxy did not carry the transfer to the server: it could not be reached or resolved, a
// SOCKS proxy failed, or it answered the CONNECT with other than 200.
bool proxyFailed(CURL* handle, const UnansweredTransfer& transfer) {
  if (transfer.proxy.empty()) return false;
  if (transfer.result == CURLE_COULDNT_CONNECT || transfer.result == CURLE_COULDNT_RESOLVE_PROXY ||
      transfer.result == CURLE_PROXY) {
    return true;
  }
  // 0 means that no CONNECT answer was recorded, which alone does not blame the proxy; a 407, for
  // example, does.
  const long connect_status = transferInfo<long>(handle, CURLINFO_HTTP_CONNECTCODE).value_or(0);
  return (connect_status != 0 && connect_status != 200) ||
         transfer.error_buffer.starts_with("Proxy CONNECT aborted");
}

// Waits until `fd` is ready for `events` or `deadline` has passed; whether it is ready.
bool readyBy(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Worked out anew on each pass, so a wait that a signal interrupts goes on with the time left
    // instead of starting over.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // poll takes a negative timeout as no limit, so a passed deadline must end here. Less than a
    // millisecond left rounds down to 0 and counts as passed.
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    // A hang-up or error counts as ready, so that the caller's next socket call reports it without
    // further waiting.
    if (ready > 0) return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

std::string withHint(std::string_view hint, std::string cause) {
  if (hint.empty()) return cause;
  return std::string(hint) + ": " + cause;
}

bool answersPlainHttp(const std::string& address, long port, std::chrono::milliseconds within) {
  const Clock::time_point deadline = Clock::now() + within;
  addrinfo hints{};
  // Numeric address and port only: a name lookup could block beyond the deadline.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return false;
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
  const Fd fd(::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                       found->ai_protocol));
  if (!fd.isOpen()) return false;
  // On a non-blocking socket EINPROGRESS is the usual result: the connection is still being made.
  if (::connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
    return false;
  }
  // Being writable only shows that the connection attempt is over; SO_ERROR tells whether it
  // succeeded.
  int error = 0;
  socklen_t size = sizeof error;
  if (!readyBy(fd.get(), POLLOUT, deadline) ||
      ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    return false;
  }
  constexpr std::string_view kRequest = "HEAD / HTTP/1.0\r\n\r\n";
  // MSG_NOSIGNAL makes a send to a closed connection fail here rather than raise SIGPIPE, which by
  // default ends the process.
  if (::send(fd.get(), kRequest.data(), kRequest.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(kRequest.size())) {
    return false;
  }
  constexpr std::string_view kHttp = "HTTP/";
  std::string got;
  // The answer may come in pieces, so each read asks only for what is missing: after "HT", three
  // more bytes. `got` thus stays within five bytes, and `bytes` is large enough.
  while (got.size() < kHttp.size() && readyBy(fd.get(), POLLIN, deadline)) {
    char bytes[8];
    const ssize_t read = ::recv(fd.get(), bytes, kHttp.size() - got.size(), 0);
    if (read <= 0) break;
    got.append(bytes, static_cast<std::size_t>(read));
  }
  return got == kHttp;
}

std::string unansweredHint(CURL* handle, const UnansweredTransfer& transfer,
                           std::string_view unreached_hint, std::chrono::milliseconds look) {
  std::string hint(unreached_hint);
  const auto add = [&hint](std::string_view more) {
    hint = hint.empty() ? std::string(more) : hint + ": " + std::string(more);
  };
  if (proxyFailed(handle, transfer)) {
    add("cannot reach the server through the proxy of HTTPS_PROXY " +
        shownQuoted(redactedUrl(transfer.proxy)) + " (a host of NO_PROXY is reached directly)");
  } else if (untrustedIssuer(transfer)) {
    add("the server's certificate is not trusted: set SSL_CERT_FILE to its CA certificate");
  } else if (transfer.proxy.empty() &&
             (transfer.result == CURLE_SSL_CONNECT_ERROR || transfer.handshake_timed_out)) {
    // This is the address the transfer itself used, so the check reaches the same host without
    // another lookup. Through a proxy it would be the proxy's address, hence the condition that
    // there is none.
    const char* address = nullptr;
    const long port = transferInfo<long>(handle, CURLINFO_PRIMARY_PORT).value_or(0);
    if (curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &address) == CURLE_OK &&
        address != nullptr && *address != '\0' && port > 0 &&
        answersPlainHttp(address, port, look)) {
      add("the server's port answered in plain HTTP, not TLS: use its https port");
    }
  }
  return hint;
}

std::string statusHint(long status) {
  if (status == 401) return "check PLUGIN_APT_USERNAME and PLUGIN_APT_PASSWORD";
  return {};
}

}  // namespace debpublish
