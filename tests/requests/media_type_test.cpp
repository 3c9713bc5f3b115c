/*
 * Pins the media type that sniffMediaType gives for the first bytes of some content. Each test
 * hands a table of byte strings and expected types to one helper, which compares them row by row.
 * Where no signature fits, the result is plain text or, if certain control bytes occur,
 * application/octet-stream, so near misses end in one of these two.
 */
#include "requests/media_type.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace debpublish {
namespace {

using namespace std::string_view_literals;

// Bytes that hold a NUL need the sv suffix: "a\0b" without it would end at the NUL and be tested
// as the text "a".
struct SniffCase {
  std::string_view bytes;
  std::string_view media_type;
};

void expectSniffed(std::initializer_list<SniffCase> cases) {
  for (const SniffCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(sniffMediaType(c.bytes), c.media_type);
  }
}

// The archive magic has no type of its own: alone it is plain text, and the control bytes of the
// compressed member make the package octet-stream. The literal breaks after \xFD because the hex
// escape would otherwise take in the 7 that follows.
TEST(MediaType, DebianPackageIsOctetStream) {
  expectSniffed({
      {"!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n"
       "control.tar.xz  1700000000  0     0     100644  512       `\n\xFD"
       "7zXZ\0\0\x04\xE6\xD6\xB4\x46"sv,
       "application/octet-stream"},
      {"!<arch>\n", "text/plain; charset=utf-8"},
  });
}

TEST(MediaType, TextWithoutBinaryDataBytesIsPlainText) {
  expectSniffed({
      {"", "text/plain; charset=utf-8"},
      {"hello world\n", "text/plain; charset=utf-8"},
      {"\t\n\x0C\r ", "text/plain; charset=utf-8"},
      {"\x1B[1mbold\x1B[0m", "text/plain; charset=utf-8"},
      {"caf\xC3\xA9", "text/plain; charset=utf-8"},
      {"a\0b"sv, "application/octet-stream"},
      {"  \x01", "application/octet-stream"},
      {"text\x0B", "application/octet-stream"},
      {"text\x1F", "application/octet-stream"},
  });
}

// A tag counts only with a space or ">" after its name, so "<html" cut short stays plain text. The
// XML mark is strict about case but needs no such end: "\n<?xml" is enough.
TEST(MediaType, MarkupSkipsWhiteSpaceFoldsCaseAndNeedsTagEnd) {
  expectSniffed({
      {"<!DOCTYPE html>", "text/html; charset=utf-8"},
      {"<!doctype HTML ", "text/html; charset=utf-8"},
      {" \t\r\n\x0C<HtMl>", "text/html; charset=utf-8"},
      {"<head>", "text/html; charset=utf-8"},
      {"<script>", "text/html; charset=utf-8"},
      {"<iframe ", "text/html; charset=utf-8"},
      {"<h1>", "text/html; charset=utf-8"},
      {"<div>", "text/html; charset=utf-8"},
      {"<font>", "text/html; charset=utf-8"},
      {"<table>", "text/html; charset=utf-8"},
      {"<a href", "text/html; charset=utf-8"},
      {"<style>", "text/html; charset=utf-8"},
      {"<title>", "text/html; charset=utf-8"},
      {"<b>", "text/html; charset=utf-8"},
      {"<body>", "text/html; charset=utf-8"},
      {"<br>", "text/html; charset=utf-8"},
      {"<p>", "text/html; charset=utf-8"},
      {"<!-- note -->", "text/html; charset=utf-8"},
      {"<html", "text/plain; charset=utf-8"},
      {"<htmlx>", "text/plain; charset=utf-8"},
      {"<h2>", "text/plain; charset=utf-8"},
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"\n<?xml", "text/xml; charset=utf-8"},
      {"<?XML", "text/plain; charset=utf-8"},
  });
}

