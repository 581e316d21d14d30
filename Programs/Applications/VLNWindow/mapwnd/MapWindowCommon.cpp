/*
 * Helper functions for a map window: late-bound calls and property reads on IDispatch objects,
 * border drawing, position text, cursors, image painting and the pointer position. The two view
 * conversions go through CallByName, and the two cursor setters hand a cursor to the widget's GDK
 * window and then drop their own reference. Functions that return values through pointers write
 * them only on success, so a caller's variables keep their old contents after a failure. The
 * functions share no mutable state and need no set order of calls, but setting a cursor has an
 * effect only once the widget has its GDK window.
 */
#include "Programs/Applications/VLNWindow/mapwnd/MapWindowCommon.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/text/codepage.h"

namespace vlnwindow {

// Callers list the arguments in the method's natural order. The vector is taken by value so that
// it can be reversed in place without touching the caller's copy. A null result is allowed, and
// the returned value then lands in a local that is dropped.
HRESULT CallByName(IDispatch* target, const char16_t* name, std::vector<com::Variant> args, VARIANT* result) {
    if (!target) return E_POINTER;
    com::DispPtr d(target);
    // rgvarg holds the last argument first.
    std::reverse(args.begin(), args.end());
    com::Variant ignored;
    return d.InvokeN(name, args.empty() ? nullptr : static_cast<VARIANT*>(args.data()),
                     static_cast<int>(args.size()), result ? result : &ignored);
}

// The by-reference variants point at the two locals, which the called method fills in during the
// call. They are copied out only after success, so a failing call that wrote one of them leaves
// the caller's values alone.
HRESULT ViewMapPoint(IDispatch* view, int32_t x, int32_t y, int32_t* longitude, int32_t* latitude) {
    int32_t lon = 0, lat = 0;
    const HRESULT hr = CallByName(view, u"GetMapPoint",
                                  {com::Variant(x), com::Variant(y), com::Variant::ByRef(VT_I4, &lon),
                                   com::Variant::ByRef(VT_I4, &lat)});
    if (FAILED(hr)) return hr;
    *longitude = lon;
    *latitude = lat;
    return S_OK;
}

HRESULT ViewViewPoint(IDispatch* view, int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) {
    int32_t px = 0, py = 0;
    const HRESULT hr = CallByName(view, u"GetViewPoint",
                                  {com::Variant(longitude), com::Variant(latitude),
                                   com::Variant::ByRef(VT_I4, &px), com::Variant::ByRef(VT_I4, &py)});
    if (FAILED(hr)) return hr;
    *x = px;
    *y = py;
    return S_OK;
}

// Accepts a property of another type as long as it converts to VT_I4. False covers a null target,
// a failed read and a failed conversion alike.
bool GetI4Property(IDispatch* target, const char16_t* name, int32_t* value) {
    if (!target) return false;
    com::Variant v;
    if (FAILED(com::DispPtr(target).GetPropertyByName(name, &v))) return false;
    bool ok = false;
    com::Variant n = com::ConvertTo(v, VT_I4, &ok);
    if (!ok) return false;
    *value = n.lVal;
    return true;
}

bool GetBoolProperty(IDispatch* target, const char16_t* name, bool* value) {
    if (!target) return false;
    com::Variant v;
    if (FAILED(com::DispPtr(target).GetPropertyByName(name, &v))) return false;
    bool ok = false;
    com::Variant b = com::ConvertTo(v, VT_BOOL, &ok);
    if (!ok) return false;
    *value = b.boolVal != VARIANT_FALSE;
    return true;
}

// Treats right and bottom as exclusive: for a rectangle from 0,0 to 10,10 the outer line runs 9,0
// to 0,0 to 0,9, and the inner frame has its corners at 1,1 and 8,8.
void DrawSunkenBorder(gdi::DeviceContext* dc, const Rect& r) {
    if (!dc) return;
    auto line = [dc](gdi::ColorRef colour, std::initializer_list<gdi::Point> points) {
        gdi::Pen pen;
        pen.style = gdi::Pen::Style::Solid;
        pen.width = 1;
        pen.colour = colour;
        // The previous pen is put back after each line, so the caller's device context keeps its
        // selection.
        const gdi::Pen old = dc->SelectPen(pen);
        dc->Polyline(points.begin(), points.size());
        dc->SelectPen(old);
    };
    line(kBorderOuter, {{r.right - 1, r.top}, {r.left, r.top}, {r.left, r.bottom - 1}});
    line(kBorderInner, {{r.left + 1, r.top + 1},
                        {r.right - 2, r.top + 1},
                        {r.right - 2, r.bottom - 2},
                        {r.left + 1, r.bottom - 2},
                        {r.left + 1, r.top + 1}});
    line(kBorderLight, {{r.right - 1, r.top + 1}, {r.right - 1, r.bottom - 1}, {r.left - 1, r.bottom - 1}});
}

// Writes no blanks, for example "12,-5,1000", a form that ParsePositionText reads back to the same
// three numbers.
std::u16string FormatPositionText(int32_t longitude, int32_t latitude, int32_t scale) {
    return text::Utf8ToUtf16(std::to_string(longitude) + "," + std::to_string(latitude) + "," +
                             std::to_string(scale));
}

namespace {

// One decimal number (a sign allowed, blanks around it), within 32 bits.
bool ParseNumber(std::string_view part, int32_t* out) {
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    // The longest 32-bit value, -2147483648, has 11 characters. The limit of 12 also keeps the
    // number far inside the range of long long, and the range check below does the exact test.
    if (part.empty() || part.size() > 12) return false;
    // strtoll needs a terminated string, which a view into the middle of the text does not give.
    std::string s(part);
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // The end pointer must reach the end of the copy, so "12a" is refused and not read as 12.
    if (errno != 0 || end != s.c_str() + s.size() || s == "-" || s == "+") return false;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// Requires exactly two commas. For "12, -5,1000" they sit at 2 and 6, giving the parts "12", " -5"
// and "1000"; ParseNumber trims the blank. An empty part fails the whole text.
bool ParsePositionText(std::u16string_view text, int32_t* longitude, int32_t* latitude, int32_t* scale) {
    const std::string s = text::Utf16ToUtf8(std::u16string(text));
    const size_t a = s.find(',');
    if (a == std::string::npos) return false;
    const size_t b = s.find(',', a + 1);
    if (b == std::string::npos || s.find(',', b + 1) != std::string::npos) return false;
    // Parsed into a local array first, so a bad third number cannot leave the caller with a new
    // longitude and latitude but an old scale.
    int32_t v[3];
    if (!ParseNumber(std::string_view(s).substr(0, a), &v[0]) ||
        !ParseNumber(std::string_view(s).substr(a + 1, b - a - 1), &v[1]) ||
        !ParseNumber(std::string_view(s).substr(b + 1), &v[2]))
        return false;
    *longitude = v[0];
    *latitude = v[1];
    *scale = v[2];
    return true;
}

namespace {

// The hands are drawn white with a black outline on a transparent 32 x 32 picture; the hot
// spot is the middle.
void HandShape(cairo_t* cr, bool closed) {
    // The half-pixel shift centres a one-unit line on a pixel row or column, not on the boundary
    // between two.
    auto box = [cr](double x, double y, double w, double h) { cairo_rectangle(cr, x + 0.5, y + 0.5, w, h); };
    if (closed) {
        box(9, 12, 14, 13);
        // Four fingers of 3.5 start at 9, 12.5, 16 and 19.5 and end at 23, the right edge of the
        // palm (9 + 14).
        for (int i = 0; i < 4; ++i) box(9 + i * 3.5, 9, 3.5, 4);
        box(6, 15, 3, 5);
    } else {
        box(9, 14, 14, 12);
        // The two middle fingers start at 5 and the outer two at 7, and all reach down into the
        // palm, which begins at 14.
        for (int i = 0; i < 4; ++i) box(9 + i * 3.5, 5 + (i == 1 || i == 2 ? 0 : 2), 3.5, 10);
        box(5, 15, 4, 6);
    }
}

}  // namespace

// The caller owns the returned reference and must unref it; null means that no display was found.
// Any id other than kCursorDragging gives the open hand.
GdkCursor* MakeMapCursor(GtkWidget* widget, int id) {
    GdkDisplay* display = widget ? gtk_widget_get_display(widget) : gdk_display_get_default();
    if (!display) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1.0);
    HandShape(cr, id == kCursorDragging);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
    // cairo_stroke clears the path, so the shape is built again. Filling after stroking covers the
    // black lines that fall inside the joined boxes and leaves the outer outline.
    HandShape(cr, id == kCursorDragging);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    GdkCursor* cursor = gdk_cursor_new_from_surface(display, surface, 16, 16);
    cairo_surface_destroy(surface);
    return cursor;
}

void SetWidgetCursor(GtkWidget* widget, int mapCursor) {
    // A widget has no GDK window until it is realized, so an earlier call does nothing and is not
    // remembered.
    if (!widget || !gtk_widget_get_window(widget)) return;
    GdkCursor* cursor = MakeMapCursor(widget, mapCursor);
    gdk_window_set_cursor(gtk_widget_get_window(widget), cursor);
    // The window keeps its own reference to the cursor. A null cursor makes it use its parent
    // window's cursor.
    if (cursor) g_object_unref(cursor);
}

void SetWidgetNamedCursor(GtkWidget* widget, const char* name) {
    if (!widget || !gtk_widget_get_window(widget)) return;
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), name);
    gdk_window_set_cursor(gtk_widget_get_window(widget), cursor);
    if (cursor) g_object_unref(cursor);
}

