/*
 * Runs real libcurl transfers against a TestServer or through a ConnectProxy, then compares what
 * the client got with what the other side recorded. A typical test starts a server, may give it
 * replies or a script, performs transfers through a Client and reads requests(), connections() or
 * handshakes(). libcurl's callbacks fill a Response while a transfer runs. Tests that loop over
 * kProtocols hold HTTP/1.1 and HTTP/2 to the same expectations. Options and open connections stay
 * with a Client between transfers, so a test that needs a new connection makes a new Client.
 */
#include "https_server/test_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "https_server/connect_proxy.h"
#include "https_server/free_with.h"
#include "https_server/http_fields.h"
#include "https_server/pki.h"

namespace testsupport {

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace below, so it has to stay outside it. Failed comparisons of header lists then show
// names and values instead of raw object bytes.
void PrintTo(const Header& header, std::ostream* out) {
  *out << '{' << header.name << ": " << header.value << '}';
}

namespace {

// What one transfer brought back.
struct Response {
  CURLcode code = CURLE_OK;
  // libcurl writes a long through the pointer it is given for CURLINFO_RESPONSE_CODE, so the type
  // must stay long. It remains 0 when no response arrived.
  long status = 0;
  std::vector<std::string> status_lines;  // every status line, interim ones included
  std::vector<Header> headers;            // the final response's fields
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    return fieldValue(headers, name);
  }
};

// libcurl may deliver one body in many calls, so this appends. Returning anything but the full
// byte count would make libcurl abort the transfer with a write error.
size_t collectBody(char* data, size_t size, size_t count, void* response) {
  static_cast<Response*>(response)->body.append(data, size * count);
  return size * count;
}

// libcurl calls this once for each header line, status lines and the closing blank line included.
// A status line begins a new response and drops the fields gathered so far: after a 100 and a 200,
// both status lines are kept but only the fields of the 200. The blank line has no colon and falls
// through.
size_t collectHeader(char* data, size_t size, size_t count, void* response) {
  Response& into = *static_cast<Response*>(response);
  std::string_view line(data, size * count);
  if (line.ends_with("\r\n")) line.remove_suffix(2);
  if (line.starts_with("HTTP/")) {
    into.status_lines.emplace_back(line);
    into.headers.clear();
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    // For a value of nothing but spaces, find_first_not_of returns npos; the min turns that into
    // the whole length, so the value becomes empty instead of the prefix running past its end.
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    into.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return size * count;
}

// Hands out a request body in pieces, so that a chunked upload has several chunks.
struct PieceSource {
  std::vector<std::string> pieces;
  size_t next = 0;
};

// A return of 0 ends the upload, so an empty piece would cut the body short. Each call uses up one
// whole piece even if the buffer is smaller, so pieces have to fit into libcurl's buffer.
size_t readPiece(char* buffer, size_t size, size_t count, void* source) {
  PieceSource& from = *static_cast<PieceSource*>(source);
  if (from.next == from.pieces.size()) return 0;
  const std::string& piece = from.pieces[from.next++];
  const size_t length = std::min(piece.size(), size * count);
  piece.copy(buffer, length);
  return length;
}

// Pairs a server setting with the client setting that leads to the same protocol, so that one loop
// body can serve both. `name` doubles as the trace label and as the expected
// RecordedRequest::protocol.
struct ProtocolCase {
  const char* name;  // as recorded: "HTTP/1.1" or "HTTP/2"
  Protocol server;
  long curl_version;
  CURLcode unanswered;  // what curl makes of a connection closed before any answer
};

constexpr ProtocolCase kHttp1{"HTTP/1.1", Protocol::Http1, CURL_HTTP_VERSION_1_1,
                              CURLE_GOT_NOTHING};
constexpr ProtocolCase kHttp2{"HTTP/2", Protocol::Http2, CURL_HTTP_VERSION_2TLS,
                              CURLE_PARTIAL_FILE};
constexpr ProtocolCase kProtocols[] = {kHttp1, kHttp2};

// A curl easy handle that trusts the test CA and ignores proxies from the environment. One
// handle keeps its connections between transfers.
class Client {
 public:
  Client() : curl_(curl_easy_init()) {
    set(CURLOPT_CAINFO, Pki::instance().ca_file.c_str());
    set(CURLOPT_PROXY, "");
    set(CURLOPT_WRITEFUNCTION, collectBody);
    set(CURLOPT_HEADERFUNCTION, collectHeader);
  }
  // Delegates first, so the CA, proxy and callback settings are in place before the version is
  // pinned. A default-constructed Client leaves the choice of version to libcurl.
  explicit Client(const ProtocolCase& protocol) : Client() {
    set(CURLOPT_HTTP_VERSION, protocol.curl_version);
  }

  // curl_easy_setopt is variadic and converts nothing, so `Value` must be the type the option
  // reads: long for flags (1L, not 1) and curl_off_t for the _LARGE options. libcurl copies most
  // strings, such as the URL, but keeps only the pointer for CURLOPT_POSTFIELDS, lists and
  // callback data; those must outlive the transfers that use them.
  template <typename Value>
  void set(CURLoption option, Value value) {
    // The fatal assertion returns from this function only: a refused option fails the test, but
    // the caller carries on.
    ASSERT_EQ(curl_easy_setopt(curl_.get(), option, value), CURLE_OK) << "option " << option;
  }

  // Replaces the whole list set before. With no lines the list is null, which takes the custom
  // fields away again. curl_slist_append copies each string, so `lines` need not outlive the call,
  // while the list itself must, and `headers_` owns it for that.
  void setHeaders(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const std::string& line : lines) list = curl_slist_append(list, line.c_str());
    // Frees the previous list while the handle still points to it; the next line replaces that
    // pointer, so no transfer may come between the two.
    headers_.reset(list);
    set(CURLOPT_HTTPHEADER, list);
  }

  // The handle is given pointers to a local Response, which libcurl uses only while
  // curl_easy_perform runs. Each call sets them anew, so the old ones left in the handle are not
  // used by a later transfer. A failed transfer is reported in `code`, together with whatever had
  // arrived by then.
  Response perform(const std::string& url) {
    Response response;
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_WRITEDATA, &response);
    set(CURLOPT_HEADERDATA, &response);
    response.code = curl_easy_perform(curl_.get());
    curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
  }

