#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "https_server/accept_loop.h"
#include "publication.h"

namespace standin {

// The publication's tree over plain HTTP/1.1 on 127.0.0.1, as the web server in front of a
// repository's storage shows it to apt: GET and HEAD of each file under the publication's
// root(), as Publication::shown says, persistent connections, requests one after another (apt
// sends several at once). Any other method gets 405; a target that is not a path under the root
// gets 400. A tree broken on request (Publication::broken()) is sent as its kind says: no
// dists/ at all (404), each Packages index (of any compression) without end (chunked, the same
// valid stanza again and again), InRelease at 2 bytes a second.
class PublicServer {
 public:
  // Called with a line for each request, from the connection's thread:
  // "public METHOD TARGET HTTP/1.1 -> STATUS", followed by "; carries Authorization, Cookie" (each
  // of the two that the request holds, in its order) for a request that sent credentials or
  // cookies, which a reader of a public tree has no need to send.
  using Log = std::function<void(const std::string& line)>;
  // Listening on `port` (0: any free one) when it returns, unless error() says why not. The
  // publication must outlive the server.
  PublicServer(const Publication& publication, uint16_t port, Log log);

  const std::string& error() const { return loop_.error(); }
  uint16_t port() const { return loop_.port(); }

 private:
  // What a reply sends: its status and a body, of `bytes` or of `file`, `length` bytes long,
  // and how: whole, or as a broken tree sends it (TreeBreak::EndlessIndex, DrippingInRelease).
  struct FileReply {
    enum class Pace { Whole, Endless, Dripping };
    int status = 200;
    std::uintmax_t length = 0;
    std::string bytes{};
    std::filesystem::path file{};
    Pace pace = Pace::Whole;
  };
  // Answers the requests of one connection until either side closes it.
  void serve(testsupport::Fd socket, const testsupport::StopSignal& stop) const;
  FileReply replyTo(const std::string& method, const std::string& target) const;
  static bool sendBody(const testsupport::Fd& socket, const FileReply& reply,
                       const testsupport::StopSignal& stop);

  const Publication& publication_;
  const Log log_;
  testsupport::AcceptLoop loop_;  // last: stopped and joined before the members above go
};

// The path under the root that a request target names, its segments percent-decoded and joined
// by "/"; none for a target that is not an absolute path ("*", "http://..."), or that has an
// empty, "." or ".." segment, or a segment holding "/" or NUL once decoded. The query is left
// out.
std::optional<std::string> publicPath(std::string_view target);

}  // namespace standin
