// Bitmap helpers of the bookmark and GPS modules: loading icon and picture files into 24-bit
// pictures, key-colour masks, composing and blending small images and texts, and writing
// ".bmp" files.
//
// Pictures are gdi::Image24 (rows top-down). Magenta, RGB(255, 0, 255), is the key colour that
// marks transparent pixels. A blend weight runs from 0 to 16, 16 meaning the foreground whole;
// weights outside are taken as the nearest end. Every copy is clipped to both pictures (and to
// the device context), every index checked against what is there. The loaders are those of
// the map icon layer (MapLayerIcon/IconImage.h) and of the window module's icon files; only
// what they lack is here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Programs/Applications/MapLayerIcon/IconImage.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/image_dc.h"
#include "platform/gdi/picture.h"

namespace vlnbookmark {

using Dib = gdi::Image24;

inline constexpr gdi::ColorRef kKeyColour = maplayericon::kKeyColour;
// The scratch areas of blending and fading: icons blend within 64 x 64, texts fade within
// 256 x 16.
inline constexpr int32_t kBlendSide = 64;
inline constexpr int32_t kFadeWidth = 256;
inline constexpr int32_t kFadeHeight = 16;

// A copy of base with every overlay pixel that is not the key colour set at (x + column,
// y + row), clipped to base. 0; -1 for an empty base.
int ComposeKeyedBitmap(const Dib& base, const Dib& overlay, int32_t x, int32_t y, Dib* out);

// Draws text onto the picture at (x, y) (top left of the line) in "ＭＳ ゴシック" of height 10,
// transparently, in the colour. 0; -1 for an empty picture or no font.
int DrawBitmapText(Dib* bitmap, std::u16string_view text, int32_t x, int32_t y,
                   gdi::ColorRef colour = 0);

// Sets every pixel of bitmap to the key colour where the mask's pixel has a non-zero first
// (blue) byte; only where both pictures have pixels.
void SetKeyColourFromMask(Dib* bitmap, const Dib& mask);

// Mixes every icon pixel that is not pure white into the device pixels under (x, y), channel by
// channel as background * (16 - weight) / 16 + icon * weight / 16, within 32 x 32 pixels. 0; -1
// for a null device context or an empty icon.
int BlendIcon32(gdi::ImageDC* dc, int32_t x, int32_t y, const Dib& icon, int32_t weight);

// The mask with an AND copy and then the image with an OR copy at (x, y), unscaled. 0.
int DrawImageWithMask(gdi::DeviceContext* dc, int32_t x, int32_t y, const Dib& image,
                      const Dib& mask);

// Draws text in the device context's font and text colour in rect (DrawText's single-line
// format; with kDtCenter the measured text is centred in rect), then fades the text's
// rectangle towards white as (16 - weight) * 255 / 16 + weight * value / 16 for every byte,
// within 256 x 16 pixels. 0; -1 for a null device context or no font.
int DrawFadedText(gdi::ImageDC* dc, std::u16string_view text, const gdi::Rect& rect,
                  uint32_t format, int32_t weight);

// Writes the picture as a 24-bit ".bmp" file (bits at offset 54), replacing the file whole.
// 0 or -1.
int WriteBmpFile(const std::string& path, const Dib& dib);

// A new 24-bit picture of the source's size holding a copy. 0; -1 for an empty source.
int CopyBitmapToDib24(const Dib& bitmap, Dib* out);

// A new picture painted from packed rows of 1, 2, 4 or 8 bits per pixel (bottom-up, each row
// padded to 4 bytes) through the colour table (blue, green, red, reserved per colour). An index
// past the table paints black; bit counts above 8 give a black picture. 0; -1 for a size out
// of range or bits shorter than the rows.
int PalettedBitsToDib(int32_t width, int32_t height, int32_t bitCount, std::string_view bits,
                      std::string_view colourTable, Dib* out);

// 0 when path can be read whole and is a valid icon file, else -1.
int CheckIconFile(const std::string& path);

// Of the icon file image in data, the image nearest to width x height: its colour image
// (PalettedBitsToDib) and its AND mask as a picture, black where the bit is 0 and white
// where it is 1. 0; -1 for data that is no valid icon file or whose image does not fit.
int SplitIconImage(std::string_view data, int32_t width, int32_t height, Dib* image, Dib* mask);

// Reads the icon file, SplitIconImage, then SetKeyColourFromMask on the image. 0 or -1.
int LoadIconFileKeyed(const std::string& path, int32_t width, int32_t height, Dib* out);

// The icon file's image nearest to width x height drawn on black with its transparent pixels
// in the key colour (the window module's icon decoder, 1 to 32 bits). 0 or -1.
int LoadIconFileDib(const std::string& path, int32_t width, int32_t height, Dib* out);

// A PNG, BMP, GIF or JPEG file. 0 or -1.
int LoadPictureFileDib(const std::string& path, Dib* out);

// The picture of a module resource named "res://app/<Module>/<resource>". 0; -3 for a text
// not of that form or a module whose resources are not loaded (or a missing resource); -1
// when the resource is no picture.
int LoadPictureFromResUrl(std::string_view url, Dib* out);
// A bitmap resource of a module, named as LoadPictureFromResUrl names it: 0, or -1 when it is
// missing or no picture.
int LoadBitmapResourceDib(std::string_view url, Dib* out);

}  // namespace vlnbookmark
