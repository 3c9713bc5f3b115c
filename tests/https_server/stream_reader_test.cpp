/*
 * Tests StreamReader against a scripted byte source, checking that heads, counted bodies and
 * leftovers come out the same wherever the reads happen to split them. Each test loads Pieces with
 * strings, wraps it in a reader and draws from that reader alone, so the result depends on the
 * buffering between the two.
 */
#include "https_server/stream_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {
namespace {

// Hands out the given pieces, one a read (cut to the reader's buffer), then the end of stream.
class Pieces : public ByteSource {
 public:
  explicit Pieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}

  size_t readSome(char* buffer, size_t size) override {
    if (next_ == pieces_.size()) return 0;
    std::string& piece = pieces_[next_];
    // Copies at most `size` bytes and leaves the rest at the front of the piece, so `next_` moves
    // on only when a piece is used up. Pieces must not be empty: a count of 0 means the end of the
    // stream.
    const size_t count = piece.copy(buffer, size);
    piece.erase(0, count);
    if (piece.empty()) ++next_;
    ++reads_;
    return count;
  }

  int reads() const { return reads_; }

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
  int reads_ = 0;
};

TEST(StreamReader, PassesABodyAndKeepsWhatFollowsItForTheNextHead) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"all in one read", {"HEAD\r\n\r\nbody bytesNEXT\r\n\r\n"}},
      {"the body after its head", {"HEAD\r\n\r\n", "body bytesNEXT\r\n\r\n"}},
      {"the body cut in three", {"HEAD\r\n\r\nbo", "dy by", "tesNEXT\r\n\r\n"}},
      {"the body ending a read", {"HEAD\r\n\r\n", "body bytes", "NEXT\r\n\r\n"}},
      {"the next head cut", {"HEAD\r\n\r\nbody bytesNE", "XT\r", "\n\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pieces source(c.pieces);
    StreamReader reader(source);
    EXPECT_EQ(reader.readThrough("\r\n\r\n", 100), "HEAD\r\n\r\n");
    std::string body;
    EXPECT_TRUE(reader.passExactly(10, [&body](std::string_view bytes) { body += bytes; }));
    EXPECT_EQ(body, "body bytes");
    EXPECT_EQ(reader.readThrough("\r\n\r\n", 100), "NEXT\r\n\r\n");
    EXPECT_EQ(reader.takeBuffered(), "");
    EXPECT_EQ(reader.readExactly(1), std::nullopt);
  }
}

TEST(StreamReader, FailsAPassThatTheStreamEndsBefore) {
  Pieces source({"four", "more"});
  StreamReader reader(source);
  std::string passed;
  // The pieces hold 4 + 4 = 8 bytes, one short of 9; what did arrive has still reached the
  // callback.
  EXPECT_FALSE(reader.passExactly(9, [&passed](std::string_view bytes) { passed += bytes; }));
  EXPECT_EQ(passed, "fourmore");
}

TEST(StreamReader, TakesALargeBodyInFewReads) {
  const std::string large(size_t{1} << 20, 'x');
  Pieces source({large});
  StreamReader reader(source);
  size_t passed = 0;
  EXPECT_TRUE(reader.passExactly(large.size(),
                                 [&passed](std::string_view bytes) { passed += bytes.size(); }));
  EXPECT_EQ(passed, large.size());
  // 1 MiB in reads of 256 KiB.
  EXPECT_EQ(source.reads(), 4);
}

TEST(StreamReader, GivesUpOnAHeadLongerThanItsLimit) {
  Pieces source({"no end of the head in sight", "\r\n\r\n"});
  StreamReader reader(source);
  // The first piece alone has 27 bytes against a limit of 10, so the terminator in the second
  // comes too late.
  EXPECT_EQ(reader.readThrough("\r\n\r\n", 10), std::nullopt);
}

}  // namespace
}  // namespace testsupport
