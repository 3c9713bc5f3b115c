// The memory of the public tree's check while it reads a Packages index of 100 MiB as it comes:
// the run's client (anonymous, as it reads the public tree) fetches an endless index from the
// test server, PackagesReader hashes it and parses its stanzas, and the reading stops after
// kIndexBytes. Prints the peak resident memory before and after, and the time it took.
//
//   build-bench/packages_index_memory            # plain index over HTTP/2
//   build-bench/packages_index_memory http1
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "client/repo_client.h"
#include "https_server/pki.h"
#include "https_server/test_server.h"
#include "requests/package_index.h"

namespace {

constexpr std::uint64_t kIndexBytes = std::uint64_t{100} << 20;

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

}  // namespace

int main(int argc, char** argv) {
  const bool http1 = argc > 1 && std::string_view(argv[1]) == "http1";
  const testsupport::Pki& pki = testsupport::Pki::instance();
  testsupport::TestServer server(
      {.protocol = http1 ? testsupport::Protocol::Http1 : testsupport::Protocol::Http2,
       .record = false});
  // One stanza again and again, as a large archive's index lists many packages.
  server.setReplies({testsupport::Reply{
      .body = "Package: filler\nVersion: 1.0-1\nArchitecture: amd64\n"
              "Filename: pool/main/f/filler/filler_1.0-1_amd64.deb\nSize: 1234\n"
              "SHA256: 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"
              "Description: a package that fills the index\n\n",
      .endless_body = true}});

  debpublish::ClientConfig config;
  config.base_url = "https://localhost:" + std::to_string(server.port());
  config.anonymous = true;
  config.ca_file = pki.ca_file;
  debpublish::Result<debpublish::RepoClient> client = debpublish::RepoClient::make(config);
  if (!client.ok()) {
    std::fprintf(stderr, "%s\n", client.error().c_str());
    return 1;
  }
  debpublish::Result<debpublish::PackagesReader> reader = debpublish::PackagesReader::make(
      debpublish::IndexCoding::None, {{"hello", "1.0-1", "amd64", "", 0}});
  if (!reader.ok()) return 1;

  const double before = peakMiB();
  const auto started = std::chrono::steady_clock::now();
  const debpublish::Error error = client.value().receive(
      "/debian/dists/stable/main/binary-amd64/Packages",
      [&reader](std::string_view piece) -> debpublish::Error {
        if (debpublish::Error failed = reader.value().add(piece); !failed.empty()) {
          return failed;
        }
        return reader.value().size() >= kIndexBytes ? "read enough" : "";
      });
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  if (error != "read enough") {
    std::fprintf(stderr, "the index read ended early: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: read %.1f MiB of a Packages index, hashed and parsed, in %.2f s (%.0f MiB/s)\n",
              http1 ? "HTTP/1.1" : "HTTP/2", static_cast<double>(reader.value().size()) / (1 << 20),
              took.count(), static_cast<double>(reader.value().size()) / (1 << 20) / took.count());
  std::printf(
      "peak resident memory: %.1f MiB before, %.1f MiB after (the whole process, the "
      "test server's threads included)\n",
      before, peakMiB());
  return 0;
}
