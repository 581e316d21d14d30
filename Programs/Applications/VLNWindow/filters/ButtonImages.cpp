/*
 * Turns icon files and base bitmaps into plug-in button pictures on disk. BuildPluginButtonImages
 * compares file times for the six kinds and calls BuildButtonImage for stale ones, which recolours
 * the decoded icon through a CFilterList, overlays it on the base and, for large kinds, draws the
 * label on a cairo copy. Magenta carries transparency along that path: DecodeIconImage writes it
 * from the mask, the filters leave it alone and OverlayBitmap skips it. ReadEntry checks an icon
 * entry against the file, so DecodeIconImage indexes the data without further bounds checks and
 * must only get images that passed it.
 */
#include "Programs/Applications/VLNWindow/filters/ButtonImages.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <system_error>

#include "Programs/Applications/VLNWindow/filters/Filters.h"
#include "Programs/Applications/VLNWindow/util/Fonts.h"
#include "Programs/Applications/VLNWindow/util/Resources.h"
#include "platform/fs/fs.h"
#include "platform/proc/module_path.h"
#include "platform/text/codepage.h"

namespace vlnwindow {
namespace {

constexpr uint64_t kMaxIconFile = 16u << 20;

// Little-endian reads: bytes 34 12 (hex) give 0x1234. The casts to uint8_t stop a signed char from
// spreading its sign into the upper bits. Neither reader checks bounds, so the caller must know
// that the bytes exist.
uint16_t U16(std::string_view d, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8));
}
uint32_t U32(std::string_view d, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
}

// One image of the icon directory with a 40-byte header, already checked against the file.
struct IconImage {
    // Start of the 40-byte header within the file; palette, colour rows and mask rows follow it in
    // that order.
    uint32_t offset = 0;
    int32_t width = 0;
    int32_t height = 0;  // half the header's height
    uint16_t bitCount = 0;
};

// Bytes of one row padded to a multiple of 4: 16 pixels at 1 bit need 2 bytes and take 4, 33
// pixels at 1 bit take 8.
uint64_t RowBytes(uint64_t width, uint64_t bits) { return (width * bits + 31) / 32 * 4; }

// The directory entry's image when it has a 40-byte header. *failed when the entry breaks a
// rule of the file form.
bool ReadEntry(std::string_view d, int index, IconImage* image, bool* failed) {
    *failed = false;
    // Directory entries are 16 bytes each and follow the 6-byte file header. The caller must
    // already have checked that the directory fits in the data.
    const size_t entry = 6 + 16 * static_cast<size_t>(index);
    const uint32_t size = U32(d, entry + 8);
    const uint32_t offset = U32(d, entry + 12);
    // Added in 64 bits, because two large 32-bit values could wrap around and pass the check.
    if (static_cast<uint64_t>(offset) + size > d.size()) {
        *failed = true;
        return false;
    }
    // The first four bytes are read only when the entry has them, and the full 40 are required
    // below before any other header field is touched. False with *failed still false means
    // skipped, not broken.
    if (size < 4 || U32(d, offset) != 40) return false;  // another header: skipped
    if (size < 40) {
        *failed = true;
        return false;
    }
    const int32_t width = static_cast<int32_t>(U32(d, offset + 4));
    const int32_t rawHeight = static_cast<int32_t>(U32(d, offset + 8));
    const uint16_t bits = U16(d, offset + 14);
    if (width < 1 || rawHeight < 2 || width > kMaxPictureSide || rawHeight / 2 > kMaxPictureSide ||
        bits == 0 || bits > 32) {
        *failed = true;
        return false;
    }
    // The header's height counts colour rows and mask rows together, so a 32-pixel-high icon says
    // 64.
    const uint64_t half = static_cast<uint64_t>(rawHeight) / 2;
    const uint64_t palette = bits <= 8 ? 4ull << bits : 0;
    // A 32x32 image at 4 bits needs 40 + 64 (16 palette colours) + 16 * 32 + 4 * 32 = 744 bytes.
    // Demanding the exact size is what keeps each palette, colour and mask index in
    // DecodeIconImage inside the entry.
    const uint64_t expected =
        40 + palette + RowBytes(width, bits) * half + RowBytes(width, 1) * half;
    if (expected != size) {
        *failed = true;
        return false;
    }
    image->offset = offset;
    image->width = width;
    image->height = static_cast<int32_t>(half);
    image->bitCount = bits;
    return true;
}

