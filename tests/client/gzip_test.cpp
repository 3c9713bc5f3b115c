#include "client/gzip.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "https_server/test_server.h"

namespace debpublish {
namespace {

using namespace std::literals;

// One gzip member holding the data.
std::string gzipMember(std::string_view data) { return testsupport::gzip(data); }

// A text of the given size that compresses poorly, so that it spans many output buffers.
std::string noisyText(std::size_t size) {
  std::string text;
  std::uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>('a' + (state >> 16) % 26);
  }
  return text;
}

TEST(Gunzip, DecodesOneOrMoreMembers) {
  const std::string large = noisyText(1 << 20);
  struct DecodeCase {
    std::string name;
    std::string compressed;
    std::string plain;
  };
  const DecodeCase cases[] = {
      {"one member", gzipMember("hello"), "hello"},
      {"an empty member", gzipMember(""), ""},
      {"two members", gzipMember("hello, ") + gzipMember("world"), "hello, world"},
      {"an empty member between two", gzipMember("a") + gzipMember("") + gzipMember("b"), "ab"},
      {"a large member", gzipMember(large), large},
      {"binary bytes", gzipMember("\x00\xff\x1f\x8b"sv), std::string("\x00\xff\x1f\x8b"sv)},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> out = gunzip(c.compressed, SIZE_MAX);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.value(), c.plain);
  }
}

TEST(Gunzip, FailsOnDamagedStreams) {
  const std::string member = gzipMember("hello, world");
  const auto changed = [&member](std::size_t pos) {
    std::string copy = member;
    copy[pos] = static_cast<char>(copy[pos] ^ 0x01);
    return copy;
  };
  // A valid ten-byte header, then a deflate block of the reserved type.
  const std::string bad_block = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x07"s;
  struct ErrorCase {
    std::string name;
    std::string compressed;
    std::string error;
  };
  const ErrorCase cases[] = {
      {"nothing", "", "gzip: unexpected end of stream"},
      {"no gzip magic", "plain text, not gzip", "gzip: invalid header"},
      {"another compression method", changed(2), "gzip: invalid header"},
      {"reserved flags", "\x1f\x8b\x08\xe0" + member.substr(4), "gzip: invalid header"},
      {"a cut header", member.substr(0, 5), "gzip: unexpected end of stream"},
      {"cut data", member.substr(0, member.size() - 12), "gzip: unexpected end of stream"},
      {"a cut trailer", member.substr(0, member.size() - 1), "gzip: unexpected end of stream"},
      {"a reserved block type", bad_block, "gzip: invalid block type"},
      {"a wrong checksum", changed(member.size() - 8), "gzip: incorrect data check"},
      {"a wrong length", changed(member.size() - 4), "gzip: incorrect length check"},
      {"trailing text", member + "junk", "gzip: invalid header"},
      {"trailing zero bytes", member + std::string(4, '\0'), "gzip: invalid header"},
      {"a trailing magic byte", member + "\x1f", "gzip: unexpected end of stream"},
      {"a second member cut short", member + member.substr(0, 12),
       "gzip: unexpected end of stream"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> out = gunzip(c.compressed, SIZE_MAX);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.error(), c.error);
  }
}

TEST(Gunzip, StopsOnceItHoldsMoreThanTheLimit) {
  const std::string zeros(std::size_t{16} << 20, '\0');
  const std::string bomb = gzipMember(zeros);
  ASSERT_LT(bomb.size(), std::size_t{100} << 10);
  const Result<std::string> cut = gunzip(bomb, std::size_t{1} << 20);
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_GT(cut.value().size(), std::size_t{1} << 20);
  EXPECT_LE(cut.value().size(), (std::size_t{1} << 20) + (std::size_t{64} << 10));
  const Result<std::string> whole = gunzip(bomb, zeros.size());
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole.value().size(), zeros.size());
}

}  // namespace
}  // namespace debpublish
