/*
 * Finds, decodes, masks and draws icon pictures. A resource address is resolved to bytes by
 * FindResourceURL, and DecodeResourceIcon turns those into a picture whose transparent pixels
 * carry the key colour. From such a picture the caller first makes a mask and then clears the key
 * colour; the other order would lose the transparency. Image and mask then go together to one of
 * the two drawing functions. The functions here share no state, and those that fill a picture
 * build it apart and move it into the caller's object only on success.
 */
#include "Programs/Applications/MapLayerIcon/IconImage.h"

#include <gio/gio.h>

#include <algorithm>
#include <vector>

#include "Programs/Applications/VLNWindow/filters/ButtonImages.h"

namespace maplayericon {

namespace {

// The highest device coordinate drawn to. The clipping below uses exclusive ends, so it appears
// there with 1 added.
constexpr int64_t kDeviceLimit = 0x7FFFF;

// Little-endian read. The caller must know that both bytes exist, since the index is not checked.
// The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the other one.
uint16_t U16(std::string_view d, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) |
                                 (static_cast<uint8_t>(d[at + 1]) << 8));
}
// Each byte is widened to 32 unsigned bits before its shift; a top byte of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
uint32_t U32(std::string_view d, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The parts of a resource address after "res://app/": the module, then the resource's names.
bool SplitResourceUrl(std::string_view text, std::vector<std::string>* parts) {
    constexpr std::string_view kScheme = "res://";
    if (text.substr(0, kScheme.size()) != kScheme) return false;
    std::string_view rest = text.substr(kScheme.size());
    const size_t hostEnd = rest.find('/');
    if (hostEnd == std::string_view::npos) return false;
    std::string host(rest.substr(0, hostEnd));
    std::transform(host.begin(), host.end(), host.begin(), LowerAscii);
    if (host != "app") return false;
    rest = rest.substr(hostEnd + 1);
    size_t start = 0;
    for (;;) {
        const size_t slash = rest.find('/', start);
        std::string part(rest.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                            : slash - start));
        // An empty part also catches a doubled or trailing slash. A zero byte has to be refused
        // because the finished key is passed on as a C string and would end there, naming another
        // resource.
        if (part.empty() || part == "." || part == ".." ||
            part.find('\0') != std::string::npos)
            return false;
        std::transform(part.begin(), part.end(), part.begin(), LowerAscii);
        parts->push_back(std::move(part));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // A module alone names no resource. On a false return the list may already hold some parts, so
    // callers must not use it.
    return parts->size() >= 2;
}

}  // namespace

// To be run after CreateKeyColourMask, which finds the transparent pixels by this colour. They
// must end up as 0 because the OR copy in DrawIconTransparent then leaves the target unchanged
// there.
void ClearKeyColour(Dib* dib) {
    if (!dib) return;
    for (int32_t y = 0; y < dib->height; ++y)
        for (int32_t x = 0; x < dib->width; ++x)
            if (dib->GetPixel(x, y) == kKeyColour) dib->SetPixel(x, y, 0);
}

// Only the white pixels are written, so the rest counts on a newly created picture being black. As
// the result is moved in at the end, mask may be the same object as dib.
bool CreateKeyColourMask(const Dib& dib, Dib* mask) {
    if (!mask || dib.Empty()) return false;
    Dib out;
    if (!out.Create(dib.width, dib.height)) return false;
    for (int32_t y = 0; y < dib.height; ++y)
        for (int32_t x = 0; x < dib.width; ++x)
            if (dib.GetPixel(x, y) == kKeyColour) out.SetPixel(x, y, kMaskSet);
    *mask = std::move(out);
    return true;
}

