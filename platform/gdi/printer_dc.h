// The device context of a printer page: a cairo context (a PDF page) whose device pixels are
// the printer's, from the printable area's corner, with a viewport origin added to every
// drawing coordinate. Unlike CairoDC, which draws glyph bitmaps, text is laid out with Pango
// in the resolved face, so a document made through it carries its text as text.
#pragma once

#include "platform/gdi/cairo_dc.h"

typedef struct _PangoLayout PangoLayout;

namespace gdi {

class PrinterPageDC : public CairoDC {
public:
    // cr draws in device pixels already (the caller sets the scale and the printable area's
    // offset); width and height are the printable area's.
    PrinterPageDC(cairo_t* cr, int32_t width, int32_t height);
    ~PrinterPageDC() override;

    Point ViewportOrigin() const override { return viewport_; }
    // Answers the previous origin.
    Point SetViewportOrigin(Point origin) { return std::exchange(viewport_, origin); }

    void Polyline(const Point* points, size_t n) override;
    void Polygon(const Point* points, size_t n) override;
    void FillRect(const Rect& r, ColorRef colour) override;
    bool BitBlt(int32_t x, int32_t y, const ImageView24& src, RasterOp op) override;
    int32_t DrawText(std::u16string_view text, Rect* rect, uint32_t format) override;

private:
    std::vector<Point> Shifted(const Point* points, size_t n) const;
    cairo_t* cr_;
    PangoLayout* layout_ = nullptr;
    Point viewport_;
};

}  // namespace gdi
