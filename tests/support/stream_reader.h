#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace testsupport {

// Buffered reads of delimited and counted pieces from a `Source`, anything with
// `size_t readSome(char*, size_t)` that returns 0 at the end of its stream.
template <typename Source>
class StreamReader {
 public:
  explicit StreamReader(Source& source) : source_(source) {}

  // The bytes through the first `delimiter`, delimiter included; nullopt when the stream ends
  // first or more than `limit` bytes arrive without one.
  std::optional<std::string> readThrough(std::string_view delimiter, size_t limit) {
    size_t searched = 0;
    for (;;) {
      const size_t found = buffer_.find(delimiter, searched);
      if (found != std::string::npos) return take(found + delimiter.size());
      if (buffer_.size() > limit) return std::nullopt;
      searched = buffer_.size() - std::min(buffer_.size(), delimiter.size() - 1);
      if (!more()) return std::nullopt;
    }
  }

  // Exactly `count` bytes; nullopt when the stream ends first.
  std::optional<std::string> readExactly(size_t count) {
    while (buffer_.size() < count) {
      if (!more()) return std::nullopt;
    }
    return take(count);
  }

  // Whatever has been read from the source and not taken yet.
  std::string takeBuffered() { return std::exchange(buffer_, {}); }

 private:
  bool more() {
    std::array<char, 16384> chunk;
    const size_t count = source_.readSome(chunk.data(), chunk.size());
    buffer_.append(chunk.data(), count);
    return count > 0;
  }

  std::string take(size_t count) {
    std::string piece = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return piece;
  }

  Source& source_;
  std::string buffer_;
};

}  // namespace testsupport