void DrawIconTransparent(gdi::DeviceContext* dc, int32_t x, int32_t y, const Dib& image,
                         const Dib& mask) {
    if (!dc || image.Empty()) return;
    // An icon wholly outside the target (or its clip rectangle) is not copied at all: nothing of
    // it would show, and the copy's own clipping is then not relied on.
    const gdi::Point origin = dc->ViewportOrigin();
    // Summed in 64 bits, since a position near the int32_t limits plus the origin could overflow.
    const int64_t left = static_cast<int64_t>(x) + origin.x;
    const int64_t top = static_cast<int64_t>(y) + origin.y;
    int64_t clipLeft = 0, clipTop = 0, clipRight = dc->Width(), clipBottom = dc->Height();
    if (const std::optional<gdi::Rect> clip = dc->GetClip()) {
        clipLeft = std::max<int64_t>(clipLeft, clip->left);
        clipTop = std::max<int64_t>(clipTop, clip->top);
        clipRight = std::min<int64_t>(clipRight, clip->right);
        clipBottom = std::min<int64_t>(clipBottom, clip->bottom);
    }
    if (left >= clipRight || top >= clipBottom || left + image.width <= clipLeft ||
        top + image.height <= clipTop)
        return;
    // The mask at the image's size: a smaller mask is never read beyond its end.
    gdi::ImageView24 m = mask.View();
    // Taking the smaller side also stops a larger mask from blackening the target beyond the
    // image. Where the mask does not reach, or when it is empty, the image is simply ORed onto
    // what is there.
    m.width = std::min(m.width, image.width);
    m.height = std::min(m.height, image.height);
    if (m.width > 0 && m.height > 0) dc->BitBlt(x, y, m, gdi::RasterOp::kAnd);
    dc->BitBlt(x, y, image.View(), gdi::RasterOp::kPaint);
}

void DrawIconScaled(gdi::DeviceContext* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                    const Dib& image, const Dib& mask) {
    if (!dc || width <= 0 || height <= 0 || image.Empty()) return;
    const gdi::Point origin = dc->ViewportOrigin();
    // Device pixels that can show: 0 to 0x7FFFF, the target's size and its clip rectangle.
    int64_t left = 0, top = 0;
    int64_t right = std::min<int64_t>(kDeviceLimit + 1, dc->Width());
    int64_t bottom = std::min<int64_t>(kDeviceLimit + 1, dc->Height());
    if (const std::optional<gdi::Rect> clip = dc->GetClip()) {
        left = std::max<int64_t>(left, clip->left);
        top = std::max<int64_t>(top, clip->top);
        right = std::min<int64_t>(right, clip->right);
        bottom = std::min<int64_t>(bottom, clip->bottom);
    }
    const int64_t deviceX = static_cast<int64_t>(x) + origin.x;
    const int64_t deviceY = static_cast<int64_t>(y) + origin.y;
    // The visible device area turned into columns and rows of the stretched icon, ends exclusive.
    // With deviceX -10, width 64 and a target 40 wide, c0 is 10 and c1 is min(64, 50) = 50. The
    // loops therefore run over visible pixels only, however large the icon is stretched.
    const int64_t c0 = std::max<int64_t>(0, left - deviceX);
    const int64_t c1 = std::min<int64_t>(width, right - deviceX);
    const int64_t r0 = std::max<int64_t>(0, top - deviceY);
    const int64_t r1 = std::min<int64_t>(height, bottom - deviceY);
    if (c0 >= c1 || r0 >= r1) return;

    const gdi::Pen savedPen = dc->CurrentPen();
    const gdi::Point savedPosition = dc->Position();
    // A pixel beyond the mask's edge counts as not masked and is drawn.
    auto masked = [&](int32_t sx, int32_t sy) {
        return sx < mask.width && sy < mask.height && (mask.GetPixel(sx, sy) & 0xFFFFFF) != 0;
    };
    for (int64_t r = r0; r < r1; ++r) {
        // Multiplied in 64 bits before the division. As r stays below height, sy stays below the
        // image's height: 32 rows stretched to 48 give row 0 for r = 0 and 1, row 1 for r = 2 and
        // row 31 for r = 47.
        const int32_t sy = static_cast<int32_t>(r * image.height / height);
        const int32_t ly = static_cast<int32_t>(y + r);
        bool open = false;
        gdi::ColorRef runColour = 0;
        for (int64_t c = c0; c < c1; ++c) {
            const int32_t sx = static_cast<int32_t>(c * image.width / width);
            const int32_t lx = static_cast<int32_t>(x + c);
            if (masked(sx, sy)) {
                // A run is closed at the first pixel that is not part of it, which counts on
                // LineTo leaving out its end point. With x = 10 and colours A, A, B, the A run
                // goes from 10 to 12 and covers pixels 10 and 11.
                if (open) dc->LineTo(lx, ly);
                open = false;
                continue;
            }
            const gdi::ColorRef colour = image.GetPixel(sx, sy);
            if (open && colour == runColour) continue;
            if (open) dc->LineTo(lx, ly);
            // A fresh one-pixel pen for every run.
            dc->SelectPen(gdi::Pen{gdi::Pen::Style::Solid, 1, colour});
            dc->MoveTo(lx, ly);
            runColour = colour;
            open = true;
        }
        // A run still open at the right edge has no following pixel to close it, so it ends at c1.
        if (open) dc->LineTo(static_cast<int32_t>(x + c1), ly);
    }
    dc->SelectPen(savedPen);
    dc->MoveTo(savedPosition.x, savedPosition.y);
}

