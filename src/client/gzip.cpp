#include "client/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

namespace debpublish {

namespace {

// Owns an inflate stream set up for gzip members only.
class Inflater {
 public:
  Inflater() : status_(inflateInit2(&stream_, 16 + MAX_WBITS)) {}
  ~Inflater() {
    if (status_ == Z_OK) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Z_OK when the stream is set up, else zlib's code for the failure.
  int status() const { return status_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  int status_;
};

// The cause for a zlib failure; a failure before a member's header is complete is a bad header.
// zlib sets `done` to 1 at the header's end, and to -1 when the member has no gzip magic.
std::string failure(int code, const z_stream& stream, const gz_header& header) {
  if (code == Z_DATA_ERROR && header.done != 1) return "gzip: invalid header";
  return std::string("gzip: ") + (stream.msg != nullptr ? stream.msg : zError(code));
}

// Decodes into `out`; the error is gunzip's.
Error inflateInto(std::string_view compressed, std::string& out, std::size_t limit) {
  Inflater inflater;
  if (inflater.status() != Z_OK) return std::string("gzip: ") + zError(inflater.status());
  z_stream& stream = inflater.stream();
  gz_header header{};
  inflateGetHeader(&stream, &header);
  std::array<unsigned char, std::size_t{64} * 1024> buffer{};
  std::size_t consumed = 0;
  for (;;) {
    if (stream.avail_in == 0) {
      const std::size_t chunk = std::min<std::size_t>(compressed.size() - consumed, UINT_MAX);
      // zlib does not write through next_in; its interface just lacks the const.
      stream.next_in =
          const_cast<Bytef*>(reinterpret_cast<const Bytef*>(compressed.data() + consumed));
      stream.avail_in = static_cast<uInt>(chunk);
      consumed += chunk;
    }
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    const int code = inflate(&stream, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    if (out.size() > limit) return {};
    const bool input_left = stream.avail_in > 0 || consumed < compressed.size();
    if (code == Z_STREAM_END) {
      if (!input_left) return {};
      // Another member follows: start over with a fresh header.
      inflateReset(&stream);
      header = gz_header{};
      inflateGetHeader(&stream, &header);
    } else if (code == Z_BUF_ERROR || (code == Z_OK && !input_left && stream.avail_out > 0)) {
      return "gzip: unexpected end of stream";
    } else if (code != Z_OK) {
      return failure(code, stream, header);
    }
  }
}

}  // namespace

Result<std::string> gunzip(std::string_view compressed, std::size_t limit) {
  std::string out;
  if (Error error = inflateInto(compressed, out, limit); !error.empty()) {
    return Failure{std::move(error)};
  }
  return out;
}

}  // namespace debpublish
