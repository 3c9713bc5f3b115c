/*
 * Runs the test server: an AcceptLoop hands each socket to Impl::serve(), which does the TLS
 * handshake and picks the HTTP/2 or HTTP/1.1 code by the ALPN result. That code calls back into
 * answer(), which records the request and runs the current script for the reply. Connection
 * threads and the public methods share the script, the recorded requests and the request counter
 * under one mutex. A failed start is kept as text in Impl::error instead of being thrown.
 */
#include "https_server/test_server.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "https_server/accept_loop.h"
#include "https_server/http1_connection.h"
#include "https_server/http2_connection.h"
#include "https_server/http_fields.h"
#include "https_server/openssl_error.h"
#include "https_server/openssl_ptr.h"
#include "https_server/pki.h"
#include "https_server/stop_signal.h"
#include "https_server/tls_stream.h"

namespace testsupport {

namespace {

constexpr std::string_view kH2 = "h2";
constexpr std::string_view kHttp11 = "http/1.1";

// Takes the first protocol in the client's ALPN list that the server's Protocol allows.
int selectAlpn(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* in,
               unsigned int in_length, void* arg) {
  const Protocol protocol = *static_cast<const Protocol*>(arg);
  // Each entry is a length byte followed by the name: "h2" and "http/1.1" take 3 + 9 = 12 bytes
  // and start at 0 and 3. The second condition stops at an entry whose length would run past the
  // end of the list.
  for (unsigned int at = 0; at < in_length && at + 1u + in[at] <= in_length; at += 1u + in[at]) {
    const std::string_view offered(reinterpret_cast<const char*>(in + at + 1), in[at]);
    const bool allowed = (offered == kH2 && protocol != Protocol::Http1) ||
                         (offered == kHttp11 && protocol != Protocol::Http2);
    if (allowed) {
      *out = in + at + 1;
      *out_length = in[at];
      return SSL_TLSEXT_ERR_OK;
    }
  }
  // NOACK lets the handshake go on with no protocol selected, which serveTls() treats as HTTP/1.1;
  // the fatal alert ends the handshake.
  return protocol == Protocol::Http2 ? SSL_TLSEXT_ERR_ALERT_FATAL : SSL_TLSEXT_ERR_NOACK;
}

std::pair<std::string, std::string> certificateFiles(const Pki& pki, Cert cert) {
  switch (cert) {
    case Cert::Good:
      return {pki.server_cert, pki.server_key};
    case Cert::Untrusted:
      return {pki.untrusted_cert, pki.untrusted_key};
    case Cert::Mismatched:
      return {pki.mismatched_cert, pki.mismatched_key};
    case Cert::Expired:
      return {pki.expired_cert, pki.expired_key};
  }
  return {};
}

// A TLS context for the server: TLS 1.2 and 1.3 (or 1.0 and 1.1 alone for `legacy_tls`), the
// chosen certificate of `pki`, ALPN by `protocol` (which must outlive the context).
std::pair<SslCtxPtr, std::string> makeContext(const Protocol& protocol, const Pki& pki, Cert cert,
                                              bool legacy_tls) {
  // Each failure returns a null context with its reason; Impl takes an empty reason as success.
  if (!pki.error.empty()) return {nullptr, pki.error};
  SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context) return {nullptr, openSslError("SSL_CTX_new")};
  const auto [cert_file, key_file] = certificateFiles(pki, cert);
  if (legacy_tls) SSL_CTX_set_security_level(context.get(), 0);
  if (SSL_CTX_set_min_proto_version(context.get(), legacy_tls ? TLS1_VERSION : TLS1_2_VERSION) !=
          1 ||
      SSL_CTX_set_max_proto_version(context.get(), legacy_tls ? TLS1_1_VERSION : TLS1_3_VERSION) !=
          1) {
    return {nullptr, openSslError("TLS versions")};
  }
  if (SSL_CTX_use_certificate_chain_file(context.get(), cert_file.c_str()) != 1) {
    return {nullptr, openSslError(cert_file)};
  }
  // Loaded after the certificate, so that OpenSSL also checks here that the two belong together.
  if (SSL_CTX_use_PrivateKey_file(context.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    return {nullptr, openSslError(key_file)};
  }
  // OpenSSL keeps only the pointer, and selectAlpn() reads the Protocol through it in each
  // handshake. The const_cast merely fits the void* parameter; the callback restores the const.
  SSL_CTX_set_alpn_select_cb(context.get(), selectAlpn,
                             const_cast<void*>(static_cast<const void*>(&protocol)));
  return {std::move(context), std::string()};
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return fieldValue(headers, name);
}

int RecordedRequest::headerCount(std::string_view name) const {
  return static_cast<int>(std::ranges::count_if(
      headers, [&](const Header& field) { return equalsIgnoringCase(field.name, name); }));
}

// The state behind a TestServer. `options` comes before `context` because the context keeps the
// address of options.protocol, and Impl must stay at one address because the loop's callback
// captures `this`.
struct TestServer::Impl {
  explicit Impl(Options server_options) : options(server_options) {
    auto [made, made_error] =
        makeContext(options.protocol, options.pki != nullptr ? *options.pki : Pki::instance(),
                    options.cert, options.legacy_tls);
    context = std::move(made);
    error = std::move(made_error);
    // No loop is made without a context, so port() and connections() test for a null loop and give
    // 0.
    if (!error.empty()) return;
    // Made last: serve() may run on another thread from here on, and it needs the context and the
    // other members ready.
    loop = std::make_unique<AcceptLoop>(
        options.ipv6,
        [this](Fd socket, int index, const StopSignal& stop) {
          serve(std::move(socket), index, stop);
        },
        options.port);
    error = loop->error();
  }

