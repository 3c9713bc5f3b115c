/*
 * Cuts a byte stream into delimited or counted pieces, with buffer_ holding what was read beyond
 * the last one. readThrough() and readExactly() call more() until buffer_ holds enough, then
 * take() cuts the piece off its front; when the stream ends first, the bytes so far stay in
 * buffer_. passExactly() drains buffer_ before it reads from the source, which keeps the bytes in
 * order.
 */
#include "https_server/stream_reader.h"

#include <algorithm>
#include <utility>

namespace testsupport {

std::optional<std::string> StreamReader::readThrough(std::string_view delimiter, size_t limit) {
  size_t searched = 0;
  for (;;) {
    const size_t found = buffer_.find(delimiter, searched);
    if (found != std::string::npos) return take(found + delimiter.size());
    // Checked only after a failed search, so a piece longer than `limit` is still returned when
    // its delimiter is already buffered.
    if (buffer_.size() > limit) return std::nullopt;
    // Steps back far enough to find a delimiter split between two reads: with a 4-byte delimiter
    // and 10 bytes buffered, the next search starts at 7.
    searched = buffer_.size() - std::min(buffer_.size(), delimiter.size() - 1);
    if (!more()) return std::nullopt;
  }
}

std::optional<std::string> StreamReader::readExactly(size_t count) {
  while (buffer_.size() < count) {
    if (!more()) return std::nullopt;
  }
  return take(count);
}

bool StreamReader::passExactly(size_t count, const std::function<void(std::string_view)>& take) {
  while (count > 0) {
    if (!buffer_.empty()) {
      const size_t piece = std::min(count, buffer_.size());
      take(std::string_view(buffer_).substr(0, piece));
      buffer_.erase(0, piece);
      count -= piece;
      continue;
    }
    // Straight from the read to `take`; only what comes after the `count` bytes is kept.
    const size_t read = source_.readSome(scratch_.data(), scratch_.size());
    if (read == 0) return false;
    const size_t piece = std::min(count, read);
    take({scratch_.data(), piece});
    buffer_.append(scratch_.data() + piece, read - piece);
    count -= piece;
  }
  return true;
}

std::string StreamReader::takeBuffered() { return std::exchange(buffer_, {}); }

bool StreamReader::more() {
  const size_t count = source_.readSome(scratch_.data(), scratch_.size());
  buffer_.append(scratch_.data(), count);
  return count > 0;
}

std::string StreamReader::take(size_t count) {
  std::string piece = buffer_.substr(0, count);
  buffer_.erase(0, count);
  return piece;
}

}  // namespace testsupport