 private:
  std::unique_ptr<CURL, FreeWith<curl_easy_cleanup>> curl_;
  std::unique_ptr<curl_slist, FreeWith<curl_slist_free_all>> headers_;
};

// `host` is written as in a URL, so an IPv6 address needs its brackets: "[::1]" gives "[::1]:" and
// the port. The tests also compare this string with the Host or :authority that the server
// recorded.
std::string authority(const TestServer& server, std::string_view host = "localhost") {
  return std::string(host) + ":" + std::to_string(server.port());
}

std::string url(const TestServer& server, std::string_view path,
                std::string_view host = "localhost") {
  return "https://" + authority(server, host) + std::string(path);
}

constexpr std::string_view kUploadTarget = "/upload?name=a%20b";

// Posts "hello" to kUploadTarget over `protocol` with two fields of its own (and curl's Accept
// left out), checks the parts that both protocols record alike and hands out the recorded
// request for the rest.
void recordUpload(TestServer& server, const ProtocolCase& protocol, RecordedRequest& recorded) {
  // GoogleTest's fatal assertions need a function that returns void, hence the `recorded`
  // out-parameter. A failure here leaves only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to avoid checking a request that was not filled in.
  ASSERT_EQ(server.error(), "");
  Client client(protocol);
  // A name with nothing after its colon tells libcurl to leave out the field it would add itself.
  // That makes the full header list predictable for the callers' exact comparisons.
  client.setHeaders({"Accept:", "X-Trace: one", "Content-Type: text/plain"});
  client.set(CURLOPT_POSTFIELDS, "hello");
  ASSERT_EQ(client.perform(url(server, kUploadTarget)).code, CURLE_OK);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  recorded = requests[0];
  EXPECT_EQ(recorded.protocol, protocol.name);
  EXPECT_EQ(recorded.method, "POST");
  EXPECT_EQ(recorded.target, kUploadTarget);
  EXPECT_EQ(recorded.authority, authority(server));
  EXPECT_EQ(recorded.body, "hello");
  EXPECT_FALSE(recorded.chunked);
  EXPECT_EQ(recorded.connection, 1);
}

