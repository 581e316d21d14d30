// The EUC-JP percent-encoding of form values, shared by the modules that post forms.
#pragma once

#include <string>
#include <string_view>

namespace vlnconnect {

// Percent-encodes CP932 bytes as EUC-JP, every byte as "%XX" (upper-case hexadecimal):
// a double-byte character becomes its JIS X 0208 code with the high bit set on both bytes
// (0x80 0x80 when it has none), a half-width katakana byte is preceded by 0x8E, a lead byte
// at the very end is dropped and every other byte stands for itself.
std::string PercentEncodeEucJp(std::string_view cp932);

// Appends one byte as "%XX" (upper-case hexadecimal).
void AppendPercentByte(std::string* out, unsigned char c);

}  // namespace vlnconnect
