// How long the small pieces of every run take: the publish body, resolving a request path
// against the base URL, and sniffing the media type of a package's first bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "client/url.h"
#include "requests/media_type.h"
#include "requests/publication.h"

namespace {

void encodePublishBody(benchmark::State& state) {
  // A passphrase with characters that JSON escapes, as a generated one may hold.
  const std::string passphrase = "p\"a\\ss-\x01-phrase-" + std::string(32, 'x');
  for (auto _ : state) {
    debpublish::Body body;
    debpublish::encodePublishBody(passphrase, body);
    benchmark::DoNotOptimize(body.bytes.data());
  }
}
BENCHMARK(encodePublishBody);

void resolveUrl(benchmark::State& state) {
  const std::string_view base = "https://repo.example.test:8443/debian";
  const std::string_view path = "/api/publish/s3:main:folder with space/stable%2Fupdates";
  for (auto _ : state) {
    const debpublish::Result<debpublish::Url> url = debpublish::resolveUrl(base, path);
    if (!url.ok()) {
      state.SkipWithError(url.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(url.value());
  }
}
BENCHMARK(resolveUrl);

// The first bytes of a Debian package (an ar archive) and of a file that matches no signature,
// which makes the sniffer try every one.
void sniffMediaType(benchmark::State& state) {
  const std::string deb_head =
      "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n";
  std::string unknown(512, '\x7f');
  const std::string& head = state.range(0) == 0 ? deb_head : unknown;
  for (auto _ : state) benchmark::DoNotOptimize(debpublish::sniffMediaType(head));
}
BENCHMARK(sniffMediaType)->ArgName("no_signature")->Arg(0)->Arg(1);

}  // namespace
