// How fast the upload body is built from a package file, and what memory it takes beyond the
// file's own bytes. Run: build-bench/deb_publish_benchmark (configured with
// -DDEB_PUBLISH_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release; bench/run builds it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <span>
#include <string>

#include "client/repo_client.h"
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

void encodeUploadBody(benchmark::State& state) {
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

  size_t spare_capacity = 0;
  size_t peak_growth = 0;
  for (auto _ : state) {
    resetPeakRss();
    const size_t rss_before = statusBytes("VmRSS");
    debpublish::Body body;
    const debpublish::Error error = debpublish::encodeUploadBody(std::span(&name, 1), body);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    spare_capacity = body.bytes.capacity() - body.bytes.size();
    peak_growth = statusBytes("VmHWM") - rss_before;
    benchmark::DoNotOptimize(body.bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // Peak resident growth while building, over the file's size: one exact allocation of the
  // body makes this about 1 (a small body may take pages that are resident already).
  state.counters["peak_rss_per_file_byte"] =
      static_cast<double>(peak_growth) / static_cast<double>(file_size);
  state.counters["spare_capacity_bytes"] = static_cast<double>(spare_capacity);
}

BENCHMARK(encodeUploadBody)
    ->Arg(1 << 10)
    ->Arg(64 << 20)
    ->Arg(512 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