TEST(Pki, WritesEveryFileReadableByAll) {
  const Pki& pki = Pki::instance();
  ASSERT_EQ(pki.error, "");
  struct stat info {};
  ASSERT_EQ(::stat(pki.dir.c_str(), &info), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be exactly
  // 0755: others may enter and list the directory, and only its owner may change it.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  for (const std::string* file :
       {&pki.ca_file, &pki.server_cert, &pki.server_key, &pki.untrusted_ca_file,
        &pki.untrusted_cert, &pki.untrusted_key, &pki.mismatched_cert, &pki.mismatched_key}) {
    SCOPED_TRACE(*file);
    ASSERT_EQ(::stat(file->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_GT(info.st_size, 0);
  }
}

TEST(TestServer, RecordsHttp1RequestAsSent) {
  TestServer server({.protocol = Protocol::Http1});
  RecordedRequest request;
  ASSERT_NO_FATAL_FAILURE(recordUpload(server, kHttp1, request));
  const std::string host = authority(server);
  // Compared byte for byte: the target is still percent-encoded, Host comes first, and libcurl
  // puts its Content-Length (5 for "hello") after the custom fields. The parsed list below must
  // keep the same order and spelling.
  EXPECT_EQ(request.raw_head, "POST /upload?name=a%20b HTTP/1.1\r\nHost: " + host +
                                  "\r\nX-Trace: one\r\nContent-Type: text/plain\r\n"
                                  "Content-Length: 5\r\n\r\n");
  EXPECT_EQ(request.headers, (std::vector<Header>{{"Host", host},
                                                  {"X-Trace", "one"},
                                                  {"Content-Type", "text/plain"},
                                                  {"Content-Length", "5"}}));
}

TEST(RecordedRequest, LooksUpFieldsIgnoringCase) {
  const RecordedRequest request{
      .headers = {{"Accept", "a"}, {"X-Many", "1"}, {"x-many", "2"}, {"X-MANY", "3"}}};
  EXPECT_EQ(request.header("accept"), "a");
  // With several fields of one name the first one wins, here "1" out of three, while headerCount
  // counts them all.
  EXPECT_EQ(request.header("x-many"), "1");
  EXPECT_EQ(request.header("missing"), std::nullopt);
  EXPECT_EQ(request.headerCount("X-Many"), 3);
  EXPECT_EQ(request.headerCount("ACCEPT"), 1);
  EXPECT_EQ(request.headerCount("missing"), 0);
}

TEST(TestServer, DechunksHttp1Body) {
  TestServer server({.protocol = Protocol::Http1});
  Client client;
  PieceSource source{{"first piece,", "second", ",third"}};
  // No size is set for this upload, and this field makes libcurl send what each readPiece call
  // returns as a chunk. The server is held to HTTP/1.1 because HTTP/2 has no chunked coding. The
  // recorded body must be the three pieces joined, without any chunk framing.
  client.setHeaders({"Transfer-Encoding: chunked"});
  client.set(CURLOPT_POST, 1L);
  client.set(CURLOPT_READFUNCTION, readPiece);
  client.set(CURLOPT_READDATA, &source);
  ASSERT_EQ(client.perform(url(server, "/chunks")).code, CURLE_OK);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].chunked);
  EXPECT_EQ(requests[0].header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(requests[0].body, "first piece,second,third");
}

TEST(TestServer, AnswersExpectContinueAtOnce) {
  TestServer server({.protocol = Protocol::Http1});
  Client client;
  // Such a small body would not make libcurl ask by itself. The status lines are what proves the
  // interim answer: libcurl sends the body after a timeout anyway, so its arrival alone would show
  // nothing.
  client.setHeaders({"Expect: 100-continue"});
  client.set(CURLOPT_POSTFIELDS, "after the interim answer");
  const Response response = client.perform(url(server, "/expect"));
  ASSERT_EQ(response.code, CURLE_OK);
  EXPECT_EQ(response.status_lines,
            (std::vector<std::string>{"HTTP/1.1 100 Continue", "HTTP/1.1 200 OK"}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, "after the interim answer");
}

TEST(TestServer, RecordsHttp2Request) {
  TestServer server({.protocol = Protocol::Http2});
  RecordedRequest request;
  ASSERT_NO_FATAL_FAILURE(recordUpload(server, kHttp2, request));
  // HTTP/2 sends its head as binary frames, so there is no text to record. The fields below start
  // with the pseudo-header fields, and their names are in lower case as that protocol requires.
  EXPECT_EQ(request.raw_head, "");
  EXPECT_EQ(request.headers, (std::vector<Header>{{":method", "POST"},
                                                  {":path", "/upload?name=a%20b"},
                                                  {":scheme", "https"},
                                                  {":authority", authority(server)},
                                                  {"x-trace", "one"},
                                                  {"content-type", "text/plain"},
                                                  {"content-length", "5"}}));
}

TEST(TestServer, NegotiatesProtocolByAlpn) {
  // With CURL_HTTP_VERSION_2TLS the client offers both protocols and the server's setting decides;
  // with CURL_HTTP_VERSION_1_1 it offers no h2, so even a server for both has to serve HTTP/1.1.
  const struct {
    Protocol server;
    long client;
    const char* served;
  } cases[] = {
      {Protocol::Http1, CURL_HTTP_VERSION_2TLS, "HTTP/1.1"},
      {Protocol::Http2, CURL_HTTP_VERSION_2TLS, "HTTP/2"},
      {Protocol::Both, CURL_HTTP_VERSION_2TLS, "HTTP/2"},
      {Protocol::Both, CURL_HTTP_VERSION_1_1, "HTTP/1.1"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string("served ") + test.served);
    TestServer server({.protocol = test.server});
    Client client;
    client.set(CURLOPT_HTTP_VERSION, test.client);
    ASSERT_EQ(client.perform(url(server, "/")).code, CURLE_OK);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].protocol, test.served);
  }
}