// White space is not skipped before %PDF. A UTF-16 mark has to win over the check for control
// bytes, as the text behind it holds NULs, and the two bytes of the mark alone are too few.
TEST(MediaType, DocumentsAndByteOrderMarks) {
  expectSniffed({
      {"%PDF-1.7\n", "application/pdf"},
      {" %PDF-1.7", "text/plain; charset=utf-8"},
      {"%!PS-Adobe-3.0\n", "application/postscript"},
      {"\xFE\xFF\0h"sv, "text/plain; charset=utf-16be"},
      {"\xFF\xFEh\0"sv, "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"\xFE\xFF", "text/plain; charset=utf-8"},
  });
}

TEST(MediaType, Images) {
  expectSniffed({
      {"\0\0\x01\0\x01\0"sv, "image/x-icon"},
      {"\0\0\x02\0\x01\0"sv, "image/x-icon"},
      {"BM6\0\0\0"sv, "image/bmp"},
      {"GIF87a\x01\0"sv, "image/gif"},
      {"GIF89a\x01\0"sv, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "sv, "image/webp"},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv, "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"sv, "image/jpeg"},
  });
}

// RIFF files share their first four bytes and are told apart by the name at offset 8, after a
// four-byte length; WXYZ is no known name and falls through to octet-stream.
TEST(MediaType, AudioAndVideo) {
  expectSniffed({
      {"FORM\0\0\0\x20"
       "AIFFCOMM"sv,
       "audio/aiff"},
      {"ID3\x03\0\0\0"sv, "audio/mpeg"},
      {"OggS\0\x02\0\0"sv, "application/ogg"},
      {"MThd\0\0\0\x06\0\x01"sv, "audio/midi"},
      {"RIFF\x24\0\0\0"
       "AVI LIST"sv,
       "video/avi"},
      {"RIFF\x24\0\0\0WAVEfmt "sv, "audio/wave"},
      {"RIFF\x24\0\0\0WXYZ"sv, "application/octet-stream"},
  });
}

// The leading 0x18 claims 24 bytes: length, "ftyp", major brand, minor version and two compatible
// brands of four bytes each. The second row has the major brand isom and matches through mp41 at
// offset 20.
TEST(MediaType, Mp4ByMajorOrCompatibleBrand) {
  expectSniffed({
      {"\0\0\0\x18"
       "ftypmp42\0\0\0\0isommp42"sv,
       "video/mp4"},
      {"\0\0\0\x18"
       "ftypisom\0\0\x02\0isommp41"sv,
       "video/mp4"},
      // The box claims more bytes than there are.
      {"\0\0\0\x18"
       "ftypisom\0\0\x02\0mp41"sv,
       "application/octet-stream"},
      {"\0\0\0\x18"
       "ftypqt  \0\0\x02\0qt  qt  "sv,
       "application/octet-stream"},
  });
}

// The headers differ only in the name and the byte before it, which holds the name's length under
// a set high bit: 0x84 for webm, 0x88 for matroska.
TEST(MediaType, WebmByEbmlDocType) {
  expectSniffed({
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01\x42\xF2\x81\x04\x42\xF3\x81\x08"
       "\x42\x82\x84webm\x42\x87\x81\x04"sv,
       "video/webm"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01\x42\xF2\x81\x04\x42\xF3\x81\x08"
       "\x42\x82\x88matroska\x42\x87\x81\x04"sv,
       "application/octet-stream"},
  });
}

// The first row is printable text with LP at offset 34, so signatures must win over the plain text
// fallback.
TEST(MediaType, FontsAndArchives) {
  expectSniffed({
      {"0123456789012345678901234567890123LP", "application/vnd.ms-fontobject"},
      {"\0\x01\0\0\0\x10"sv, "font/ttf"},
      {"OTTO\0\x10"sv, "font/otf"},
      {"ttcf\0\x02"sv, "font/collection"},
      {"wOFF\0\x01"sv, "font/woff"},
      {"wOF2\0\x01"sv, "font/woff2"},
      {"\x1F\x8B\x08\0"sv, "application/x-gzip"},
      {"PK\x03\x04\x14\0"sv, "application/zip"},
      {"Rar!\x1A\x07\0\xCF"sv, "application/x-rar-compressed"},
      {"Rar!\x1A\x07\x01\0"sv, "application/x-rar-compressed"},
  });
}

}  // namespace
}  // namespace debpublish
