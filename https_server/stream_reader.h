#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Something to read a stream of bytes from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads what is available, waiting for at least one byte. Returns the count, or 0 at the end
  // of the stream.
  virtual size_t readSome(char* buffer, size_t size) = 0;
};

// Buffered reads of delimited and counted pieces from a ByteSource, which must outlive it.
class StreamReader {
 public:
  explicit StreamReader(ByteSource& source) : source_(source), scratch_(kReadSize) {}

  // The bytes through the first `delimiter`, delimiter included; nullopt when the stream ends
  // first or more than `limit` bytes arrive without one.
  std::optional<std::string> readThrough(std::string_view delimiter, size_t limit);

  // Exactly `count` bytes; nullopt when the stream ends first.
  std::optional<std::string> readExactly(size_t count);

  // Hands exactly `count` bytes to `take` in the pieces they arrive in, without holding them
  // all (nor copying them once more when nothing is buffered); false when the stream ends first.
  bool passExactly(size_t count, const std::function<void(std::string_view)>& take);

  // Whatever has been read from the source and not taken yet.
  std::string takeBuffered();

 private:
  // Appends one read from the source to the buffer; false at the end of the stream.
  bool more();
  // Removes and returns the first `count` buffered bytes.
  std::string take(size_t count);

  // The most that one read from the source takes: a large upload then comes in few reads.
  static constexpr size_t kReadSize = size_t{1} << 18;

  ByteSource& source_;
  std::string buffer_;
  std::vector<char> scratch_;  // what one read from the source brings
};

}  // namespace testsupport
