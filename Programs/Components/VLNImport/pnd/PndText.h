// The text rules and code tables of the PND point and route lines, shared with the car
// navigation's point line.
//
// Every text here is CP932 bytes. The rules walk a text character by character: a lead byte
// (0x81-0x9F, 0xE0-0xFC) and the byte after it are one character, so a trail byte that equals
// the backslash (0x5C) or a comma is never taken for a character of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vlnimport::pnd {

// The length in bytes of the character that starts at text[i] (1 or 2; a lead byte at the very
// end counts as 1).
size_t CharLength(std::string_view text, size_t i);

// Removes every \ / : , * ? " < > |.
void RemoveFileNameChars(std::string* text);
// Removes every CR and LF.
void RemoveLineBreaks(std::string* text);
// LF becomes \n, CR \r, a comma \c and a backslash \\; the result is cut to at most limit bytes
// without splitting a double-byte character.
void EscapeText(std::string* text, size_t limit);
// The escapes of EscapeText decoded in one pass from the left, so that whatever EscapeText wrote
// comes back as it was ("\\n" is a backslash and an "n"). A backslash that starts no escape is
// kept as it stands.
void UnescapeText(std::string* text);
// The first at most limit bytes, never half a double-byte character.
std::string CutText(std::string_view text, size_t limit);

// A decimal field read as atoi reads it (spaces, a sign, the digits up to the first other
// character), range-checked: a value outside 32 bits reads as 0, as does a field of maxBytes
// bytes or more.
int32_t ReadDecimalField(std::string_view field, size_t maxBytes = SIZE_MAX);
// A number as decimal text, whatever the locale says.
std::string DecimalText(int64_t value);

// The category of a bookmark's genre code (by prefix, first row first; no match 7).
int GenreToCategory(std::string_view genreCode);
// The genre code of a category ("VLFF" for any value outside 0 to 7).
const char* CategoryToGenre(int category);

// Only the full-width katakana (0x8340 to 0x8396 but 0x837F) and the marks 0x815B and 0x815C of
// the text, in order.
std::string KeepKatakana(std::string_view text);
// The car navigation's reading of a bookmark (at most 80 bytes): the katakana between the first
// "<" and the next ">" of the comment's first line when it has them, else the katakana of the
// Yomi. 0 when the reading was taken from the comment or the Yomi, 1 when it is empty.
int ReadingForNavi(std::string_view comment, std::string_view yomi, std::string* out);

}  // namespace vlnimport::pnd