// Pairs each usable image with its directory index, which differs from its position in this vector
// once an entry has been skipped.
std::vector<std::pair<int, IconImage>> HeaderImages(std::string_view d) {
    std::vector<std::pair<int, IconImage>> images;
    const int count = U16(d, 4);
    for (int i = 0; i < count; ++i) {
        IconImage image;
        bool failed = false;
        if (ReadEntry(d, i, &image, &failed)) images.emplace_back(i, image);
    }
    return images;
}

bool DecodeIconImage(std::string_view d, const IconImage& im, Dib* out) {
    const uint16_t bits = im.bitCount;
    // ReadEntry lets through any depth from 1 to 32; only these five can be decoded, and another
    // one, such as 16, fails here.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    const size_t paletteAt = im.offset + 40;
    const size_t paletteSize = bits <= 8 ? (4u << bits) : 0;
    const size_t colourAt = paletteAt + paletteSize;
    const size_t colourStride = static_cast<size_t>(RowBytes(im.width, bits));
    const size_t maskAt = colourAt + colourStride * im.height;
    const size_t maskStride = static_cast<size_t>(RowBytes(im.width, 1));
    Dib dib(im.width, im.height);
    if (dib.IsNull()) return false;

    // A 32-bit image with any alpha is blended over black; else its colours count as opaque.
    bool hasAlpha = false;
    // Images without alpha often leave the fourth byte zero everywhere. Blending those would turn
    // the whole icon black, so one non-zero byte is needed to switch blending on.
    if (bits == 32) {
        for (int32_t row = 0; row < im.height && !hasAlpha; ++row)
            for (int32_t x = 0; x < im.width; ++x)
                if (static_cast<uint8_t>(d[colourAt + row * colourStride + x * 4 + 3]) != 0) {
                    hasAlpha = true;
                    break;
                }
    }
    // Palette entries are stored blue, green, red, unused. The index needs no check: it has at
    // most as many bits as the pixel, and the palette holds 2^bits entries.
    auto paletteColour = [&](uint32_t index) {
        const size_t at = paletteAt + 4 * static_cast<size_t>(index);
        return MakeRgb(static_cast<uint8_t>(d[at + 2]), static_cast<uint8_t>(d[at + 1]),
                       static_cast<uint8_t>(d[at]));
    };
    for (int32_t row = 0; row < im.height; ++row) {
        // Rows are stored bottom-up while a Dib is top-down, so file row 0 becomes the last
        // picture row. The mask rows run the same way.
        const int32_t y = im.height - 1 - row;
        const size_t base = colourAt + row * colourStride;
        const size_t maskBase = maskAt + row * maskStride;
        for (int32_t x = 0; x < im.width; ++x) {
            COLORREF c = 0;
            switch (bits) {
                case 1:
                    // The leftmost pixel sits in the highest bit of its byte; at 4 bits it is
                    // likewise the high half.
                    c = paletteColour((static_cast<uint8_t>(d[base + x / 8]) >> (7 - x % 8)) & 1);
                    break;
                case 4: {
                    const uint8_t byte = static_cast<uint8_t>(d[base + x / 2]);
                    c = paletteColour(x % 2 == 0 ? byte >> 4 : byte & 0x0F);
                    break;
                }
                case 8:
                    c = paletteColour(static_cast<uint8_t>(d[base + x]));
                    break;
                case 24: {
                    const size_t at = base + static_cast<size_t>(x) * 3;
                    c = MakeRgb(static_cast<uint8_t>(d[at + 2]), static_cast<uint8_t>(d[at + 1]),
                                static_cast<uint8_t>(d[at]));
                    break;
                }
                case 32: {
                    const size_t at = base + static_cast<size_t>(x) * 4;
                    uint32_t r = static_cast<uint8_t>(d[at + 2]);
                    uint32_t g = static_cast<uint8_t>(d[at + 1]);
                    uint32_t b = static_cast<uint8_t>(d[at]);
                    if (hasAlpha) {
                        const uint32_t a = static_cast<uint8_t>(d[at + 3]);
                        // Blending over black is a plain scale by alpha: 200 at alpha 128 becomes
                        // 200 * 128 / 255 = 100.
                        r = r * a / 255;
                        g = g * a / 255;
                        b = b * a / 255;
                    }
                    c = MakeRgb(static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                static_cast<uint8_t>(b));
                    break;
                }
            }
            // Drawn on black, then every pixel of the mask punched out to the key colour.
            const bool masked = (static_cast<uint8_t>(d[maskBase + x / 8]) >> (7 - x % 8)) & 1;
            dib.SetPixel(x, y, masked ? kMagenta : c);
        }
    }
    *out = std::move(dib);
    return true;
}

