/*
 * Feeds raw bytes to the bitmap and icon decoders and aborts when a result breaks a rule, while
 * refused input simply answers 0.
 */
#include "Programs/Applications/VLNWindow/fuzz/FuzzEntries.h"

#include <cstdlib>
#include <string_view>

#include "Programs/Applications/VLNWindow/filters/ButtonImages.h"
#include "Programs/Applications/VLNWindow/dib/Dib.h"

namespace vlnwindow::fuzz {

int Bmp(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Dib dib;
    if (!DecodeBmp(bytes, &dib)) return 0;
    if (dib.IsNull() || dib.Width() > kMaxPictureSide || dib.Height() > kMaxPictureSide) std::abort();
    // What we read, written and read again, is the same picture.
    Dib again;
    // The encoder writes 24-bit pixels, so a bitmap read from another depth must also keep its
    // pixels through the round trip.
    if (!DecodeBmp(EncodeBmp24(dib), &again) || again.Pixels() != dib.Pixels()) std::abort();
    return 0;
}

int Icon(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool valid = IsValidIconFile(bytes);
    const int chosen = SelectIconImage(bytes, 24, 24);
    // A chosen index of 0 or more means an image was picked, which a file judged invalid must not
    // yield.
    if (!valid && chosen >= 0) std::abort();
    Dib dib;
    if (DecodeIconToDIB(bytes, 24, 24, &dib) != 0) return 0;
    if (!valid || dib.IsNull() || dib.Width() > kMaxPictureSide || dib.Height() > kMaxPictureSide) std::abort();
    return 0;
}

}  // namespace vlnwindow::fuzz
