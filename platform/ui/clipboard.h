// The desktop clipboard.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ui {

// Puts an image on the clipboard in place of what it held: width x height pixels of three
// bytes each (red, green, blue), rows stride bytes apart. False when there is no display (a
// headless run), the size is not positive or the image cannot be made.
bool PutRgbImageOnClipboard(const uint8_t* rgb, int width, int height, size_t stride);

}  // namespace ui
