#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// Every bound of a run, once, each with the reason for its value. Code and comments name these
// constants; they never repeat the numbers.
namespace debpublish::limits {

using std::chrono::milliseconds;

// --- Waiting on the network ---

// Name resolution and TCP connect together: long enough for a slow resolver and a lossy link,
// short enough that an unreachable server fails the step within a minute.
inline constexpr milliseconds kConnect{30'000};
// From the TCP connection to the end of the TLS handshake, a proxy's tunnel included: a peer
// that takes the connection and never answers the handshake is given up on soon.
inline constexpr milliseconds kTlsHandshake{10'000};
// After a TLS handshake that failed on a direct connection, the look at whether the port speaks
// plain HTTP: a server on the same path that takes a connection answers a short request at once.
inline constexpr milliseconds kPlainHttpLook{2'000};
// From the last request byte to the end of the final response head: a repository server may
// sign and rename a large publication before it answers the publish.
inline constexpr milliseconds kResponseHead = std::chrono::minutes(60);
// While a request goes out or a response body comes in, a transfer must move kStallBytes within
// this window, or it has stalled: a working link moves far more.
inline constexpr milliseconds kStallWindow = std::chrono::minutes(10);
inline constexpr std::uint64_t kStallBytes = 1024;
// Once the whole answer has come and the whole body has been handed to libcurl, a transfer that
// has not ended within this time is ended: libcurl counts the body as sent when HTTP/2 still holds
// it for a stream whose window the server never opens again, and then waits for nothing.
inline constexpr milliseconds kAnsweredTransferEnd{200};

// --- Holding answers ---

// The largest response body held, before and after gzip decoding: the server's answers are small
// JSON documents, far below it.
inline constexpr std::size_t kBodyCap = std::size_t{64} << 20;
// The most bytes of an error answer that its excerpt looks at: the cause of an error stands in
// the first few lines.
inline constexpr std::size_t kExcerptWindow = 4096;
// The longest text from outside (an excerpt, a name) that a message shows: one log line.
inline constexpr std::size_t kMessageText = 512;
// The longest response header field libcurl holds (its CURL_MAX_HTTP_HEADER, which a check in
// the transfer code holds this to): a longer one ends the transfer, and the error names it.
inline constexpr std::size_t kHeaderFieldBytes = std::size_t{100} << 10;
// The longest response header field name or value that nghttp2 takes (its own bound, which
// libcurl's HTTP/2 session keeps and no setting changes): over HTTP/2 a longer one makes nghttp2
// end the connection.
inline constexpr std::size_t kHttp2HeaderFieldBytes = std::size_t{64} << 10;
// The most bytes of all the heads of one response, interim (1xx) heads included, that libcurl
// takes (its MAX_HTTP_RESP_HEADER_SIZE, a fixed bound of the Debian build of libcurl 7.88 that no
// setting changes): more ends the transfer, and the error names it.
inline constexpr std::size_t kResponseHeadsBytes = std::size_t{300} << 10;
// How deep a JSON item from an add answer may nest and still be shown as text.
inline constexpr int kShownDepth = 4;
// How deep arrays and objects in an answer's JSON may nest: the server's answers nest four or five
// levels; a deeper answer is not read, since copying or writing a JSON value recurses once per
// level and a hostile depth would overflow the stack.
inline constexpr int kJsonDepth = 64;

// --- Requests of a run ---

// Redirects followed for one request: as many as browsers and curl allow, more than any
// repository setup needs.
inline constexpr int kRedirects = 10;
// The most packages that one add may name; each costs a request to check.
inline constexpr std::size_t kAddedRefs = 16;
// The longest package reference (NAME_VERSION_ARCH) that an add may name for the check: real
// names, versions and architectures together stay far below it, and the check's URL built from
// one stays a line that a log shows whole.
inline constexpr std::size_t kPackageRef = 256;
// The most references that a listing of one added package's versions may hold for PLUGIN_KEEP:
// a repository that publishes a build a day holds a few thousand at most; a longer listing ends
// the run before anything is removed, since no sound pruning of it is known.
inline constexpr std::size_t kListedVersions = 10'000;
// How often a run lists an added package's versions again after its delete met a reference that
// another run had removed in the meantime: each such collision removes what both saw, so a few
// rounds settle even many pipelines pruning at once.
inline constexpr int kPruneRounds = 5;
// The most packages that one publish takes: the add answer must name each of them, and with
// PLUGIN_VERIFY each costs a check, so no more than the add may name (kAddedRefs).
inline constexpr std::size_t kPackages = kAddedRefs;
// With PLUGIN_VERIFY: a run repairs until one of its publishes succeeds, but makes no repeat that
// would begin later than this after its first failure; sixteen pipelines publishing at once
// have all had their turn well within it, and a server that keeps failing ends the run before a
// pipeline's own time-out.
inline constexpr milliseconds kRepairBudget = std::chrono::minutes(5);
// With PLUGIN_VERIFY: after this many publishes in a row that the server could not sign, a line
// on standard error names the passphrase while the repair goes on; a wrong passphrase fails every
// publish, and a server whose signing is disturbed for a moment seldom fails three.
inline constexpr int kSigningFailuresNoted = 3;
// The wait before the k-th repeat is drawn from kShortestRepairWait to kShortestRepairWait
// doubled k times, and never beyond kLongestRepairWait: pipelines that collided spread
// out more with every collision, while a lone failure is repeated soon.
inline constexpr milliseconds kShortestRepairWait{1'000};
inline constexpr milliseconds kLongestRepairWait{30'000};
// A request that the server runs as a task is followed with a look at the task after a wait that
// starts at kFirstTaskWait and doubles up to kLongestTaskWait: a small add is done within the
// first look, and a publish of minutes costs a look every few seconds.
inline constexpr milliseconds kFirstTaskWait{100};
inline constexpr milliseconds kLongestTaskWait{2'000};
// A server that is busy with another pipeline's task (409, "Needed resources are used by other
// tasks.") did nothing: the request is sent again after a wait drawn from kShortestBusyWait to
// kShortestBusyWait doubled k times before the k-th repeat, and never beyond kLongestBusyWait,
// within kRepairBudget. The other task ends within a publish's time, so waits stay short.
inline constexpr milliseconds kShortestBusyWait{200};
inline constexpr milliseconds kLongestBusyWait{5'000};
// After a check that found every package, the wait before the second look: long enough for an
// add that was in flight during the check to have saved its package list.
inline constexpr milliseconds kSecondLookWait{3'000};

// The largest file of trusted CA certificates that a run reads (SSL_CERT_FILE, or one in
// SSL_CERT_DIR): a system's whole bundle of public roots is far below a megabyte, and the TLS
// library reads what it is given to its end before the first handshake.
inline constexpr std::uintmax_t kTrustedRootsBytes = std::uintmax_t{16} << 20;

// --- The public tree ---

// The largest signing key that PLUGIN_SIGNING_KEY's file may hold: a key with many subkeys and
// signatures is a few hundred kilobytes.
inline constexpr std::uintmax_t kSigningKeyBytes = std::uintmax_t{1} << 20;
// The longest that one apt process of the check may run (the rest of PLUGIN_PUBLIC_WAIT, at
// most this) before it is killed with its process group: an update of a large archive takes
// seconds; an endless, dripping or bombing tree is stopped here.
inline constexpr milliseconds kAptTime = std::chrono::minutes(10);
// The least that one apt process is given, even when the wait is almost spent.
inline constexpr milliseconds kAptShortestTime{10'000};
// The address space of each apt process (RLIMIT_AS): an update of an archive of 100 MB indexes
// takes far less; an xz index with a huge dictionary meets it instead of the machine's memory.
inline constexpr std::uint64_t kAptAddressSpace = std::uint64_t{2} << 30;
// The most of apt's output that the check keeps: its first error lines are what it reads.
inline constexpr std::size_t kAptOutputBytes = std::size_t{64} << 10;

// --- Host names ---

// The longest host name and label that a base URL or a redirect may name: what DNS carries
// (RFC 1035), the name written without its final ".".
inline constexpr std::size_t kHostNameBytes = 253;
inline constexpr std::size_t kHostLabelBytes = 63;

// --- The package file ---

// The bytes that media-type sniffing looks at: the WHATWG MIME Sniffing standard's resource
// header.
inline constexpr std::size_t kSniffBytes = 512;

}  // namespace debpublish::limits