TEST(TestServer, Http2OnlyRefusesClientWithoutH2) {
  TestServer server({.protocol = Protocol::Http2});
  Client client;
  client.set(CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // The refusal happens within the TLS handshake: the accepted connection is counted, but no
  // handshake is completed and no request gets through.
  EXPECT_EQ(client.perform(url(server, "/")).code, CURLE_SSL_CONNECT_ERROR);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.handshakes(), 0);
  EXPECT_TRUE(server.requests().empty());
}

TEST(TestServer, AcceptsTls12AndTls13) {
  // The first constant sets only the lowest version allowed, so the matching MAX constant is
  // needed to pin exactly one. The conversion to long gives curl_easy_setopt the type it reads.
  for (const long version : {long{CURL_SSLVERSION_TLSv1_2} | CURL_SSLVERSION_MAX_TLSv1_2,
                             long{CURL_SSLVERSION_TLSv1_3} | CURL_SSLVERSION_MAX_TLSv1_3}) {
    SCOPED_TRACE(version);
    TestServer server;
    Client client;
    client.set(CURLOPT_SSLVERSION, version);
    EXPECT_EQ(client.perform(url(server, "/")).code, CURLE_OK);
    EXPECT_EQ(server.handshakes(), 1);
  }
}

TEST(TestServer, ListensOnIpv6Loopback) {
  TestServer server({.ipv6 = true});
  ASSERT_EQ(server.error(), "");
  Client client;
  ASSERT_EQ(client.perform(url(server, "/six", "[::1]")).code, CURLE_OK);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].authority, authority(server, "[::1]"));
}

TEST(TestServer, KeepsOneConnectionForRequestsOnOneHandle) {
  for (const ProtocolCase& protocol : kProtocols) {
    SCOPED_TRACE(protocol.name);
    TestServer server({.protocol = protocol.server});
    Client client(protocol);
    ASSERT_EQ(client.perform(url(server, "/first")).code, CURLE_OK);
    ASSERT_EQ(client.perform(url(server, "/second")).code, CURLE_OK);
    // Two requests but one connection and one handshake: the handle kept its connection open and
    // used it again. Connections are numbered from 1, so both requests belong to number 1.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.handshakes(), 1);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/second");
    EXPECT_EQ(requests[1].connection, 1);
  }
}

TEST(TestServer, WatchesEachConnectionFromItsAcceptToItsClose) {
  for (const ProtocolCase& protocol : kProtocols) {
    SCOPED_TRACE(protocol.name);
    struct Watched {
      uint16_t local_port = 0;
      std::thread::id started_on{};
      std::thread::id ended_on{};
      bool ended = false;
    };
    // Declared outside the server's scope, because the connection threads still use the mutex and
    // the vector while the server is being destroyed.
    std::mutex mutex;
    std::vector<Watched> watched;
    {
      TestServer server(
          {.protocol = protocol.server, .watch_connections = [&](int socket) {
             // getsockname reports the local end of the socket, which for an accepted connection
             // has the server's own port. That lets the test tell that it was handed the right
             // socket.
             sockaddr_in address{};
             socklen_t length = sizeof address;
             const bool named =
                 getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
             const std::lock_guard lock(mutex);
             // The returned callback keeps an index, not a reference, since a later push_back may
             // move the elements.
             const size_t index = watched.size();
             watched.push_back({.local_port = named ? ntohs(address.sin_port) : uint16_t{0},
                                .started_on = std::this_thread::get_id()});
             return [&, index] {
               const std::lock_guard end_lock(mutex);
               watched[index].ended_on = std::this_thread::get_id();
               watched[index].ended = true;
             };
           }});
      // A new Client for each path forces a second connection; a shared one would reuse the first.
      for (const std::string path : {"/one", "/two"}) {
        Client client(protocol);
        ASSERT_EQ(client.perform(url(server, path)).code, CURLE_OK);
      }
      EXPECT_EQ(server.connections(), 2);
      // Leaving the scope stops the server, which joins the connections' threads.
      const std::lock_guard lock(mutex);
      // The lock was taken after the server was created, so it is released before the server's
      // destructor runs. Held any longer, it would block the closing callbacks while the
      // destructor waits for their threads.
      for (const Watched& connection : watched) EXPECT_EQ(connection.local_port, server.port());
    }
    ASSERT_EQ(watched.size(), 2u);
    for (const Watched& connection : watched) {
      EXPECT_TRUE(connection.ended);
      EXPECT_EQ(connection.ended_on, connection.started_on);
    }
  }
}

