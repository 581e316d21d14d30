// Picture operations of the map icon layers (search results, bookmarks, GPS positions) and of
// printing: key-colour masks, transparent and scaled icon drawing, and the loaders of icon
// pictures from module resources, icon files and picture files.
//
// Pictures are 24-bit images (gdi::Image24). Magenta, RGB(255, 0, 255), is the key colour: it
// marks the transparent pixels while the images of an icon are prepared. A mask is a picture of
// the same size, white (all bytes 255) where the image is transparent and black elsewhere; the
// image that goes with it has its transparent pixels cleared to black, so that an AND copy of
// the mask followed by an OR copy of the image draws the icon over what is there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNWindow/dib/Dib.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/picture.h"

namespace maplayericon {

using Dib = gdi::Image24;

inline constexpr gdi::ColorRef kKeyColour = gdi::Rgb(255, 0, 255);
inline constexpr gdi::ColorRef kMaskSet = gdi::Rgb(255, 255, 255);

// The largest module resource read as an icon.
inline constexpr size_t kMaxResourceBytes = 4u << 20;

// Every pixel that is exactly the key colour becomes black.
void ClearKeyColour(Dib* dib);
// A new picture of dib's size: white where dib has the key colour, black elsewhere. False for an
// empty picture.
bool CreateKeyColourMask(const Dib& dib, Dib* mask);

// An AND copy of the mask at (x, y), then an OR copy of the image, both at the image's size.
void DrawIconTransparent(gdi::DeviceContext* dc, int32_t x, int32_t y, const Dib& image,
                         const Dib& mask);
// The icon stretched to width x height at (x, y): the viewport origin is added to find device
// pixels and the target is clipped to device pixels 0 to 0x7FFFF on each axis (and to the
// device context's own size and clip rectangle, outside which nothing shows). Target pixel
// (c, r) takes source pixel (c * source width / width, r * source height / height); pixels
// whose mask is set are left out, the others are drawn as horizontal runs of one colour with a
// one-pixel solid pen. The device context's pen and pen position are restored afterwards.
void DrawIconScaled(gdi::DeviceContext* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                    const Dib& image, const Dib& mask);

// A new picture of the source's size holding a copy of it. False for an empty source.
bool CopyToDIBSection(const gdi::ImageView24& bitmap, Dib* out);
// The window module's picture form as a picture here.
bool FromWindowDib(const vlnwindow::Dib& dib, Dib* out);

// The bytes of a module resource named by "res://app/<Module>/<resource>" (module and
// resource names compared without case; a resource name may have folders, but no empty, "."
// or ".." part). The module must have its resources registered in this process. 0 and the
// bytes; -3 for a text not of this form, a module without registered resources or a missing
// resource; -4 when the resource cannot be read or is larger than kMaxResourceBytes.
int FindResourceURL(std::string_view text, std::string* bytes);

// The image of an icon file held as a module resource that suits width x height best (the
// icon-image selection of the window module), drawn pixel by pixel through its colour table
// into a new picture (1, 2, 4 and 8 bits per pixel; images of more bits stay black), with the
// pixels of its transparency mask set to the key colour. The picture has the chosen image's
// size. 0; FindResourceURL's -3 or -4; -1 when the bytes are no valid icon file.
int LoadResourceIcon(std::string_view url, int32_t width, int32_t height, Dib* out);
// The decoding step of LoadResourceIcon on icon file bytes: 0, or -1.
int DecodeResourceIcon(std::string_view data, int32_t width, int32_t height, Dib* out);

// A PNG, BMP, GIF or JPEG file (gdi::LoadPictureFile): 0, or -1 when it cannot be loaded.
int LoadPictureFile(const std::string& path, Dib* out);

}  // namespace maplayericon
