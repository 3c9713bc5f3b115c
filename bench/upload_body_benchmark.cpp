// How fast the upload body is read from a package file, as the transfer reads it (reads of the
// upload buffer's size straight into one buffer), and what memory that takes beyond the
// process's own. Run: build-bench/deb_publish_benchmark (configured with
// -DDEB_PUBLISH_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release; bench/run builds it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "requests/upload_package.h"
#include "temp_dir.h"

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), 0 when it cannot be read.
size_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Starts a new measure of the peak resident size (VmHWM) from the current one.
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// libcurl's upload buffer as the transfer sets it.
constexpr size_t kReadSize = size_t{2} << 20;

void readUploadBody(benchmark::State& state) {
  const auto file_size = static_cast<size_t>(state.range(0));
  const TempDir dir;
  const std::string name = (dir.path() / "hello_1.0-1_amd64.deb").string();
  {
    // Written in blocks, so that making the file does not raise the peak memory measured below.
    std::string block(1 << 16, '\0');
    std::ofstream file(name, std::ios::binary);
    for (size_t written = 0; written < file_size; written += block.size()) {
      block[0] = static_cast<char>(written >> 16);
      file.write(block.data(),
                 static_cast<std::streamsize>(std::min(block.size(), file_size - written)));
    }
  }

  std::vector<char> buffer(kReadSize);
  const std::string pkgs[] = {name};
  size_t peak_growth = 0;
  for (auto _ : state) {
    resetPeakRss();
    const size_t rss_before = statusBytes("VmRSS");
    debpublish::Body body;
    if (const debpublish::Error error = debpublish::encodeUploadBody(pkgs, body); !error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    for (std::uint64_t offset = 0; offset < body.size();) {
      const debpublish::Result<size_t> got = body.source->read(offset, buffer);
      if (!got.ok()) {
        state.SkipWithError(got.error().c_str());
        return;
      }
      offset += got.value();
      benchmark::DoNotOptimize(buffer.data());
    }
    peak_growth = statusBytes("VmHWM") - rss_before;
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // Peak resident growth while the body is read: one buffer that is already resident, and no
  // more, whatever the package's size.
  state.counters["peak_rss_growth_bytes"] = static_cast<double>(peak_growth);
}

BENCHMARK(readUploadBody)
    ->Arg(1 << 10)
    ->Arg(64 << 20)
    ->Arg(512 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