TEST(TestServer, SendsScriptedReply) {
  for (const ProtocolCase& protocol : kProtocols) {
    SCOPED_TRACE(protocol.name);
    TestServer server({.protocol = protocol.server});
    const std::string compressed = gzip("payload of /gz");
    // `index` counts the requests from 0, so the warm-up gets #0 and /gz gets #1. Putting it into
    // a field shows that the script is asked anew for each request on the same connection.
    server.setScript([&compressed](const RecordedRequest& request, int index) {
      return Reply{.status = 201,
                   .headers = {{"X-Reply", request.target + " #" + std::to_string(index)},
                               {"Content-Encoding", "gzip"}},
                   .body = compressed};
    });
    Client client(protocol);
    // Makes libcurl decode the answer. The body therefore comes out as plain text, while
    // content-length still gives the size of the compressed bytes that were sent.
    client.set(CURLOPT_ACCEPT_ENCODING, "");
    ASSERT_EQ(client.perform(url(server, "/warm-up")).code, CURLE_OK);
    const Response response = client.perform(url(server, "/gz"));
    ASSERT_EQ(response.code, CURLE_OK);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.header("x-reply"), "/gz #1");
    EXPECT_EQ(response.header("content-length"), std::to_string(compressed.size()));
    EXPECT_EQ(response.body, "payload of /gz");
  }
}

TEST(TestServer, UsesStandardReasonPhrases) {
  TestServer server({.protocol = Protocol::Http1});
  // 599 has no standard phrase, so its status line ends with the space after the code. Only
  // HTTP/1.1 is tested, as HTTP/2 carries no reason phrase.
  server.setReplies({{.status = 201}, {.status = 404}, {.status = 599}});
  Client client;
  for (const char* expected : {"HTTP/1.1 201 Created", "HTTP/1.1 404 Not Found", "HTTP/1.1 599 "}) {
    const Response response = client.perform(url(server, "/"));
    ASSERT_EQ(response.code, CURLE_OK);
    EXPECT_EQ(response.status_lines, std::vector<std::string>{expected});
  }
}

TEST(TestServer, AnswersRepliesInOrderThenDefault) {
  TestServer server;
  Client client;
  ASSERT_EQ(client.perform(url(server, "/before")).code, CURLE_OK);
  // The request made before this call got the default answer and must not use up a reply. Of the
  // three requests that follow, the first two take the replies in order and the third finds none
  // left, which gives an empty 200 again.
  server.setReplies({{.status = 404, .body = "first"}, {.status = 202, .body = "second"}});
  const struct {
    long status;
    const char* body;
  } expected[] = {{404, "first"}, {202, "second"}, {200, ""}};
  for (const auto& reply : expected) {
    SCOPED_TRACE(reply.body);
    const Response response = client.perform(url(server, "/"));
    ASSERT_EQ(response.code, CURLE_OK);
    EXPECT_EQ(response.status, reply.status);
    EXPECT_EQ(response.body, reply.body);
  }
}

TEST(TestServer, LeavesOutBodiesThatHttpForbids) {
  // Each reply has the three-byte body "abc", which must never be sent. For HEAD and 304 the
  // length 3 is still announced, as it describes what a GET would have brought; a 204 must not
  // carry a length at all.
  const struct {
    const char* name;
    bool head;  // ask with HEAD instead of GET
    Reply reply;
    std::optional<std::string> content_length;
  } cases[] = {
      {"HEAD", true, {.body = "abc"}, "3"},
      {"204", false, {.status = 204, .body = "abc"}, std::nullopt},
      {"304", false, {.status = 304, .body = "abc"}, "3"},
  };
  for (const ProtocolCase& protocol : kProtocols) {
    for (const auto& test : cases) {
      SCOPED_TRACE(std::string(protocol.name) + " " + test.name);
      TestServer server({.protocol = protocol.server});
      server.setReplies({test.reply});
      Client client(protocol);
      client.set(CURLOPT_NOBODY, test.head ? 1L : 0L);
      const Response response = client.perform(url(server, "/"));
      ASSERT_EQ(response.code, CURLE_OK);
      EXPECT_EQ(response.header("content-length"), test.content_length);
      EXPECT_EQ(response.body, "");
      // No stray body bytes: the connection carries the next exchange.
      client.set(CURLOPT_NOBODY, 0L);
      EXPECT_EQ(client.perform(url(server, "/")).code, CURLE_OK);
      EXPECT_EQ(server.connections(), 1);
    }
  }
}

TEST(TestServer, CarriesLargeBodiesBothWays) {
  std::string large(3 << 20, '\0');
  // A repeating alphabet makes lost or swapped parts show up, which a body of equal bytes would
  // hide. At 3 MiB the body is also far larger than HTTP/2's initial flow-control window of 65,535
  // bytes, so it gets through only if the windows are reopened.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  for (const ProtocolCase& protocol : kProtocols) {
    SCOPED_TRACE(protocol.name);
    TestServer server({.protocol = protocol.server});
    server.setScript([](const RecordedRequest& request, int) {
      return Reply{.body = request.body + request.body};
    });
    Client client(protocol);
    // libcurl keeps this pointer instead of copying the body, so `large` must live through the
    // transfer.
    client.set(CURLOPT_POSTFIELDS, large.c_str());
    client.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(large.size()));
    const Response response = client.perform(url(server, "/echo"));
    ASSERT_EQ(response.code, CURLE_OK);
    ASSERT_EQ(server.requests().size(), 1u);
    // EXPECT_TRUE with == instead of EXPECT_EQ, so that a failure does not print megabytes of
    // text.
    EXPECT_TRUE(server.requests()[0].body == large);
    EXPECT_TRUE(response.body == large + large);
  }
}

