/*
 * Checks how packages are looked up in an apt Packages index. matchStanza compares one stanza with
 * a wanted package and gives its file name, hash and size; PackagesReader takes a whole index in
 * pieces, plain or compressed, and finds the wanted packages among its stanzas. The tests use a
 * reader in a fixed order: add for each piece, then finish, and only then the results.
 */
#include "requests/package_index.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <string>

#include "https_server/test_server.h"
#include "util/limits.h"

namespace debpublish {
namespace {

// Hash and size equal those in kStanza, though a stanza without them matches as well.
const PublicPackage kHello{"hello", "1.0-1", "amd64", "ab12", 612};

// The last line starts with a space and so continues the description; read as a field it would
// turn the size 612 into 1.
constexpr const char* kStanza =
    "Package: hello\nVersion: 1.0-1\nArchitecture: amd64\nFilename: pool/main/h/hello/h.deb\n"
    "Size: 612\nSHA256: ab12\nDescription: test package\n a longer text\n .\n Size: 1\n";

TEST(PackageIndex, MatchesAStanzaByNameVersionAndArchitectureAsAptComparesThem) {
  // Debian versions compare runs of digits as numbers, so 1.0-01 equals 1.0-1. A missing epoch
  // counts as 0, so 1:1.0-1 is a later version, not the same one.
  const struct {
    const char* name;
    std::string stanza;
    PublicPackage package;
    bool matches;
  } cases[] = {
      {"the same package", kStanza, kHello, true},
      {"a version that apt holds equal", "Package: hello\nVersion: 1.0-01\nArchitecture: amd64\n",
       kHello, true},
      {"an epoch in both",
       "Package: hello\nVersion: 1:1.0-1\nArchitecture: amd64\n",
       {"hello", "1:1.0-1", "amd64", "", 0},
       true},
      {"an epoch in the stanza alone", "Package: hello\nVersion: 1:1.0-1\nArchitecture: amd64\n",
       kHello, false},
      {"another version", "Package: hello\nVersion: 1.0-2\nArchitecture: amd64\n", kHello, false},
      {"another architecture", "Package: hello\nVersion: 1.0-1\nArchitecture: i386\n", kHello,
       false},
      {"a name that starts alike", "Package: hello-doc\nVersion: 1.0-1\nArchitecture: amd64\n",
       kHello, false},
      {"fields in another order, CRLF line ends",
       "Architecture: amd64\r\nVersion: 1.0-1\r\nPackage: hello\r\n", kHello, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matchStanza(c.stanza, c.package).has_value(), c.matches);
  }
}

TEST(PackageIndex, GivesTheStanzasFilenameHashAndSize) {
  const std::optional<IndexedPackage> found = matchStanza(kStanza, kHello);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->filename, "pool/main/h/hello/h.deb");
  EXPECT_EQ(found->sha256, "ab12");
  EXPECT_TRUE(found->has_size);
  EXPECT_EQ(found->size, 612u);
  // A size that is empty, has trailing letters, is negative or exceeds 64 bits costs only the
  // size; the stanza still matches.
  for (const char* size : {"", "12a", "-1", "99999999999999999999999"}) {
    SCOPED_TRACE(size);
    const std::optional<IndexedPackage> odd = matchStanza(
        std::string("Package: hello\nVersion: 1.0-1\nArchitecture: amd64\nSize: ") + size + "\n",
        kHello);
    ASSERT_TRUE(odd.has_value());
    EXPECT_FALSE(odd->has_size);
  }
}

std::string sha256Of(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // The array has room for the longest digest, so the loop below must stop at the `size` set here.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

// Hands `bytes` to a reader in pieces of `piece` bytes.
PackagesReader readInPieces(IndexCoding coding, std::string_view bytes, std::size_t piece,
                            Error& error) {
  // Results come back in the order of this list; "other" is in none of the indexes and must stay
  // without a value.
  Result<PackagesReader> reader =
      PackagesReader::make(coding, {kHello, {"other", "2", "all", "", 0}});
  EXPECT_TRUE(reader.ok());
  // The first error ends the feeding. `piece` must not be 0, or the loop would never advance.
  for (std::size_t at = 0; at < bytes.size() && error.empty(); at += piece) {
    error = reader.value().add(bytes.substr(at, piece));
  }
  // Only finish can tell that a stream was cut, as until then more bytes might follow.
  if (error.empty()) error = reader.value().finish();
  return std::move(reader.value());
}

TEST(PackageIndex, ReadsAnIndexInPiecesOfAnySizeHashingWhatCame) {
  // The wanted stanza stands between two others, and the last one ends without a line end or blank
  // line.
  const std::string index = std::string("Package: first\nVersion: 1\nArchitecture: amd64\n\n") +
                            kStanza + "\nPackage: last\nVersion: 1\nArchitecture: amd64";
  const std::string gzipped = testsupport::gzip(index);
  for (const IndexCoding coding : {IndexCoding::None, IndexCoding::Gzip}) {
    const std::string& bytes = coding == IndexCoding::None ? index : gzipped;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, bytes.size()}) {
      SCOPED_TRACE(std::to_string(piece) + (coding == IndexCoding::Gzip ? " gzip" : ""));
      Error error;
      PackagesReader reader = readInPieces(coding, bytes, piece, error);
      EXPECT_EQ(error, "");
      // For gzip these are the size and hash of the compressed bytes, not of the text inside.
      EXPECT_EQ(reader.size(), bytes.size());
      EXPECT_EQ(reader.sha256(), sha256Of(bytes));
      ASSERT_EQ(reader.found().size(), 2u);
      ASSERT_TRUE(reader.found()[0].has_value());
      EXPECT_EQ(reader.found()[0]->size, 612u);
      EXPECT_FALSE(reader.found()[1].has_value());
    }
  }
}

TEST(PackageIndex, FailsOnAStreamThatIsCutOrNoneAndOnAHugeStanza) {
  const std::string gzipped = testsupport::gzip(kStanza);
  // Cutting 9 bytes removes the 8-byte gzip trailer and one byte of data. The huge stanza has no
  // line end, so the bound must hold within a single line.
  const struct {
    const char* name;
    IndexCoding coding;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"a cut gzip stream", IndexCoding::Gzip, gzipped.substr(0, gzipped.size() - 9),
       "gzip: unexpected end of stream"},
      {"no gzip", IndexCoding::Gzip, "Package: hello\n", "gzip: incorrect header check"},
      {"no xz", IndexCoding::Xz, "Package: hello\n", "xz: not in xz format"},
      {"a stanza over the bound", IndexCoding::None,
       "Description: " + std::string(limits::kStanzaBytes, 'x'), "has a stanza larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    readInPieces(c.coding, c.bytes, 4096, error);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace debpublish