// The time of the last write, or false.
bool LastWrite(const std::string& path, timespec* out) {
    vfs::FileInfo info;
    std::error_code ec;
    if (!vfs::GetInfo(path, &info, ec)) return false;
    *out = info.mtime;
    return true;
}

// Strictly earlier: equal times do not count, so an image as old as its icon is kept.
bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The window module's own file: the shared object (or program) holding this code.
bool ModuleFileTime(timespec* out) {
    std::string path;
    // The address of a function compiled into this module identifies the file that holds it.
    if (!proc::ModuleFileOf(reinterpret_cast<const void*>(&BuildPluginButtonImages), &path))
        return false;
    vfs::FileInfo fi;
    std::error_code ec;
    if (!vfs::GetInfo(path, &fi, ec)) return false;
    *out = fi.mtime;
    return true;
}

struct KindLook {
    bool large;
    int dx, dy;  // pressed offset
    int contrast, saturation, hue;
    double gamma;
    const char* sizeWord;
    const char* state;
};

// Indexed by ButtonImageKind, so the rows must stay in the enum's order. Pressed looks differ from
// normal ones only by the one-pixel shift, hover looks only by their filter values.
constexpr KindLook kLooks[6] = {
    {true, 0, 0, 100, 100, 0, 1.0, "nml", "N"},  {true, 1, 1, 100, 100, 0, 1.0, "nml", "P"},
    {true, 0, 0, 120, 100, 10, 3.0, "nml", "H"}, {false, 0, 0, 100, 100, 0, 1.0, "min", "N"},
    {false, 1, 1, 100, 100, 0, 1.0, "min", "P"}, {false, 0, 0, 120, 100, 10, 3.0, "min", "H"},
};

}  // namespace

int LoadBitmapResourceToDIB(int number, Dib* out) {
    if (!out) return -1;
    Dib dib = LoadBitmapResource(number);
    if (dib.IsNull()) return -1;
    *out = std::move(dib);
    return 0;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
    std::error_code ec;
    return out && vfs::ReadFile(path, out, ec, kMaxIconFile);
}

bool IsValidIconFile(std::string_view d) {
    // Also guards the fixed header reads below; a directory with one entry already takes 22 bytes.
    if (d.size() < 24) return false;
    if (U16(d, 0) != 0 || U16(d, 2) != 1) return false;
    const int count = U16(d, 4);
    if (6 + 16ull * count > d.size()) return false;
    int passed = 0;
    for (int i = 0; i < count; ++i) {
        IconImage image;
        bool failed = false;
        if (ReadEntry(d, i, &image, &failed)) ++passed;
        // One broken entry rejects the whole file, while skipped entries merely do not count
        // towards passed.
        if (failed) return false;
    }
    return passed > 0;
}

int SelectIconImage(std::string_view d, int32_t wantedWidth, int32_t wantedHeight) {
    if (!IsValidIconFile(d)) return -1;
    const int64_t wanted = static_cast<int64_t>(wantedWidth) * wantedHeight;
    int best = -1;
    int64_t bestDiff = 0;
    for (const auto& [index, image] : HeaderImages(d)) {
        const int64_t area = static_cast<int64_t>(image.width) * image.height;
        const int64_t diff = area > wanted ? area - wanted : wanted - area;
        // Strict comparison keeps the earlier image on a tie. For 24x24 (576 pixels), a 16x16
        // image (off by 320) beats a 32x32 one (off by 448).
        if (best < 0 || diff < bestDiff) {
            best = index;
            bestDiff = diff;
        }
    }
    return best;
}

