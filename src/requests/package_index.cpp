/*
 * Checks a Packages index for wanted packages as its bytes stream through. add() counts and hashes
 * each raw piece, then decodes it if need be and hands the text to State::text, which cuts it at
 * blank lines and has each stanza compared by matchStanza. Matches go into `found`, whose slots
 * stand in step with `wanted`. finish() has to follow the last add(), since it ends the xz
 * decoding, notices a gzip stream cut short and matches a last stanza that no blank line closed.
 */
#include "requests/package_index.h"

#include <apt-pkg/tagfile.h>
#include <lzma.h>
#include <zlib.h>

#include <array>
#include <utility>

#include "package/debian_version.h"
#include "util/limits.h"
#include "util/sha256.h"
#include "util/units.h"

namespace debpublish {
namespace {

constexpr std::size_t kDecodeBytes = std::size_t{64} << 10;

// Frees zlib's inner state before the struct that points to it; deleting the struct alone would
// leak that state.
struct InflateEnd {
  void operator()(z_stream* stream) const {
    inflateEnd(stream);
    delete stream;
  }
};
struct LzmaEnd {
  void operator()(lzma_stream* stream) const {
    lzma_end(stream);
    delete stream;
  }
};

std::string lzmaCause(lzma_ret ret) {
  switch (ret) {
    case LZMA_FORMAT_ERROR:
      return "xz: not in xz format";
    case LZMA_DATA_ERROR:
      return "xz: corrupt data";
    case LZMA_MEM_ERROR:
      return "xz: out of memory";
    case LZMA_BUF_ERROR:
      return "xz: unexpected end of stream";
    default:
      return "xz: error " + std::to_string(static_cast<int>(ret));
  }
}

}  // namespace

std::string shownPackage(const PublicPackage& package) {
  return package.name + " " + package.version + " " + package.architecture;
}

std::optional<IndexedPackage> matchStanza(std::string_view stanza, const PublicPackage& package) {
  // The reader takes a stanza that ends with its blank line.
  std::string text(stanza);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Callers pass stanzas with differing line ends, so these are stripped and one blank line is put
  // back: "Package: a\n" becomes "Package: a\n\n". Without it Scan would find no complete section.
  text += "\n\n";
  // The section points into `text`, which must stay alive and unchanged until the last FindS.
  pkgTagSection section;
  if (!section.Scan(text.data(), text.size())) return std::nullopt;
  if (section.FindS("Package") != package.name ||
      section.FindS("Architecture") != package.architecture ||
      compareDebianVersions(section.FindS("Version"), package.version) != 0) {
    return std::nullopt;
  }
  IndexedPackage found;
  found.filename = section.FindS("Filename");
  found.sha256 = section.FindS("SHA256");
  const std::string size = section.FindS("Size");
  // At most 19 digits pass, and the largest such number, 9999999999999999999, is below 2^64, so
  // stoull cannot throw. A longer, empty or non-numeric Size counts as absent.
  found.has_size = !size.empty() && size.find_first_not_of("0123456789") == std::string::npos &&
                   size.size() < 20;
  found.size = found.has_size ? std::stoull(size) : 0;
  return found;
}

struct PackagesReader::State {
  IndexCoding coding = IndexCoding::None;
  std::vector<PublicPackage> wanted;
  std::vector<std::optional<IndexedPackage>> found;
  std::optional<Sha256> hash;
  std::uint64_t size = 0;
  // The stream lives on the heap because zlib's inner state points back to it, so its address must
  // not change when the reader is moved.
  std::unique_ptr<z_stream, InflateEnd> gzip;
  std::unique_ptr<lzma_stream, LzmaEnd> xz;
  bool stream_ended = false;  // the compressed stream reached its end
  std::string pending;        // the decoded text of the stanza being read

  // Takes decoded text: each stanza that it completes is matched.
  Error text(std::string_view decoded) {
    // What was there before has no blank line in it; one may end in the first new byte.
    std::size_t from = pending.empty() ? 0 : pending.size() - 1;
    pending += decoded;
    std::size_t start = 0;
    for (;;) {
      const std::size_t blank = pending.find("\n\n", from);
      if (blank == std::string::npos) break;
      // With "A: 1\n" pending and "\nB: 2" new, the search starts at 4 and finds the blank line
      // there. The stanza passed on is "A: 1\n", and the next one starts at 6.
      stanza(std::string_view(pending).substr(start, blank + 1 - start));
      start = blank + 2;
      from = start;
    }
    // Erased once after the loop, as `start` and the views passed to stanza() count on the text
    // staying in place.
    pending.erase(0, start);
    // What remains is one unfinished stanza. Without a bound, an index that has no blank line
    // would grow in memory to its full size.
    if (pending.size() > limits::kStanzaBytes) {
      return "has a stanza larger than " + byteSizeText(limits::kStanzaBytes);
    }
    return {};
  }

  void stanza(std::string_view text) {
    // Extra blank lines, or nothing left at finish(), give an empty stanza that apt need not
    // parse.
    if (text.find_first_not_of("\n\r \t") == std::string_view::npos) return;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      // The first stanza that matches wins and later duplicates are passed over. The loop goes on
      // after a match, so a package listed twice in `wanted` fills both slots.
      if (found[i]) continue;
      if (std::optional<IndexedPackage> match = matchStanza(text, wanted[i])) {
        found[i] = std::move(match);
      }
    }
  }

