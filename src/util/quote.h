#pragma once

#include <string>
#include <string_view>

// Texts from outside (names, answers, settings) as a message shows them: quoted, and clipped to
// one log line.
namespace debpublish {

// Go-style %q: the text in double quotes; a backslash before each " and \; \a \b \f \n \r \t \v
// for those bytes; \xNN (lower-case hex) for the other bytes below 0x20, for 0x7f and for each
// byte that starts no valid UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF); every other character that isPrintable() refuses as \uNNNN, or \UNNNNNNNN
// above U+FFFF (lower-case hex: U+0085 gives \u0085, U+200B \u200b, U+E0001 \U000e0001); every
// printable character as it is.
std::string quote(std::string_view text);

// True when the text is valid UTF-8 and every character of it isPrintable(): quote() then
// escapes nothing but " and \.
bool isPlainText(std::string_view text);

// Whether quote() writes the character as it is: true for the Unicode general categories L
// (letters), M (marks), N (numbers), P (punctuation) and S (symbols), and for U+0020 SPACE, as
// Go's strconv.IsPrint decides; false for controls, format characters (U+00AD, U+200B, U+FEFF,
// ...), the other separators (U+00A0, U+2028, ...), private use, surrogates, unassigned code
// points and anything above U+10FFFF. Its table, in printable.cpp, is made by
// scripts/make-printable-table.
bool isPrintable(char32_t code);

// The text cut to at most limits::kMessageText bytes at a UTF-8 character boundary (never inside
// a valid sequence).
std::string_view clippedToMessageLength(std::string_view text);

// clippedToMessageLength(text), written by quote() only when it is not isPlainText(); otherwise as
// it is.
std::string shownPlainOrQuoted(std::string_view text);

// quote(clippedToMessageLength(text)): a text from outside, always in quotes, one log line at most.
std::string shownQuoted(std::string_view text);

}  // namespace debpublish
