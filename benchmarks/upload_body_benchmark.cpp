// How fast the upload body is built from a package file, and what memory it takes beyond the
// file's own bytes. Run: build/benchmarks/upload_body_benchmark
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "repo/repo_client.h"
#include "repo/upload_package.h"
#include "temp_dir.h"

namespace {

// Heap use through operator new, which std::string allocates with.
std::atomic<size_t> heap_in_use{0};
std::atomic<size_t> heap_peak{0};

}  // namespace

void* operator new(size_t size) {
  // Each block carries its size in front, so that delete can count it off.
  auto* block = static_cast<size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (block == nullptr) throw std::bad_alloc();
  *block = size;
  const size_t in_use = heap_in_use += size;
  size_t peak = heap_peak.load();
  while (in_use > peak && !heap_peak.compare_exchange_weak(peak, in_use)) {
  }
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  auto* block = reinterpret_cast<size_t*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
  heap_in_use -= *block;
  std::free(block);
}

void operator delete(void* pointer, size_t) noexcept { operator delete(pointer); }

namespace {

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
    const size_t in_use_before = heap_in_use;
    heap_peak = in_use_before;
    debpublish::Body body;
    const debpublish::Error error = debpublish::encodeUploadBody(name, body);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    spare_capacity = body.bytes.capacity() - body.bytes.size();
    peak_growth = heap_peak - in_use_before;
    benchmark::DoNotOptimize(body.bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // Peak heap growth while building, over the file's size: one exact allocation makes this
  // 1 plus the framing's share.
  state.counters["peak_heap_per_file_byte"] =
      static_cast<double>(peak_growth) / static_cast<double>(file_size);
  state.counters["spare_capacity_bytes"] = static_cast<double>(spare_capacity);
}

BENCHMARK(encodeUploadBody)
    ->Arg(1 << 20)
    ->Arg(64 << 20)
    ->Arg(256 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
