#include "requests/media_type.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "util/ascii.h"
#include "util/limits.h"

namespace debpublish {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kOctetStream = "application/octet-stream";

// Where a signature may stand in the bytes and what must follow it.
enum class Anchor {
  kFirstByte,   // at the very first byte
  kWhiteSpace,  // after any white-space bytes
  kTag,  // after any white-space bytes, letters in either case, then a space or ">" must follow
};

// One row of a signature table: the bytes match when each byte, ANDed with its mask byte,
// equals the pattern byte. An empty mask compares every byte whole.
struct Signature {
  std::string_view pattern;
  std::string_view mask;
  Anchor anchor;
  std::string_view media_type;
};

constexpr auto kRiffMask = "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv;
constexpr auto kWebpMask = "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF"sv;
constexpr auto kUtf16MarkMask = "\xFF\xFF\0\0"sv;
// An Embedded OpenType font: any 34 bytes, then "LP".
constexpr auto kEotPattern =
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0LP"sv;
constexpr auto kEotMask =
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xFF\xFF"sv;
static_assert(kEotPattern.size() == 36 && kEotMask.size() == 36);

// Markup, documents, byte-order marks, images, and the audio and video types that a table gives.
constexpr Signature kLeadingSignatures[] = {
    {"<!DOCTYPE HTML", {}, Anchor::kTag, kHtml},
    {"<HTML", {}, Anchor::kTag, kHtml},
    {"<HEAD", {}, Anchor::kTag, kHtml},
    {"<SCRIPT", {}, Anchor::kTag, kHtml},
    {"<IFRAME", {}, Anchor::kTag, kHtml},
    {"<H1", {}, Anchor::kTag, kHtml},
    {"<DIV", {}, Anchor::kTag, kHtml},
    {"<FONT", {}, Anchor::kTag, kHtml},
    {"<TABLE", {}, Anchor::kTag, kHtml},
    {"<A", {}, Anchor::kTag, kHtml},
    {"<STYLE", {}, Anchor::kTag, kHtml},
    {"<TITLE", {}, Anchor::kTag, kHtml},
    {"<B", {}, Anchor::kTag, kHtml},
    {"<BODY", {}, Anchor::kTag, kHtml},
    {"<BR", {}, Anchor::kTag, kHtml},
    {"<P", {}, Anchor::kTag, kHtml},
    {"<!--", {}, Anchor::kTag, kHtml},
    {"<?xml", {}, Anchor::kWhiteSpace, "text/xml; charset=utf-8"},
    {"%PDF-", {}, Anchor::kFirstByte, "application/pdf"},
    {"%!PS-Adobe-", {}, Anchor::kFirstByte, "application/postscript"},
    {"\xFE\xFF\0\0"sv, kUtf16MarkMask, Anchor::kFirstByte, "text/plain; charset=utf-16be"},
    {"\xFF\xFE\0\0"sv, kUtf16MarkMask, Anchor::kFirstByte, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF\0"sv, "\xFF\xFF\xFF\0"sv, Anchor::kFirstByte, kPlainText},
    {"\0\0\x01\0"sv, {}, Anchor::kFirstByte, "image/x-icon"},
    {"\0\0\x02\0"sv, {}, Anchor::kFirstByte, "image/x-icon"},
    {"BM", {}, Anchor::kFirstByte, "image/bmp"},
    {"GIF87a", {}, Anchor::kFirstByte, "image/gif"},
    {"GIF89a", {}, Anchor::kFirstByte, "image/gif"},
    {"RIFF\0\0\0\0WEBPVP"sv, kWebpMask, Anchor::kFirstByte, "image/webp"},
    {"\x89PNG\r\n\x1A\n", {}, Anchor::kFirstByte, "image/png"},
    {"\xFF\xD8\xFF", {}, Anchor::kFirstByte, "image/jpeg"},
    {"FORM\0\0\0\0AIFF"sv, kRiffMask, Anchor::kFirstByte, "audio/aiff"},
    {"ID3", {}, Anchor::kFirstByte, "audio/mpeg"},
    {"OggS\0"sv, {}, Anchor::kFirstByte, "application/ogg"},
    {"MThd\0\0\0\x06"sv, {}, Anchor::kFirstByte, "audio/midi"},
    {"RIFF\0\0\0\0AVI "sv, kRiffMask, Anchor::kFirstByte, "video/avi"},
    {"RIFF\0\0\0\0WAVE"sv, kRiffMask, Anchor::kFirstByte, "audio/wave"},
};

// Fonts and archives, tried after the audio and video types found by parsing.
constexpr Signature kTrailingSignatures[] = {
    {kEotPattern, kEotMask, Anchor::kFirstByte, "application/vnd.ms-fontobject"},
    {"\0\x01\0\0"sv, {}, Anchor::kFirstByte, "font/ttf"},
    {"OTTO", {}, Anchor::kFirstByte, "font/otf"},
    {"ttcf", {}, Anchor::kFirstByte, "font/collection"},
    {"wOFF", {}, Anchor::kFirstByte, "font/woff"},
    {"wOF2", {}, Anchor::kFirstByte, "font/woff2"},
    {"\x1F\x8B\x08", {}, Anchor::kFirstByte, "application/x-gzip"},
    {"PK\x03\x04", {}, Anchor::kFirstByte, "application/zip"},
    {"Rar!\x1A\x07\0"sv, {}, Anchor::kFirstByte, "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\0"sv, {}, Anchor::kFirstByte, "application/x-rar-compressed"},
};

bool isWhiteSpace(unsigned char byte) {
  return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}

bool isBinaryDataByte(unsigned char byte) {
  return byte <= 0x08 || byte == 0x0B || (byte >= 0x0E && byte <= 0x1A) ||
         (byte >= 0x1C && byte <= 0x1F);
}

unsigned char maskAt(const Signature& signature, std::size_t at) {
  if (!signature.mask.empty()) return byteAt(signature.mask, at);
  const unsigned char pattern_byte = byteAt(signature.pattern, at);
  const bool folds_case =
      signature.anchor == Anchor::kTag && pattern_byte >= 'A' && pattern_byte <= 'Z';
  return folds_case ? 0xDF : 0xFF;
}

// Where the pattern of `signature` is looked for: at the first byte, or after any white space.
std::size_t patternStart(const Signature& signature, std::string_view bytes) {
  std::size_t at = 0;
  if (signature.anchor != Anchor::kFirstByte) {
    while (at < bytes.size() && isWhiteSpace(byteAt(bytes, at))) ++at;
  }
  return at;
}

// Whether the bytes from `at` on begin with the pattern of `signature`, each byte under its mask.
bool holdsPattern(const Signature& signature, std::string_view bytes, std::size_t at) {
  if (bytes.size() - at < signature.pattern.size()) return false;
  for (std::size_t i = 0; i < signature.pattern.size(); ++i) {
    if ((byteAt(bytes, at + i) & maskAt(signature, i)) != byteAt(signature.pattern, i)) {
      return false;
    }
  }
  return true;
}

// Whether the byte at `at`, after a tag's name, ends the name: a space or ">".
bool endsTag(std::string_view bytes, std::size_t at) {
  return at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '>');
}

bool matches(const Signature& signature, std::string_view bytes) {
  const std::size_t at = patternStart(signature, bytes);
  if (!holdsPattern(signature, bytes, at)) return false;
  return signature.anchor != Anchor::kTag || endsTag(bytes, at + signature.pattern.size());
}

std::string_view firstMatch(std::span<const Signature> signatures, std::string_view bytes) {
  for (const Signature& signature : signatures) {
    if (matches(signature, bytes)) return signature.media_type;
  }
  return {};
}

// An ISO base media file whose "ftyp" box names the brand "mp4" as its major or a compatible brand.
bool isMp4(std::string_view bytes) {
  if (bytes.size() < 12) return false;
  std::uint32_t box_size = 0;
  for (std::size_t at = 0; at < 4; ++at) box_size = box_size << 8 | byteAt(bytes, at);
  if (bytes.size() < box_size || box_size % 4 != 0) return false;
  if (bytes.substr(4, 4) != "ftyp") return false;
  if (bytes.substr(8, 3) == "mp4") return true;
  for (std::size_t at = 16; at < box_size; at += 4) {
    if (bytes.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// The length of the EBML variable-size integer whose first byte is `first`.
std::size_t vintSize(unsigned char first) {
  std::size_t size = 1;
  for (unsigned mask = 0x80; size < 8 && (first & mask) == 0; mask >>= 1) ++size;
  return size;
}

// An EBML header whose DocType, within its first 38 bytes, is "webm" after any 0x00 padding.
bool isWebm(std::string_view bytes) {
  if (bytes.substr(0, 4) != "\x1A\x45\xDF\xA3") return false;
  for (std::size_t at = 4; at < bytes.size() && at < 38; ++at) {
    if (bytes.substr(at, 2) != "\x42\x82") continue;
    at += 2;
    if (at >= bytes.size()) return false;
    at += vintSize(byteAt(bytes, at));
    if (at >= bytes.size() - 4) return false;
    const std::size_t text = bytes.find_first_not_of('\0', at);
    if (text != std::string_view::npos && bytes.substr(text, 4) == "webm") return true;
  }
  return false;
}

bool hasBinaryDataByte(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (isBinaryDataByte(byteAt(bytes, at))) return true;
  }
  return false;
}

}  // namespace

std::string_view sniffMediaType(std::string_view first_bytes) {
  first_bytes = first_bytes.substr(0, limits::kSniffBytes);
  if (auto type = firstMatch(kLeadingSignatures, first_bytes); !type.empty()) return type;
  if (isMp4(first_bytes)) return "video/mp4";
  if (isWebm(first_bytes)) return "video/webm";
  if (auto type = firstMatch(kTrailingSignatures, first_bytes); !type.empty()) return type;
  return hasBinaryDataByte(first_bytes) ? kOctetStream : kPlainText;
}

}  // namespace debpublish
