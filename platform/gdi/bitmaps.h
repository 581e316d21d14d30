// Bitmaps that travel between modules as 32-bit handles (the logo pictures of the map's logo
// details, shown by the window module's dialog), entries of the process-wide handle table
// (handles.h). The table keeps its own copy of the pixels, so a handle stays readable whichever
// module made it, until it is deleted. Thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/handles.h"

namespace gdi {

// Pixels row by row from the top, (x, y) at y * width + x.
struct PixelBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<ColorRef> pixels;
};

// The largest side a bitmap may have.
inline constexpr int32_t kMaxBitmapSide = 4096;

// A new handle holding a copy of width x height pixels; 0 when the size is out of range or
// pixels is null.
VLN_GDI_HANDLES_API uint32_t CreateBitmapHandle(int32_t width, int32_t height,
                                                const ColorRef* pixels);
// Deletes a handle; unknown handles and 0 are ignored.
VLN_GDI_HANDLES_API void DeleteBitmapHandle(uint32_t handle);
// A copy of the pixels of a handle; false for 0, an unknown or a deleted handle.
VLN_GDI_HANDLES_API bool GetBitmapPixels(uint32_t handle, PixelBitmap* out);

}  // namespace gdi
