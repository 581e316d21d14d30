// Device contexts: the drawing state (pen, brush, font, text colour, pen position) and the
// drawing operations the map renderer and the layers use, over a concrete target. The only
// target here is an 8-bit palette surface (PaletteDC), drawn with the exact rules of raster.h;
// a colour is drawn with the nearest entry of the surface's colour table.
//
// Handles: a device context handed to another module travels as an HDC id of the process-wide
// handle table (RegisterDC); ids that come from outside are checked by LookupDC.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/gdi/font.h"
#include "platform/gdi/handles.h"
#include "platform/gdi/raster.h"
#include "platform/gdi/types.h"

namespace gdi {

struct Pen {
    enum class Style { Null, Solid };
    Style style = Style::Solid;
    int32_t width = 0;  // 0 and 1: one-pixel pen
    ColorRef colour = 0;
};

struct Brush {
    // cross hatch: lines every 8 pixels; backward diagonal hatch: lines from bottom left to top
    // right every 8 pixels (pixels with (x + y) mod 8 = 0)
    enum class Style { Null, Solid, CrossHatch, BDiagonalHatch };
    Style style = Style::Solid;
    ColorRef colour = 0xFFFFFF;
};

// A read-only view of 24-bit pixels, blue-green-red, each row `stride` bytes; rows are
// bottom-up in memory when bottomUp is set. The caller keeps the pixels alive.
struct ImageView24 {
    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    ptrdiff_t stride = 0;
    bool bottomUp = false;

    const uint8_t* Row(int32_t y) const {
        return bits + (bottomUp ? (height - 1 - y) : y) * stride;
    }
    ColorRef Pixel(int32_t x, int32_t y) const {
        const uint8_t* p = Row(y) + static_cast<ptrdiff_t>(x) * 3;
        return static_cast<ColorRef>(p[2]) | (static_cast<ColorRef>(p[1]) << 8) |
               (static_cast<ColorRef>(p[0]) << 16);
    }
};

// How copied pixels combine with the target: replace it, AND with it, OR with it.
enum class RasterOp { kCopy, kAnd, kPaint };

class DeviceContext {
public:
    virtual ~DeviceContext() = default;

    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;

    // State; each setter answers the previous value.
    Pen SelectPen(const Pen& pen) { return std::exchange(pen_, pen); }
    Brush SelectBrush(const Brush& brush) { return std::exchange(brush_, brush); }
    std::shared_ptr<Font> SelectFont(std::shared_ptr<Font> font) {
        return std::exchange(font_, std::move(font));
    }
    ColorRef SetTextColor(ColorRef c) { return std::exchange(textColour_, c); }
    // Text and hatches are always drawn transparently; the mode is kept for callers that
    // save and restore it.
    bool SetBkTransparent(bool on) { return std::exchange(bkTransparent_, on); }
    const Pen& CurrentPen() const { return pen_; }
    const Brush& CurrentBrush() const { return brush_; }
    const std::shared_ptr<Font>& CurrentFont() const { return font_; }
    ColorRef TextColor() const { return textColour_; }

    void MoveTo(int32_t x, int32_t y) { pos_ = {x, y}; }
    Point Position() const { return pos_; }
    // Draws from the pen position to (x, y) (the end pixel excluded for a one-pixel pen) and
    // moves the pen there.
    void LineTo(int32_t x, int32_t y);
    // Connected segments with the current pen; the pen position is not changed.
    virtual void Polyline(const Point* points, size_t n) = 0;
    // Fills the ring with the brush (even-odd), then outlines it with the pen.
    virtual void Polygon(const Point* points, size_t n) = 0;
    // Fills left..right-1, top..bottom-1 with a colour.
    virtual void FillRect(const Rect& r, ColorRef colour) = 0;
    // Single-line text layout in a rectangle: horizontal kDtCenter / kDtRight / left, vertical
    // kDtVCenter / kDtBottom / top; centring offsets truncate towards zero. With kDtCalcRect
    // nothing is drawn and the rectangle's right and bottom become left + width and top +
    // height. Answers the text height. A line break is drawn as nothing. Never clips.
    virtual int32_t DrawText(std::u16string_view text, Rect* rect, uint32_t format);

