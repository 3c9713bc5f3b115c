/*
 * Lays texts and files end to end in one range of offsets, and serves a read from whichever pieces
 * it covers. Each piece starts at the size_ reached before it, so the pieces stand in order
 * without gaps.
 */
#include "requests/parts_body.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace debpublish {

void PartsBody::addText(std::string_view text) {
  if (pieces_.empty() || pieces_.back().file) {
    pieces_.push_back({size_, 0, {}, std::nullopt});
  }
  Piece& last = pieces_.back();
  last.text += text;
  last.size += text.size();
  size_ += text.size();
}

void PartsBody::addFile(PackageFile file) {
  // Taken first, as the next line moves `file` away.
  const std::uint64_t file_size = file.size();
  pieces_.push_back({size_, file_size, {}, std::move(file)});
  size_ += file_size;
}

Result<std::size_t> PartsBody::read(std::uint64_t offset, std::span<char> into) {
  std::size_t filled = 0;
  for (Piece& piece : pieces_) {
    // Moves on as bytes are filled: after a text of 100 bytes, a read of 30 at offset 90 takes 10
    // from the text, then 20 from the next piece at its offset 0.
    const std::uint64_t at = offset + filled;
    const std::uint64_t end = piece.start + piece.size;
    // A piece wholly before `at`; an empty file stands at its start and is read (and checked)
    // once a read reaches it.
    if (end < at || (end == at && piece.size > 0)) continue;
    if (filled == into.size()) break;
    const std::uint64_t within = at - piece.start;
    const std::span<char> room = into.subspan(filled);
    if (piece.file) {
      const Result<std::size_t> got = piece.file->read(within, room);
      if (!got.ok()) return Failure{got.error()};
      filled += got.value();
    } else {
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), piece.size - within));
      std::memcpy(room.data(), piece.text.data() + within, count);
      filled += count;
    }
  }
  return filled;
}

}  // namespace debpublish