  // Records the request, then runs the script (outside the lock) for the reply.
  Reply answer(const RecordedRequest& request) {
    // This shared copy keeps the script alive while it runs, even if setScript() replaces it
    // meanwhile.
    std::shared_ptr<const Script> current;
    int index = 0;
    {
      std::lock_guard lock(mutex);
      // Numbering and recording happen under the same lock, so with `record` on, requests()[i] is
      // the request that the script saw as index i.
      index = answered++;
      if (options.record) requests.push_back(request);
      current = script;
    }
    // A script never set and an empty function passed to setScript() both lead to the default
    // Reply.
    return current && *current ? (*current)(request, index) : Reply{};
  }

  void serve(Fd socket, int index, const StopSignal& stop) {
    // The watcher gets the descriptor number before the socket is moved away. serveTls() then owns
    // the socket through a local stream, which is gone when it returns, a failed handshake
    // included, so `closed` runs after that.
    const std::function<void()> closed =
        options.watch_connections ? options.watch_connections(socket.get()) : nullptr;
    serveTls(std::move(socket), index, stop);
    if (closed) closed();
  }

  void serveTls(Fd socket, int index, const StopSignal& stop) {
    TlsStream stream(context.get(), std::move(socket), stop);
    if (!stream.accept()) return;
    // The limit counts the decrypted bytes that readSome() hands out, so the handshake does not
    // use it up.
    stream.limitReads(options.read_limit);
    ++handshakes;
    const RequestHandlers handlers{
        options.body_sinks, [this](RecordedRequest request) { return answer(std::move(request)); },
        options.answer_early, options.early_reset, options.unread_window};
    if (stream.alpn() == kH2) {
      serveHttp2(stream, index, handlers);
    } else if (options.protocol != Protocol::Http2) {
      serveHttp1(stream, index, handlers);
    }
    stream.close();
  }

  const Options options;
  SslCtxPtr context;
  std::string error;
  mutable std::mutex mutex;
  std::shared_ptr<const Script> script;  // shared so that a long reply list is not copied
  std::vector<RecordedRequest> requests;
  int answered = 0;  // requests so far, recorded or not
  std::atomic<int> handshakes{0};
  // Last: destroyed first, which stops and joins the threads using the members above.
  std::unique_ptr<AcceptLoop> loop;
};

TestServer::TestServer() : TestServer(Options{}) {}

namespace {

// Created on first use, so a server with static storage can register whatever the initialization
// order. The list has no lock of its own.
std::vector<const TestServer*>& liveServers() {
  static std::vector<const TestServer*> servers;
  return servers;
}

}  // namespace

// A server that failed to start is listed as well, so users of live() may meet one whose error()
// is not empty.
TestServer::TestServer(Options options) : impl_(std::make_unique<Impl>(options)) {
  liveServers().push_back(this);
}

// Leaves the list before impl_ is destroyed, while the connection threads may still be running.
TestServer::~TestServer() { std::erase(liveServers(), this); }

std::vector<const TestServer*> TestServer::live() { return liveServers(); }

uint16_t TestServer::port() const { return impl_->loop ? impl_->loop->port() : 0; }

std::string TestServer::error() const { return impl_->error; }

// The request counter is not reset: a script set after three requests gets index 3 for the next
// one.
void TestServer::setScript(Script script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::make_shared<const Script>(std::move(script));
}

void TestServer::setReplies(std::vector<Reply> replies) {
  std::lock_guard lock(impl_->mutex);
  // Read under the lock that also installs the script, so no request is numbered in between. With
  // 5 requests answered and two replies given, indexes 5 and 6 get replies[0] and replies[1], and
  // index 7 gets the default.
  const int first = impl_->answered;
  impl_->script = std::make_shared<const Script>(
      [first, replies = std::move(replies)](const RecordedRequest&, int index) {
        const auto position = static_cast<size_t>(index - first);
        return index >= first && position < replies.size() ? replies[position] : Reply{};
      });
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int TestServer::connections() const { return impl_->loop ? impl_->loop->accepted() : 0; }

int TestServer::handshakes() const { return impl_->handshakes.load(); }

namespace {

using DeflateEnd = FreeWith<deflateEnd>;

}  // namespace

// Compresses `data` in a single deflate call; a zlib failure gives an empty string, which is never
// a valid gzip member.
std::string gzip(std::string_view data) {
  z_stream stream{};
  // windowBits 15 + 16: a gzip wrapper instead of zlib's.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  // Ends the deflate state on each return below; the z_stream itself lives on the stack and
  // outlasts this owner.
  const std::unique_ptr<z_stream, DeflateEnd> owner(&stream);
  // deflateBound gives the worst-case size for these settings, so one Z_FINISH call has room to
  // complete. The string is cut to the bytes really written afterwards.
  std::string output(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<const Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return {};
  output.resize(stream.total_out);
  return output;
}

}  // namespace testsupport