int DecodeIconToDIB(std::string_view data, int32_t wantedWidth, int32_t wantedHeight, Dib* out) {
    if (!out) return -1;
    const int index = SelectIconImage(data, wantedWidth, wantedHeight);
    if (index < 0) return -1;
    IconImage image;
    bool failed = false;
    // The index counts directory entries, so the chosen entry can be read again directly.
    if (!ReadEntry(data, index, &image, &failed)) return -1;
    return DecodeIconImage(data, image, out) ? 0 : -1;
}

int LoadIconFileToDIB(const std::string& path, int32_t wantedWidth, int32_t wantedHeight, Dib* out) {
    std::string data;
    if (!ReadWholeFile(path, &data)) return -1;
    return DecodeIconToDIB(data, wantedWidth, wantedHeight, out);
}

// Nothing is scaled: icon pixels that land outside the base are dropped by SetPixel, and a null
// icon gives a plain copy of the base.
Dib OverlayBitmap(const Dib& base, const Dib& icon, int32_t x, int32_t y) {
    if (base.IsNull()) return {};
    Dib result = base;
    for (int32_t row = 0; row < icon.Height(); ++row) {
        for (int32_t col = 0; col < icon.Width(); ++col) {
            const COLORREF c = icon.GetPixel(col, row);
            if (c != kMagenta) result.SetPixel(x + col, y + row, c);
        }
    }
    return result;
}

int SaveBitmapFile(const std::string& path, const Dib& dib) {
    const std::string bytes = EncodeBmp24(dib);
    // EncodeBmp24 answers an empty string for a null picture, so no file is written for one.
    if (bytes.empty()) return -1;
    std::error_code ec;
    return vfs::WriteFileAtomic(path, bytes, ec) ? 0 : -1;
}

namespace {

// Leaves the measured text set in the layout; a caller that draws afterwards must set its own text
// again.
int TextWidth(PangoLayout* layout, const std::u16string& text) {
    const std::string utf8 = text::Utf16ToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    return w;
}

// Builds both forms in one pass and measures only the compact one: "Foo Bar" becomes "FooBar" if
// that fits, else "Foo" over "Bar". The broken form is not measured, so it may still be wider than
// the rectangle.
std::u16string LabelText(PangoLayout* layout, std::u16string_view label, int32_t width) {
    std::u16string compact;
    std::u16string broken;
    for (char16_t c : label) {
        if (c == u' ') {
            broken.push_back(u'\n');
        } else {
            compact.push_back(c);
            broken.push_back(c);
        }
    }
    return TextWidth(layout, compact) > width ? broken : compact;
}

}  // namespace

std::u16string ButtonLabelText(cairo_t* cr, std::u16string_view label, int32_t width) {
    PangoLayout* layout = CreateModuleLayout(cr, "MS UI Gothic", 10);
    std::u16string text = LabelText(layout, label, width);
    g_object_unref(layout);
    return text;
}