  Error inflate(std::string_view piece) {
    std::array<char, kDecodeBytes> out{};
    // zlib declares its input pointer without const, though inflate does not write through it.
    gzip->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    gzip->avail_in = static_cast<uInt>(piece.size());
    while (gzip->avail_in > 0 && !stream_ended) {
      gzip->next_out = reinterpret_cast<Bytef*>(out.data());
      gzip->avail_out = static_cast<uInt>(out.size());
      const int ret = ::inflate(gzip.get(), Z_NO_FLUSH);
      // Z_NEED_DICT fails here as well, since there is no dictionary to give; zlib may then leave
      // msg null.
      if (ret != Z_OK && ret != Z_STREAM_END) {
        return std::string("gzip: ") + (gzip->msg != nullptr ? gzip->msg : "invalid data");
      }
      if (Error error = text({out.data(), out.size() - gzip->avail_out}); !error.empty()) {
        return error;
      }
      stream_ended = ret == Z_STREAM_END;
    }
    return {};
  }

  // With `last` false this uses up the piece; with `last` true and no input it keeps asking the
  // decoder for held-back output, one buffer at a time, until the stream's end.
  Error unxz(std::string_view piece, bool last) {
    std::array<char, kDecodeBytes> out{};
    xz->next_in = reinterpret_cast<const uint8_t*>(piece.data());
    xz->avail_in = piece.size();
    while ((xz->avail_in > 0 || last) && !stream_ended) {
      xz->next_out = reinterpret_cast<uint8_t*>(out.data());
      xz->avail_out = out.size();
      const lzma_ret ret = lzma_code(xz.get(), last ? LZMA_FINISH : LZMA_RUN);
      if (ret != LZMA_OK && ret != LZMA_STREAM_END) return lzmaCause(ret);
      if (Error error = text({out.data(), out.size() - xz->avail_out}); !error.empty()) {
        return error;
      }
      stream_ended = ret == LZMA_STREAM_END;
      // No input is left and the output buffer was not filled, yet the stream has not ended, so it
      // was cut short. A full buffer could mean that more output waits, so that case goes round
      // again.
      if (last && ret == LZMA_OK && xz->avail_out != 0 && xz->avail_in == 0) {
        return lzmaCause(LZMA_BUF_ERROR);
      }
    }
    return {};
  }
};

Result<PackagesReader> PackagesReader::make(IndexCoding coding, std::vector<PublicPackage> wanted) {
  auto state = std::make_unique<State>();
  Result<Sha256> hash = Sha256::make();
  if (!hash.ok()) return Failure{hash.error()};
  state->hash.emplace(std::move(hash.value()));
  state->coding = coding;
  // Sized before the next line moves `wanted` away, after which its size could not be relied on.
  state->found.resize(wanted.size());
  state->wanted = std::move(wanted);
  if (coding == IndexCoding::Gzip) {
    state->gzip.reset(new z_stream{});
    // 15 + 32: a zlib or gzip header, told apart by its first bytes. After a failed set-up the
    // stream holds no state, which inflateEnd passes over.
    if (inflateInit2(state->gzip.get(), 15 + 32) != Z_OK) {
      return Failure{"gzip: cannot set up the decoder"};
    }
  } else if (coding == IndexCoding::Xz) {
    state->xz.reset(new lzma_stream(LZMA_STREAM_INIT));
    // UINT64_MAX means no memory limit. With no flags set, the decoder reports LZMA_STREAM_END at
    // the end of the first stream, without waiting for LZMA_FINISH.
    if (lzma_stream_decoder(state->xz.get(), UINT64_MAX, 0) != LZMA_OK) {
      return Failure{"xz: cannot set up the decoder"};
    }
  }
  return PackagesReader(std::move(state));
}

PackagesReader::PackagesReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here and not in the header because destroying the unique_ptr needs State to be
// complete. A reader that was moved from has a null state_ and may only be destroyed or assigned
// to.
PackagesReader::~PackagesReader() = default;
PackagesReader::PackagesReader(PackagesReader&&) noexcept = default;
PackagesReader& PackagesReader::operator=(PackagesReader&&) noexcept = default;

Error PackagesReader::add(std::string_view piece) {
  State& state = *state_;
  // Counted and hashed before decoding, so both cover bytes that the decoder rejects or that
  // follow the stream's end.
  state.size += piece.size();
  state.hash->add(piece);
  switch (state.coding) {
    case IndexCoding::Gzip:
      return state.inflate(piece);
    case IndexCoding::Xz:
      return state.unxz(piece, false);
    case IndexCoding::None:
      break;
  }
  return state.text(piece);
}

Error PackagesReader::finish() {
  State& state = *state_;
  if (state.coding == IndexCoding::Xz) {
    if (Error error = state.unxz({}, true); !error.empty()) return error;
  }
  if (state.coding == IndexCoding::Gzip && !state.stream_ended) {
    return "gzip: unexpected end of stream";
  }
  state.stanza(state.pending);
  state.pending.clear();
  return {};
}

std::uint64_t PackagesReader::size() const { return state_->size; }
std::string PackagesReader::sha256() { return state_->hash->hex(); }
const std::vector<std::optional<IndexedPackage>>& PackagesReader::found() const {
  return state_->found;
}

}  // namespace debpublish