// Collects a body as a sink takes it, and the sizes of the pieces it came in.
class CollectingSink : public testsupport::BodySink {
 public:
  void write(std::string_view bytes) override {
    bytes_ += bytes;
    ++pieces_;
  }
  const std::string& bytes() const { return bytes_; }
  int pieces() const { return pieces_; }

 private:
  std::string bytes_;
  int pieces_ = 0;
};

TEST(TestServer, HandsBodiesToTheSinkThatTheHeadChooses) {
  std::string large(3 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  struct SinkCase {
    const ProtocolCase& protocol;
    bool chunked;
  };
  // There is no chunked row for HTTP/2, which frames its bodies itself.
  const SinkCase cases[] = {{kHttp1, false}, {kHttp1, true}, {kHttp2, false}};
  for (const SinkCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.protocol.name << (c.chunked ? ", chunked" : ""));
    // Only requests to /sink get a sink; its size in the answer shows that the script sees it.
    TestServer server(
        {.protocol = c.protocol.server, .body_sinks = [](const RecordedRequest& head) {
           // Chosen from the head alone. A null result means no sink, and the body is then
           // collected in the request as usual.
           return head.target == "/sink" ? std::make_shared<CollectingSink>() : nullptr;
         }});
    server.setScript([](const RecordedRequest& request, int) {
      // Without a sink the pointer is null, and a dynamic_cast of null gives null, so /kept is
      // answered with "none".
      const auto* sink = dynamic_cast<const CollectingSink*>(request.body_sink.get());
      return Reply{.body = sink != nullptr ? std::to_string(sink->bytes().size()) : "none"};
    });
    for (const std::string path : {"/sink", "/kept"}) {
      SCOPED_TRACE(path);
      Client client(c.protocol);
      // Pieces smaller than libcurl's buffer, which readPiece fills with one piece at most.
      PieceSource source;
      // 3,145,728 bytes in steps of 10,000 make 315 pieces, the last one 5,728 bytes long; substr
      // cuts it at the end of the string.
      for (size_t at = 0; at < large.size(); at += 10000) {
        source.pieces.push_back(large.substr(at, 10000));
      }
      if (c.chunked) {
        client.setHeaders({"Transfer-Encoding: chunked"});
      } else {
        // Announces the size up front, so the upload goes out with a content length instead of
        // chunks.
        client.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(large.size()));
      }
      client.set(CURLOPT_POST, 1L);
      client.set(CURLOPT_READFUNCTION, readPiece);
      client.set(CURLOPT_READDATA, &source);
      const Response response = client.perform(url(server, path));
      ASSERT_EQ(response.code, CURLE_OK);
      EXPECT_EQ(response.body, path == "/sink" ? std::to_string(large.size()) : "none");
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The recorded request shares ownership of its sink, so the collected bytes can still be read
    // after the transfer.
    const auto* sink = dynamic_cast<const CollectingSink*>(requests[0].body_sink.get());
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(sink->bytes() == large);
    // More than one piece shows that the body was passed on as it came in and not gathered first.
    // The body goes to one place only: `body` stays empty with a sink and holds everything without
    // one.
    EXPECT_GT(sink->pieces(), 1);
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].body_sink, nullptr);
    EXPECT_TRUE(requests[1].body == large);
  }
}

TEST(TestServer, CloseBeforeAnswerFailsTransferAfterWholeRequest) {
  for (const ProtocolCase& protocol : kProtocols) {
    SCOPED_TRACE(protocol.name);
    TestServer server({.protocol = protocol.server});
    server.setReplies({{.misbehave = Reply::Misbehave::CloseBeforeAnswer}});
    Client client(protocol);
    client.set(CURLOPT_POSTFIELDS, "the whole body");
    const Response response = client.perform(url(server, "/"));
    // The new Client matters: on a reused connection that closes without an answer, libcurl may
    // send the request again by itself, and the server would record two.
    EXPECT_EQ(response.code, protocol.unanswered);
    EXPECT_TRUE(response.status_lines.empty());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "the whole body");
  }
}