bool CopyToDIBSection(const gdi::ImageView24& bitmap, Dib* out) {
    if (!out || !bitmap.bits || bitmap.width <= 0 || bitmap.height <= 0) return false;
    Dib copy;
    if (!copy.Create(bitmap.width, bitmap.height)) return false;
    // Only the pixel bytes of a row are copied, without padding, because the two pictures may have
    // different strides.
    const size_t rowBytes = static_cast<size_t>(bitmap.width) * 3;
    for (int32_t y = 0; y < bitmap.height; ++y)
        std::copy_n(bitmap.Row(y), rowBytes, copy.bits.data() + static_cast<size_t>(y) * copy.stride);
    *out = std::move(copy);
    return true;
}

// Copied through GetPixel and SetPixel, so nothing here depends on how either picture type lays
// out its rows.
bool FromWindowDib(const vlnwindow::Dib& dib, Dib* out) {
    if (!out || dib.IsNull()) return false;
    Dib copy;
    if (!copy.Create(dib.Width(), dib.Height())) return false;
    for (int32_t y = 0; y < dib.Height(); ++y)
        for (int32_t x = 0; x < dib.Width(); ++x) copy.SetPixel(x, y, dib.GetPixel(x, y));
    *out = std::move(copy);
    return true;
}

int FindResourceURL(std::string_view text, std::string* bytes) {
    if (!bytes) return -3;
    std::vector<std::string> parts;
    if (!SplitResourceUrl(text, &parts)) return -3;
    // A module's resources are known once its bundle is registered in the process.
    const std::string moduleKey = "/vln/pages/" + parts[0] + "/";
    // Asked only to learn whether the module is registered; the list itself is freed unread.
    gchar** children =
        g_resources_enumerate_children(moduleKey.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!children) return -3;
    g_strfreev(children);
    std::string key = "/vln/pages";
    // The parts were lowered and resource paths are matched by case, so only resources registered
    // under lower-case paths can be found.
    for (const std::string& p : parts) key += "/" + p;
    gsize size = 0;
    guint32 flags = 0;
    if (!g_resources_get_info(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, &flags, nullptr))
        return -3;
    // The size is checked before the data is looked up, so an oversized resource is never loaded.
    // Exactly kMaxResourceBytes still passes.
    if (size > kMaxResourceBytes) return -4;
    GBytes* data = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!data) return -4;
    gsize got = 0;
    const void* p = g_bytes_get_data(data, &got);
    if (got > kMaxResourceBytes) {
        g_bytes_unref(data);
        return -4;
    }
    // Copied before the release, because p points into memory owned by data.
    bytes->assign(static_cast<const char*>(p), got);
    g_bytes_unref(data);
    return 0;
}

int LoadResourceIcon(std::string_view url, int32_t width, int32_t height, Dib* out) {
    if (!out) return -1;
    std::string data;
    const int found = FindResourceURL(url, &data);
    if (found != 0) return found;
    return DecodeResourceIcon(data, width, height, out);
}

