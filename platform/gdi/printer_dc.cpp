/*
 * Draws onto a printer page through cairo, moving everything by the viewport origin. Shapes and
 * pixel copies get the offset added and are passed on to CairoDC. Text is laid out here with Pango
 * instead, using one layout that the constructor prepares and each DrawText call loads with a new
 * font and string.
 */
#include "platform/gdi/printer_dc.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <vector>

#include "platform/text/codepage.h"

namespace gdi {

// Takes its own reference to cr, which the destructor gives back, so the layout's context stays
// valid for this object's lifetime.
PrinterPageDC::PrinterPageDC(cairo_t* cr, int32_t width, int32_t height)
    : CairoDC(cr, width, height), cr_(cairo_reference(cr)) {
    layout_ = pango_cairo_create_layout(cr_);
    // Glyph positions are not rounded to whole device pixels, so texts keep the width they
    // measured at any scale.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout_), options);
    cairo_font_options_destroy(options);
    // The layout must be told that its context changed, or it could go on using results computed
    // with the earlier font options.
    pango_layout_context_changed(layout_);
}

PrinterPageDC::~PrinterPageDC() {
    g_object_unref(layout_);
    cairo_destroy(cr_);
}

// Works on a copy because the caller's points are const; the shifted points live until the base
// class call returns.
std::vector<Point> PrinterPageDC::Shifted(const Point* points, size_t n) const {
    std::vector<Point> out(points, points + n);
    for (Point& p : out) {
        p.x += viewport_.x;
        p.y += viewport_.y;
    }
    return out;
}

void PrinterPageDC::Polyline(const Point* points, size_t n) {
    const std::vector<Point> s = Shifted(points, n);
    CairoDC::Polyline(s.data(), s.size());
}

void PrinterPageDC::Polygon(const Point* points, size_t n) {
    const std::vector<Point> s = Shifted(points, n);
    CairoDC::Polygon(s.data(), s.size());
}

void PrinterPageDC::FillRect(const Rect& r, ColorRef colour) {
    CairoDC::FillRect({r.left + viewport_.x, r.top + viewport_.y, r.right + viewport_.x,
                       r.bottom + viewport_.y},
                      colour);
}

bool PrinterPageDC::BitBlt(int32_t x, int32_t y, const ImageView24& src, RasterOp op) {
    return CairoDC::BitBlt(x + viewport_.x, y + viewport_.y, src, op);
}

// Measures or draws text as a single line and returns the font's height, or 0 without a rectangle
// or font. Line breaks are removed, not replaced by spaces.
int32_t PrinterPageDC::DrawText(std::u16string_view text, Rect* rect, uint32_t format) {
    if (rect == nullptr || !font_) return 0;
    std::u16string line;
    line.reserve(text.size());
    for (char16_t c : text)
        if (c != u'\n' && c != u'\r') line.push_back(c);
    const std::string utf8 = text::Utf16ToUtf8(line);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font_->Family().c_str());
    // An absolute size is in device units rather than points, scaled by PANGO_SCALE (1024): 20
    // pixels become 20480.
    pango_font_description_set_absolute_size(desc, static_cast<double>(font_->EmPixels()) * PANGO_SCALE);
    pango_font_description_set_weight(desc, font_->Log().weight >= 600 ? PANGO_WEIGHT_BOLD
                                                                       : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout_, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.size()));
    PangoRectangle logical{};
    pango_layout_get_extents(layout_, nullptr, &logical);
    // Rounds up so that the last glyph is not cut: 10240 units give 10 pixels, 10241 give 11.
    const int32_t width = static_cast<int32_t>((logical.width + PANGO_SCALE - 1) / PANGO_SCALE);
    const int32_t height = font_->Height();
    // Only right and bottom change, and nothing is drawn.
    if (format & kDtCalcRect) {
        rect->right = rect->left + width;
        rect->bottom = rect->top + height;
        return height;
    }
    const Point origin = TextOrigin(*rect, format, width, height);
    const int32_t x = origin.x;
    const double baseline = origin.y + font_->Ascent();
    const double layoutBaseline = static_cast<double>(pango_layout_get_baseline(layout_)) / PANGO_SCALE;
    const ColorRef c = textColour_;
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         ((c >> 16) & 0xFF) / 255.0);
    // Pango places the layout by its top, so its own baseline is subtracted to put the text on the
    // font's baseline. With origin.y 100, ascent 16 and a layout baseline of 18.5, the top goes to
    // 97.5 before the viewport is added.
    cairo_move_to(cr_, x + viewport_.x, baseline - layoutBaseline + viewport_.y);
    pango_cairo_show_layout(cr_, layout_);
    cairo_restore(cr_);
    return height;
}

}  // namespace gdi