TEST(TestServer, CloseMidBodySendsHalfTheAnnouncedBody) {
  for (const ProtocolCase& protocol : kProtocols) {
    SCOPED_TRACE(protocol.name);
    TestServer server({.protocol = protocol.server});
    server.setReplies({{.body = "0123456789", .misbehave = Reply::Misbehave::CloseMidBody}});
    Client client(protocol);
    const Response response = client.perform(url(server, "/"));
    EXPECT_EQ(response.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(response.header("content-length"), "10");
    // Half of the ten announced bytes. libcurl still hands over the bytes it received before it
    // reports the missing rest.
    EXPECT_EQ(response.body, "01234");
  }
}

TEST(TestServer, CloseAfterAnswerMakesClientReconnect) {
  for (const ProtocolCase& protocol : kProtocols) {
    SCOPED_TRACE(protocol.name);
    TestServer server({.protocol = protocol.server});
    server.setReplies({{.body = "answered", .misbehave = Reply::Misbehave::CloseAfterAnswer}});
    Client client(protocol);
    const Response first = client.perform(url(server, "/"));
    EXPECT_EQ(first.code, CURLE_OK);
    EXPECT_EQ(first.body, "answered");
    // The first answer was complete, so its transfer succeeds; the close shows only here, where
    // the handle has to open and handshake a second connection.
    EXPECT_EQ(client.perform(url(server, "/")).code, CURLE_OK);
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.handshakes(), 2);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].connection, 2);
  }
}

TEST(TestServer, ServesConnectionsConcurrently) {
  TestServer server;
  std::promise<void> second_arrived;
  const auto second = second_arrived.get_future().share();
  // The first request is held until the second has arrived on another connection; the bound
  // only turns a server that serves one connection at a time into a failure instead of a hang.
  server.setScript([&](const RecordedRequest&, int index) {
    // Whichever transfer comes first gets index 0 and waits, so the order in which the threads
    // start does not matter. A promise may be set only once, and just one request has index 1.
    if (index == 1) second_arrived.set_value();
    if (index == 0 && second.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return Reply{.status = 504};
    }
    return Reply{};
  });
  // One Client per thread, since a libcurl easy handle must not be used by two threads at the same
  // time.
  Client first_client;
  Client second_client;
  Response first;
  Response second_response;
  std::thread first_transfer([&] { first = first_client.perform(url(server, "/one")); });
  std::thread second_transfer(
      [&] { second_response = second_client.perform(url(server, "/two")); });
  first_transfer.join();
  second_transfer.join();
  EXPECT_EQ(first.code, CURLE_OK);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(second_response.code, CURLE_OK);
  EXPECT_EQ(second_response.status, 200);
  EXPECT_EQ(server.connections(), 2);
}

TEST(TestServer, StopsWithIdleAndDelayedConnectionsOpen) {
  for (const ProtocolCase& protocol : kProtocols) {
    SCOPED_TRACE(protocol.name);
    // Held by pointer so that the test can destroy the server at a chosen moment, while both
    // clients are still connected.
    auto server = std::make_unique<TestServer>(TestServer::Options{.protocol = protocol.server});
    std::promise<void> delayed_arrived;
    server->setScript([&](const RecordedRequest& request, int) {
      if (request.target != "/delayed") return Reply{};
      delayed_arrived.set_value();
      return Reply{.delay = std::chrono::hours(1)};
    });
    Client idle(protocol);
    Client waiting(protocol);
    ASSERT_EQ(idle.perform(url(*server, "/idle")).code, CURLE_OK);
    Response delayed;
    // The URL is built in the capture, on this thread, because the lambda's body may run when the
    // server is already being destroyed.
    std::thread transfer(
        [&, delayed_url = url(*server, "/delayed")] { delayed = waiting.perform(delayed_url); });
    // Without this wait the server could stop before the request arrived, and the delayed reply
    // would not be tested.
    delayed_arrived.get_future().wait();
    // Has to return long before the hour of delay is over, with one connection idle and the other
    // in the middle of that delay. The waiting client then sees a close without any answer.
    server.reset();
    transfer.join();
    EXPECT_EQ(delayed.code, protocol.unanswered);
    EXPECT_TRUE(delayed.status_lines.empty());
  }
}

TEST(TestServer, VerifiesOnlyTheCertificateNames) {
  // The failing rows separate two causes: the Untrusted certificate fails even for hosts that Good
  // covers, while Mismatched fails for localhost but passes for wrong.test, so its CA is accepted
  // and only the name is at fault.
  const struct {
    Cert cert;
    const char* host;
    CURLcode code;
  } cases[] = {
      {Cert::Good, "localhost", CURLE_OK},
      {Cert::Good, "127.0.0.1", CURLE_OK},
      {Cert::Good, "[::1]", CURLE_OK},
      {Cert::Good, "repo.test", CURLE_OK},
      {Cert::Good, "mirror.repo.test", CURLE_OK},
      {Cert::Good, "other.test", CURLE_OK},
      {Cert::Good, "wrong.test", CURLE_PEER_FAILED_VERIFICATION},
      {Cert::Untrusted, "localhost", CURLE_PEER_FAILED_VERIFICATION},
      {Cert::Untrusted, "repo.test", CURLE_PEER_FAILED_VERIFICATION},
      {Cert::Mismatched, "localhost", CURLE_PEER_FAILED_VERIFICATION},
      {Cert::Mismatched, "wrong.test", CURLE_OK},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.host) + " with cert " +
                 std::to_string(static_cast<int>(test.cert)));
    TestServer server({.cert = test.cert});
    Client client;
    // Every name connects to the server's address; none is resolved.
    curl_slist* connect_to =
        curl_slist_append(nullptr, ("::127.0.0.1:" + std::to_string(server.port())).c_str());
    const std::unique_ptr<curl_slist, FreeWith<curl_slist_free_all>> owner(connect_to);
    // The empty host and port at the start of the entry match every URL. libcurl does not copy
    // this list, so `owner` keeps it alive until the transfer is done.
    client.set(CURLOPT_CONNECT_TO, connect_to);
    EXPECT_EQ(client.perform(url(server, "/", test.host)).code, test.code);
    // A client that rejects the certificate gives up before it sends anything, so the server must
    // have recorded no request.
    EXPECT_EQ(server.requests().size(), test.code == CURLE_OK ? 1u : 0u);
  }
}

