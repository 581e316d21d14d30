// The QR code encoder: byte mode, versions 1 to 6, a given error-correction level and mask,
// working on texts of '0' and '1' as the symbol's bits. The print module prints the map's link
// with it, and the QR code module shows it.
#pragma once

#include <string>
#include <string_view>

namespace qrencode {

// Encodes text at level 'L', 'M', 'Q' or 'H' with the mask given as three characters ("000"
// to "111"). On success *side is 4 x version + 17 and *matrix holds side x side characters
// '0' (light) and '1' (dark), row by row. False, with no matrix, when the text does not fit a
// version of at most 6 at the level, or the level or mask is not one of the above.
bool EncodeQRMatrix(std::string_view text, char level, std::string_view mask, int* side,
                    std::string* matrix);

}  // namespace qrencode
