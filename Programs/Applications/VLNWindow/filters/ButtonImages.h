// Icon files and the generated plug-in button images.
//
// The menu page shows one button per plug-in, each with six images (normal, pressed and hover
// in a large "nml" and a small "min" size) made from a base picture of the module, the
// plug-in's icon file recoloured by the filter list, and, in the large size, its display name.
// They are kept as "<size>_<plug-in ID>_<state>.bmp" in the skin folder and rebuilt only when
// older than the icon or the module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNWindow/dib/Dib.h"
#include "Programs/Applications/VLNWindow/dib/Geometry.h"

typedef struct _cairo cairo_t;

namespace vlnwindow {

// The module's bitmap resource copied into a new picture: 0, or -1 when it is missing.
int LoadBitmapResourceToDIB(int number, Dib* out);

// The whole file (at most 16 MiB): false when it cannot be opened, sized or read.
bool ReadWholeFile(const std::string& path, std::string* out);

// Checks an icon file: at least 24 bytes, reserved word 0, type 1, the directory inside the
// file, every entry's image (offset + size) inside the file; an image that starts with a
// 40-byte BITMAPINFOHEADER must have exactly the size of header, palette (4 bytes per colour,
// 2^bit count colours up to 8 bits, none above), colour rows and mask rows (each half the
// header's height, rows padded to 4 bytes); images with another header are skipped. Valid
// when at least one image passed and none failed.
bool IsValidIconFile(std::string_view data);
// Among the images with a 40-byte header, the directory index of the one whose area (width
// times half the header height) is closest to the wanted area; the first wins a tie. -1 when
// there is none. Only for data IsValidIconFile accepted.
int SelectIconImage(std::string_view data, int32_t wantedWidth, int32_t wantedHeight);
// The chosen image drawn on black with its transparent pixels (mask bits set) magenta: 0, or
// -1 when the file cannot be read, fails the checks or its image cannot be decoded. The
// picture has the chosen image's size, not the wanted one.
int LoadIconFileToDIB(const std::string& path, int32_t wantedWidth, int32_t wantedHeight, Dib* out);
// The same for icon file data in memory.
int DecodeIconToDIB(std::string_view data, int32_t wantedWidth, int32_t wantedHeight, Dib* out);

// A new picture of the base's size: the base with every non-magenta icon pixel copied to
// (x + column, y + row). A null picture when the base is null.
Dib OverlayBitmap(const Dib& base, const Dib& icon, int32_t x, int32_t y);

// Writes the picture as a 24-bit .bmp file, replacing the file whole: 0 or -1.
int SaveBitmapFile(const std::string& path, const Dib& dib);

// The label without its blanks when that fits the rectangle's width, else with a line break
// at every blank; drawn centred over the rectangle's width and vertically centred in it, in
// "MS UI Gothic" of cell height 10, in cr's current source colour, without clipping.
void DrawButtonLabel(cairo_t* cr, std::u16string_view label, const Rect& rect);
// The text DrawButtonLabel draws for a label and a rectangle width (lines separated by "\n").
std::u16string ButtonLabelText(cairo_t* cr, std::u16string_view label, int32_t width);

// Kinds of button image: large normal, pressed, hover, then small normal, pressed, hover.
enum ButtonImageKind { kNmlN = 0, kNmlP = 1, kNmlH = 2, kMinN = 3, kMinP = 4, kMinH = 5 };

// One image: 0, or -2 base picture missing, -3 icon not loadable, -4 overlay failed, -5 file
// not written.
int BuildButtonImage(int baseResource, const std::string& iconPath, std::u16string_view label,
                     int kind, const std::string& targetPath);

// The base picture resource of a kind for an ordinary or an important plug-in.
int ButtonBaseResource(int kind, bool important);
// "<size word>_<name>_<state letter>.bmp" of a kind.
std::string ButtonImageFileName(int kind, std::string_view pluginName);

// The six images of one plug-in, in the order nml N, nml H, nml P, min N, min H, min P, each
// rebuilt only when the icon's or the image's time cannot be read, the icon is newer than the
// image or the image is older than the module's own file (a read-only image is made writable
// first). Stops at the first failure and answers its code, else 0. A plug-in name that could
// leave the skin folder (a "/" in it, or empty) answers -5 and writes nothing.
int BuildPluginButtonImages(const std::string& iconPath, std::string_view pluginName,
                            std::u16string_view dispName, const std::string& skinFolder,
                            bool important);

}  // namespace vlnwindow
