// Version numbers of program groups and packages: "a.b.c.d" read as one packed unsigned
// 32-bit number a * 2^24 + b * 2^16 + c * 2^8 + d (carried and wrapped as the packing does, so
// 1.0.0.256 equals 1.0.1.0 and 256.0.0.0 is 0). A text that does not give four numbers reads
// as 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace vlnupdate {

class CFuncVersion {
public:
    static uint32_t Parse(std::string_view text);
    static uint32_t Parse(std::u16string_view text);
    // <0, 0 or >0 as a is lower than, equal to or higher than b.
    static int Compare(std::u16string_view a, std::u16string_view b);
};

}  // namespace vlnupdate
