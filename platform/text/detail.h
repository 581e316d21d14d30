// Internal declarations shared by the conversion sources of this folder.
#pragma once

#include <string>
#include <string_view>

namespace text::detail {

// UTF-8 to UTF-16. Strict (lenient == false): stops at the first invalid sequence and returns
// false. Lenient: one U+FFFD per maximal invalid subpart; returns whether the input was valid.
bool DecodeUtf8(std::string_view in, std::u16string& out, bool lenient);

// UTF-16 to UTF-8. Strict: returns false at the first lone surrogate. Lenient: each lone
// surrogate becomes `replacement` (UTF-8 bytes); returns whether there was none.
bool EncodeUtf8(std::u16string_view in, std::string& out, bool lenient,
                std::string_view replacement);

}  // namespace text::detail