TEST(TestServer, UntrustedCertificateVerifiesAgainstItsOwnCa) {
  TestServer server({.cert = Cert::Untrusted});
  Client client;
  // Swapping the CA makes the transfer succeed, which shows that the rejections in the test above
  // come from missing trust and not from a broken certificate.
  client.set(CURLOPT_CAINFO, Pki::instance().untrusted_ca_file.c_str());
  EXPECT_EQ(client.perform(url(server, "/")).code, CURLE_OK);
}

TEST(ConnectProxy, TunnelsHttpConnectWithoutResolvingTheHost) {
  TestServer server;
  // The proxy is given the server's port, so a tunnel can reach the server although the name asked
  // for has no address.
  ConnectProxy proxy(server.port());
  ASSERT_EQ(proxy.error(), "");
  Client client;
  client.set(CURLOPT_PROXY, ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
  client.set(CURLOPT_HTTPPROXYTUNNEL, 1L);
  ASSERT_EQ(client.perform(url(server, "/through", "repo.test")).code, CURLE_OK);

  const std::string target = authority(server, "repo.test");
  // The proxy must be asked for the name itself, not for an address, and the server must see the
  // same name as the request's authority.
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{target});
  EXPECT_EQ(proxy.requests(),
            std::vector<std::string>{"CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                                     "\r\nProxy-Connection: Keep-Alive\r\n\r\n"});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].authority, target);
  EXPECT_EQ(server.requests()[0].target, "/through");
}

TEST(ConnectProxy, RefusesPlainProxyRequests) {
  TestServer server;
  ConnectProxy proxy(server.port());
  Client client;
  client.set(CURLOPT_PROXY, ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
  // A plain http URL makes libcurl send the proxy a GET with the whole URL as its target, instead
  // of asking for a tunnel.
  const std::string plain_url = "http://repo.test:" + std::to_string(server.port()) + "/plain";
  const Response response = client.perform(plain_url);
  // An error status is still a complete HTTP exchange, so libcurl reports success. The proxy
  // records the request head but no target, and nothing reaches the server.
  ASSERT_EQ(response.code, CURLE_OK);
  EXPECT_EQ(response.status_lines, std::vector<std::string>{"HTTP/1.1 405 Method Not Allowed"});
  EXPECT_TRUE(proxy.targets().empty());
  const std::string host = authority(server, "repo.test");
  EXPECT_EQ(proxy.requests(),
            std::vector<std::string>{"GET " + plain_url + " HTTP/1.1\r\nHost: " + host +
                                     "\r\nAccept: */*\r\nProxy-Connection: Keep-Alive\r\n\r\n"});
  EXPECT_TRUE(server.requests().empty());
}

TEST(ConnectProxy, TunnelsSocks5ByNameAndAddress) {
  // With socks5h the client passes the host name to the proxy; with socks5 it resolves names
  // itself, so those rows use literal addresses. Together they cover a name, an IPv4 and an IPv6
  // target.
  const struct {
    const char* scheme;
    const char* host;
  } cases[] = {{"socks5h", "repo.test"}, {"socks5", "127.0.0.1"}, {"socks5", "[::1]"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.scheme) + " " + test.host);
    TestServer server;
    ConnectProxy proxy(server.port());
    Client client;
    client.set(CURLOPT_PROXY,
               (std::string(test.scheme) + "://127.0.0.1:" + std::to_string(proxy.port())).c_str());
    ASSERT_EQ(client.perform(url(server, "/socks", test.host)).code, CURLE_OK);
    EXPECT_EQ(proxy.targets(), std::vector<std::string>{authority(server, test.host)});
    // A SOCKS5 client asks for its tunnel in a binary exchange, so there is no HTTP head for the
    // proxy to record.
    EXPECT_TRUE(proxy.requests().empty());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].authority, authority(server, test.host));
  }
}

}  // namespace
}  // namespace testsupport