int DecodeResourceIcon(std::string_view data, int32_t width, int32_t height, Dib* out) {
    if (!out) return -1;
    // The selection checks the whole file: every image lies inside it and has exactly the size
    // its header, colour table and rows need.
    const int index = vlnwindow::SelectIconImage(data, width, height);
    if (index < 0) return -1;
    // The file starts with a 6-byte header and 16-byte directory entries, each with its image's
    // offset at byte 12. For index 1 the offset is read at 6 + 16 + 12 = 34.
    const size_t offset = U32(data, 6 + 16 * static_cast<size_t>(index) + 12);
    const int32_t w = static_cast<int32_t>(U32(data, offset + 4));
    // The height in an icon's bitmap header counts the colour rows and the mask rows together, so
    // 64 stands for an image 32 high.
    const int32_t h = static_cast<int32_t>(U32(data, offset + 8)) / 2;
    const uint16_t bits = U16(data, offset + 14);
    // The colour table is taken at its full length, 16 entries for 4 bits; deeper images have none
    // and their pixels follow the header directly.
    const size_t colours = bits <= 8 ? (size_t{1} << bits) : 0;
    const size_t paletteAt = offset + 40;
    const size_t colourAt = paletteAt + 4 * colours;
    // Rows are padded to whole 4-byte units: 20 pixels of 4 bits are 80 bits, and (80 + 31) / 32 *
    // 4 gives 12 bytes. The mask rows follow the same rule at 1 bit per pixel.
    const size_t colourStride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    const size_t maskAt = colourAt + colourStride * static_cast<size_t>(h);
    const size_t maskStride = (static_cast<size_t>(w) + 31) / 32 * 4;
    if (maskAt + maskStride * static_cast<size_t>(h) > data.size()) return -1;

    Dib image, mask;
    if (!image.Create(w, h) || !mask.Create(w, h)) return -1;
    // Rows are kept bottom-up in the file.
    for (int32_t row = 0; row < h; ++row) {
        const int32_t y = h - 1 - row;
        const size_t base = colourAt + static_cast<size_t>(row) * colourStride;
        const size_t maskBase = maskAt + static_cast<size_t>(row) * maskStride;
        for (int32_t x = 0; x < w; ++x) {
            if (bits == 1 || bits == 2 || bits == 4 || bits == 8) {
                const size_t bit = static_cast<size_t>(x) * bits;
                const uint8_t byte = static_cast<uint8_t>(data[base + bit / 8]);
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8
                // and is shifted right by 4, the upper half of byte 1; x = 3 starts at bit 12 and
                // is shifted by 0, the lower half.
                const uint32_t index8 =
                    (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // Table entries are 4 bytes in the order blue, green, red, unused, hence the
                // reversed offsets.
                const size_t at = paletteAt + 4 * static_cast<size_t>(index8);
                image.SetPixel(x, y,
                               gdi::Rgb(static_cast<uint8_t>(data[at + 2]),
                                        static_cast<uint8_t>(data[at + 1]),
                                        static_cast<uint8_t>(data[at])));
            }
            const bool set = (static_cast<uint8_t>(data[maskBase + x / 8]) >> (7 - x % 8)) & 1;
            if (set) mask.SetPixel(x, y, kMaskSet);
        }
    }
    // The mask picture is dropped on return, so transparency leaves this function only as
    // key-coloured pixels, replacing whatever colour the table gave them.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (mask.GetPixel(x, y) != 0) image.SetPixel(x, y, kKeyColour);
    *out = std::move(image);
    return 0;
}

// Nothing is set to the key colour here: pixels of such a file become transparent only where the
// file itself holds exactly that colour.
int LoadPictureFile(const std::string& path, Dib* out) {
    Dib picture;
    if (!out || !gdi::LoadPictureFile(path, &picture)) return -1;
    // The picture's bitmap, copied into a picture of its own.
    return CopyToDIBSection(picture.View(), out) ? 0 : -1;
}

}  // namespace maplayericon
