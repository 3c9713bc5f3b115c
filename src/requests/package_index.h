#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace debpublish {

// One package as the public tree should list it: its control fields and the uploaded file's
// size and SHA-256.
struct PublicPackage {
  std::string name;
  std::string version;  // with its epoch, "1:1.0-1", when it has one
  std::string architecture;
  std::string sha256;  // lower-case hex
  std::uint64_t size = 0;
};

// "hello 1.0-1 amd64": the package as messages show it.
std::string shownPackage(const PublicPackage& package);

// A package's stanza of a Packages index, the fields the check reads.
struct IndexedPackage {
  std::string filename;  // Filename: the pool path, relative to the tree's base
  std::string sha256;    // SHA256
  std::uint64_t size = 0;
  bool has_size = false;  // Size was present and a number
};

// Whether a stanza (deb822 text, as apt's tag-file reader parses it) describes `package`: the
// same Package and Architecture, and a Version that apt's version comparison holds equal. Gives
// the stanza's fields when it does.
std::optional<IndexedPackage> matchStanza(std::string_view stanza, const PublicPackage& package);

// How a Packages index is compressed: by its name's extension.
enum class IndexCoding { None, Gzip, Xz };

// Reads a Packages index as it comes, never holding it whole: counts and hashes (SHA-256) its
// bytes as they came, decodes them (gzip with zlib, xz with liblzma) and parses its stanzas one at
// a time, each at most limits::kStanzaBytes, keeping the fields of each stanza that describes
// one of `wanted`.
class PackagesReader {
 public:
  // Fails with "cannot compute a SHA-256" or when the decoder cannot be set up.
  static Result<PackagesReader> make(IndexCoding coding, std::vector<PublicPackage> wanted);
  ~PackagesReader();
  PackagesReader(const PackagesReader&) = delete;
  PackagesReader& operator=(const PackagesReader&) = delete;
  PackagesReader(PackagesReader&&) noexcept;
  PackagesReader& operator=(PackagesReader&&) noexcept;

  // The next bytes as they came. Fails with a cause: "gzip: CAUSE", "xz: CAUSE", or "has a
  // stanza larger than 1 MiB".
  Error add(std::string_view piece);
  // The end of the index: fails with "gzip: unexpected end of stream" ("xz: ...") when the
  // compressed stream is cut short.
  Error finish();

  std::uint64_t size() const;  // the bytes as they came
  std::string sha256();        // of the bytes as they came; after finish()
  // For each of `wanted`, in order, its stanza's fields when the index lists it.
  const std::vector<std::optional<IndexedPackage>>& found() const;

 private:
  struct State;
  explicit PackagesReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace debpublish
