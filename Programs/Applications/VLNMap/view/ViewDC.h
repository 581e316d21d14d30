// The device contexts the map views draw into come from the drawing layer: a 24-bit image
// (screens, the map copy, tests) and a cairo context (printer pages; a PDF file surface in
// tests). A view copies its map pictures into any target that takes pixel copies.
#pragma once

#include "Programs/Applications/VLNMap/canvas/Canvas.h"
#include "platform/gdi/cairo_dc.h"
#include "platform/gdi/image_dc.h"

namespace vlnmap {

using gdi::CairoDC;
using gdi::ImageDC;

// A 320 x 240 map picture as a source of pixel copies (it stays owned by the caller).
inline gdi::ImageView24 PictureView(const MapPicture& picture) {
    return {picture.Bits().data(), MapPicture::kWidth, MapPicture::kHeight, MapPicture::kStride,
            true};
}

}  // namespace vlnmap
