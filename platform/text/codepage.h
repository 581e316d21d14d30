// Code-page conversions between the byte forms the system reads and writes and its wide
// (UTF-16) strings.
//
// Files, settings, network bodies and messages are CP932 bytes; strings across our COM
// interfaces are UTF-16; file-system paths are UTF-8. Every conversion of the system goes
// through the functions here.
//
// Character repertoire. CP932 is the reference: single bytes 0x00-0x7F are ASCII (0x5C is
// the backslash, 0x7E the tilde), 0xA1-0xDF half-width katakana, and the double-byte rows
// include the NEC special characters (row 13, e.g. 0x8740 "①"), the NEC-selected IBM
// extensions (0xED40-0xEEFC) and the IBM extensions (0xFA40-0xFC4B). EUC-JP and ISO-2022-JP
// carry the same characters through their JIS X 0208 codes (rows 1 to 94), so a text that
// one of them can carry decodes to the same UTF-16 as its CP932 form:
//  - decoding always gives the CP932 code points (0x8160 and EUC-JP 0xA1C1 give U+FF5E
//    FULLWIDTH TILDE, never U+301C);
//  - encoding also accepts the JIS-standard code points of the seven characters where the
//    two mappings differ (U+301C, U+2016, U+2212, U+00A2, U+00A3, U+00AC, U+2014);
//  - U+00A5 YEN SIGN and U+203E OVERLINE are unmappable: they are never turned into the
//    ASCII bytes 0x5C and 0x7E, which would change the meaning of paths and syntax;
//  - the IBM extensions are written as 0xFAxx-0xFCxx in CP932; EUC-JP and ISO-2022-JP
//    write their NEC-selected codes (rows 89 to 92) instead, and characters without one
//    are unmappable there, as are the user-defined characters (0xF040-0xF9FC, U+E000-U+E757)
//    and JIS X 0212 (EUC-JP 0x8F sequences).
//
// ISO-2022-JP output starts in ASCII, switches with ESC "$B" to JIS X 0208 and with
// ESC "(I" to JIS X 0201 katakana (for half-width katakana), and always ends with ESC "(B"
// when it left ASCII. Input to the encoder may not contain ESC, SO or SI (unmappable), so a
// text can never inject escape sequences. The decoder also accepts ESC "$@" (as JIS X 0208)
// and ESC "(J" (read as ASCII, as CP932 reads its single bytes), CR and LF in every mode,
// and a text that ends without the final shift back to ASCII.
//
// UTF-8 is converted by our own code; a byte-order mark is neither added nor removed.
//
// All functions are thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

enum class CodePage { Cp932, EucJp, Iso2022Jp, Utf8 };

// Strict conversions. They return false on invalid input bytes (Decode) or on a character
// that the code page cannot carry or a lone surrogate (Encode); on failure *out is cleared,
// on success it holds the whole converted text. `out` may be null to only check the input.
bool Decode(CodePage page, std::string_view bytes, std::u16string* out);
bool Encode(CodePage page, std::u16string_view text, std::string* out);

// Lenient conversions for display paths; they never fail. Decoding puts one U+FFFD in place
// of each invalid sequence, encoding puts one '?' in place of each character that cannot be
// carried (a surrogate pair counts as one character, a lone surrogate as one).
std::u16string DecodeLenient(CodePage page, std::string_view bytes);
std::string EncodeLenient(CodePage page, std::u16string_view text);

// UTF-8 <-> UTF-16. Invalid UTF-8 becomes U+FFFD (one for each maximal invalid subpart);
// a lone surrogate becomes U+FFFD (EF BF BD).
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// CP932 shorthands. They answer the lenient result; *ok (when given) is set to whether the
// conversion was exact, that is whether the strict form would have succeeded.
std::string ToCp932(std::u16string_view text, bool* ok = nullptr);
std::u16string FromCp932(std::string_view cp932, bool* ok = nullptr);

// Number of bytes of the CP932 form of `text` (the lenient form: each character that CP932
// cannot carry counts as the one byte of its '?').
size_t Cp932Length(std::u16string_view text);

// The longest prefix of `cp932` of at most `maxBytes` bytes that does not split a
// double-byte character. A lead byte (0x81-0x9F, 0xE0-0xFC) always takes the byte after it
// as its trail byte; a lead byte that is the last byte of the input has no trail byte and is
// never part of the result.
std::string TruncateCp932(std::string_view cp932, size_t maxBytes);

// Equality with ASCII letters compared without case; every other unit compares exactly.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace text