    // A one-pixel frame just inside r in a colour.
    void FrameRect(const Rect& r, ColorRef colour);

    // The clip rectangle in device pixels (none: the whole target). Targets that cannot clip
    // keep none and ignore SetClip.
    virtual std::optional<Rect> GetClip() const { return std::nullopt; }
    virtual void SetClip(const std::optional<Rect>& clip) { (void)clip; }
    // The origin of the viewport, added to logical coordinates to find device pixels.
    virtual Point ViewportOrigin() const { return {}; }
    // Copies src with its top-left corner at (x, y), combined with the target by op, clipped
    // to the target and its clip rectangle. False when the target takes no pixel copies.
    virtual bool BitBlt(int32_t x, int32_t y, const ImageView24& src, RasterOp op) {
        (void)x, (void)y, (void)src, (void)op;
        return false;
    }

protected:
    // Where a text box of width x height goes in rect by the format's alignment bits (its
    // top-left corner; centring truncates towards zero).
    static Point TextOrigin(const Rect& rect, uint32_t format, int32_t width, int32_t height);
    // Draws glyph pixels at (x, y) with the text colour.
    virtual void BlitGlyph(const Glyph& g, int32_t x, int32_t y, ColorRef colour) = 0;

    Pen pen_;
    Brush brush_;
    std::shared_ptr<Font> font_;
    ColorRef textColour_ = 0;
    bool bkTransparent_ = false;
    Point pos_;
};

// A device context over an 8-bit surface with a 256-entry colour table.
class PaletteDC : public DeviceContext {
public:
    PaletteDC(const Surface8& surface, const std::array<ColorRef, 256>& colours);

    // The surface's colours changed: colour look-ups start afresh.
    void SetColourTable(const std::array<ColorRef, 256>& colours);
    const Surface8& Surface() const { return surface_; }
    // The lowest table index whose colour is nearest to c (squared distance).
    uint8_t IndexOf(ColorRef c);

    int32_t Width() const override { return surface_.width; }
    int32_t Height() const override { return surface_.height; }
    void Polyline(const Point* points, size_t n) override;
    void Polygon(const Point* points, size_t n) override;
    void FillRect(const Rect& r, ColorRef colour) override;

    // Palette-index forms for drawers that know the index.
    void PolylineIndex(const Point* points, size_t n, int32_t width, uint8_t index);
    void FillPolygonIndex(const Point* points, size_t n, uint8_t index, bool everyThirdRow);

protected:
    void BlitGlyph(const Glyph& g, int32_t x, int32_t y, ColorRef colour) override;

private:
    Surface8 surface_;
    std::array<ColorRef, 256> colours_{};
    // A small look-up cache of recent colours.
    std::array<std::pair<ColorRef, uint8_t>, 16> cache_{};
    size_t cacheFill_ = 0;
    size_t cacheNext_ = 0;
    LineRasterizer lines_;
    ScanlineFiller filler_;
};

// The handle table. RegisterDC answers a fresh non-zero id; the caller keeps the object alive
// until UnregisterDC. LookupDC answers null for 0, an unknown or a released id, and for the id
// of any other kind of handle.
//
// The table is one per process (handles.h): it lives in the shared library vln_gdi_handles,
// which every program and module links, so a device context registered by one module (a map
// picture being built) is found by another (a layer drawing into it).
VLN_GDI_HANDLES_API HDC RegisterDC(DeviceContext* dc);
VLN_GDI_HANDLES_API void UnregisterDC(HDC handle);
VLN_GDI_HANDLES_API DeviceContext* LookupDC(HDC handle);

// Registers a device context for the lifetime of this object.
using ScopedDCHandle = ScopedHandle<DeviceContext, HandleKind::kDeviceContext>;

}  // namespace gdi