void PaintImage(cairo_t* cr, const gdi::ImageDC& image, int32_t x, int32_t y) {
    const int32_t w = image.Width(), h = image.Height();
    if (!cr || w <= 0 || h <= 0) return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    // Cairo requires a flush before its pixels are accessed directly and a mark_dirty after they
    // are changed.
    cairo_surface_flush(surface);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    const int dstride = cairo_image_surface_get_stride(surface);
    const uint8_t* src = image.Bits().data();
    const int32_t sstride = image.Stride();
    for (int32_t row = 0; row < h; ++row) {
        // Source and destination rows have different strides, so each row's start is computed
        // separately; the product is widened first to keep large images from overflowing 32 bits.
        const uint8_t* s = src + static_cast<ptrdiff_t>(row) * sstride;
        auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(row) * dstride);
        // Source pixels are three bytes, blue first, and the target is one 32-bit word: bytes
        // 0x10, 0x20, 0x30 become 0x00302010.
        for (int32_t col = 0; col < w; ++col, s += 3)
            d[col] = (static_cast<uint32_t>(s[2]) << 16) | (static_cast<uint32_t>(s[1]) << 8) | s[0];
    }
    cairo_surface_mark_dirty(surface);
    cairo_save(cr);
    cairo_set_source_surface(cr, surface, x, y);
    // SOURCE replaces what is underneath without blending. The save and restore keep this operator
    // and the source surface from leaking into the caller's later drawing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// Gives the position in root window coordinates, not relative to a widget. It returns false when
// there is no default display, seat or pointer device.
bool ScreenPointer(Point* point) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    point->x = x;
    point->y = y;
    return true;
}

}  // namespace vlnwindow