void DrawButtonLabel(cairo_t* cr, std::u16string_view label, const Rect& rect) {
    if (!cr) return;
    PangoLayout* layout = CreateModuleLayout(cr, "MS UI Gothic", 10);
    const std::u16string text = LabelText(layout, label, rect.Width());
    const std::string utf8 = text::Utf16ToUtf8(text);
    // LabelText left the compact form in the layout, which may not be the one chosen.
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Text wider than the rectangle gives a negative offset and sticks out on both sides.
    const int x = rect.left + (rect.Width() - w) / 2;
    const int y = rect.top + rect.Height() / 2 - h / 2;
    cairo_save(cr);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// Both tables are indexed by ButtonImageKind; an unknown kind answers -1.
int ButtonBaseResource(int kind, bool important) {
    static constexpr int kOrdinary[6] = {369, 365, 368, 366, 367, 370};
    static constexpr int kImportant[6] = {391, 390, 392, 394, 393, 395};
    if (kind < 0 || kind > 5) return -1;
    return important ? kImportant[kind] : kOrdinary[kind];
}

// Kind kNmlN with the name "abc" gives "nml_abc_N.bmp"; an unknown kind gives an empty name.
std::string ButtonImageFileName(int kind, std::string_view pluginName) {
    if (kind < 0 || kind > 5) return {};
    return std::string(kLooks[kind].sizeWord) + "_" + std::string(pluginName) + "_" +
           kLooks[kind].state + ".bmp";
}

int BuildButtonImage(int baseResource, const std::string& iconPath, std::u16string_view label,
                     int kind, const std::string& targetPath) {
    if (kind < 0 || kind > 5) return -2;
    const KindLook& look = kLooks[kind];
    CFilterList filters;
    filters.SetValues(look.contrast, look.saturation, look.hue, look.gamma);

    Dib base;
    if (LoadBitmapResourceToDIB(baseResource, &base) != 0) return -2;
    const int iconSide = look.large ? 24 : 16;
    Dib icon;
    if (LoadIconFileToDIB(iconPath, iconSide, iconSide, &icon) != 0) return -3;
    // Recoloured before the overlay, so the hover look changes the icon but not the base picture.
    filters.ApplyToBitmap(&icon);

    // The pressed shift moves icon and label together: a large icon goes from (19, 3) to (20, 4),
    // and the label's top from 30 to 31.
    const int x = (look.large ? 19 : 2) + look.dx;
    const int y = (look.large ? 3 : 1) + look.dy;
    Dib result = OverlayBitmap(base, icon, x, y);
    if (result.IsNull()) return -4;

    if (look.large) {
        cairo_surface_t* surface = result.ToSurface();
        if (!surface) return -4;
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 75 / 255.0, 75 / 255.0, 75 / 255.0);
        DrawButtonLabel(cr, label,
                        Rect{look.dx, look.dy + 30, result.Width() + look.dx, look.dy + 50});
        // The context is finished before the surface is read back, and the surface is released
        // only after its pixels have been copied into result.
        cairo_destroy(cr);
        result = Dib::FromSurface(surface);
        cairo_surface_destroy(surface);
        if (result.IsNull()) return -4;
    }
    return SaveBitmapFile(targetPath, result) == 0 ? 0 : -5;
}

int BuildPluginButtonImages(const std::string& iconPath, std::string_view pluginName,
                            std::u16string_view dispName, const std::string& skinFolder,
                            bool important) {
    // The name becomes part of a path: a slash would add a folder level, and a NUL would cut the
    // path short wherever it is used as a C string.
    if (pluginName.empty() || pluginName.find('/') != std::string_view::npos ||
        pluginName.find('\0') != std::string_view::npos)
        return -5;
    timespec moduleTime{};
    const bool haveModuleTime = ModuleFileTime(&moduleTime);
    static constexpr int kOrder[6] = {kNmlN, kNmlH, kNmlP, kMinN, kMinH, kMinP};
    for (int kind : kOrder) {
        const std::string path = skinFolder + "/" + ButtonImageFileName(kind, pluginName);
        timespec iconTime{}, imageTime{};
        // Evaluation order matters: Before runs only once both times have been read. An unreadable
        // icon time also leads to a build, so BuildButtonImage can report a bad icon. Without a
        // module time, only icon and image are compared.
        const bool rebuild = !LastWrite(iconPath, &iconTime) || !LastWrite(path, &imageTime) ||
                             Before(imageTime, iconTime) ||
                             (haveModuleTime && Before(imageTime, moduleTime));
        if (!rebuild) continue;
        std::error_code ec;
        bool readOnly = false;
        // Errors here are not reported on their own; if the file still cannot be replaced, the
        // build answers -5.
        if (vfs::Exists(path) && vfs::IsReadOnly(path, &readOnly, ec) && readOnly)
            vfs::SetReadOnly(path, false, ec);
        const int rc = BuildButtonImage(ButtonBaseResource(kind, important), iconPath, dispName,
                                        kind, path);
        // Images finished earlier in the loop stay on disk, and a later call skips those that are
        // still up to date.
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace vlnwindow
