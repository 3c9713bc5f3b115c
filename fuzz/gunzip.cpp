// gunzip: any bytes decode or fail with a "gzip: " cause; whatever zlib compresses, at any
// level and strategy, as one member or as two, decodes back to the original, and a limit below
// its size stops the decoding, without error, at a prefix just longer than the limit.
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <string>

#include "check.h"
#include "client/answer.h"

namespace {

constexpr std::size_t kRawLimit = std::size_t{1} << 20;

// A gzip member of `data` written by zlib with the given tuning.
std::string compress(std::string_view data, int level, int mem_level, int strategy) {
  z_stream stream{};
  fuzz::require(deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, mem_level, strategy) == Z_OK,
                "zlib accepts the tuning");
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  fuzz::require(result == Z_STREAM_END, "zlib compresses in one call");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const debpublish::Result<std::string> decoded = debpublish::gunzip(raw, kRawLimit);
  fuzz::require(decoded.ok() || decoded.error().starts_with("gzip: "), "the error is a gzip cause");

  FuzzedDataProvider provider(data, size);
  const int level = provider.ConsumeIntegralInRange(0, 9);
  const int mem_level = provider.ConsumeIntegralInRange(1, 9);
  const int strategy =
      provider.PickValueInArray({Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED});
  const std::size_t limit = provider.ConsumeIntegralInRange<std::size_t>(0, size);
  const std::string first = provider.ConsumeRandomLengthString();
  const std::string second = provider.ConsumeRemainingBytesAsString();

  const std::string member = compress(first, level, mem_level, strategy);
  const debpublish::Result<std::string> one = debpublish::gunzip(member, first.size());
  fuzz::require(one.ok(), "one member decodes");
  fuzz::require(one.value() == first, "one member decodes to its original");
  const debpublish::Result<std::string> cut_result = debpublish::gunzip(member, limit);
  fuzz::require(cut_result.ok(), "a limit is no error");
  const std::string& cut = cut_result.value();
  if (first.size() <= limit) {
    fuzz::require(cut == first, "a limit at or above the size changes nothing");
  } else {
    fuzz::require(cut.size() > limit && first.starts_with(cut),
                  "a limit below the size stops at a prefix longer than the limit");
  }
  const std::string both = compress(first, level, mem_level, strategy) +
                           compress(second, 9 - level, mem_level, strategy);
  const debpublish::Result<std::string> two = debpublish::gunzip(both, kRawLimit);
  fuzz::require(two.ok(), "two members decode");
  fuzz::require(two.value() == first + second, "two members decode to both originals in order");
  return 0;
}
