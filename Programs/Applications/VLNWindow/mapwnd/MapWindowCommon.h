// What the map window and the overview map window share outside their template: calls by name
// with arguments in source order, the view's pixel and position conversions, the sunken border
// of the drawn map area, the map cursors, the stored position text and showing a 24-bit
// drawing on a cairo context. GUI thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNWindow/dib/Geometry.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/image_dc.h"

typedef struct _cairo cairo_t;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkCursor GdkCursor;

namespace vlnwindow {

// Calls a method by name with the arguments in source order; the call's HRESULT (the name's
// look-up error when the target does not know it; E_POINTER without a target).
HRESULT CallByName(IDispatch* target, const char16_t* name, std::vector<com::Variant> args,
                   VARIANT* result = nullptr);

// view.GetMapPoint(x, y, out longitude, out latitude): the position under a client pixel.
HRESULT ViewMapPoint(IDispatch* view, int32_t x, int32_t y, int32_t* longitude, int32_t* latitude);
// view.GetViewPoint(longitude, latitude, out x, out y): the client pixel of a position.
HRESULT ViewViewPoint(IDispatch* view, int32_t longitude, int32_t latitude, int32_t* x, int32_t* y);

// A property read as a 32-bit integer / as a truth value / as text; false when it cannot be
// read or converted.
bool GetI4Property(IDispatch* target, const char16_t* name, int32_t* value);
bool GetBoolProperty(IDispatch* target, const char16_t* name, bool* value);

// The sunken 2-pixel border on the rectangle: grey 151 along the top and left, dark grey 102
// just inside, white along the right and bottom.
void DrawSunkenBorder(gdi::DeviceContext* dc, const Rect& r);
inline constexpr gdi::ColorRef kBorderOuter = gdi::Rgb(151, 151, 151);
inline constexpr gdi::ColorRef kBorderInner = gdi::Rgb(102, 102, 102);
inline constexpr gdi::ColorRef kBorderLight = gdi::Rgb(255, 255, 255);
// The colour of the other map's range framed on a map.
inline constexpr gdi::ColorRef kRangeFrame = gdi::Rgb(200, 30, 30);

// "%d,%d,%d" of longitude, latitude and scale, and its reading (false unless three numbers
// separated by commas were read, nothing else around them but blanks).
std::u16string FormatPositionText(int32_t longitude, int32_t latitude, int32_t scale);
bool ParsePositionText(std::u16string_view text, int32_t* longitude, int32_t* latitude, int32_t* scale);

// The map cursors: 390 over the map (an open hand, ready to drag) and 391 while dragging (a
// closed hand). A new cursor for the widget's display (the caller unrefs it); null without one.
inline constexpr int kCursorReady = 390;
inline constexpr int kCursorDragging = 391;
GdkCursor* MakeMapCursor(GtkWidget* widget, int id);
// Sets the cursor of the widget's window: one of the two map cursors or a named system cursor.
void SetWidgetCursor(GtkWidget* widget, int mapCursor);
void SetWidgetNamedCursor(GtkWidget* widget, const char* name);

// Paints the image with its top-left corner at (x, y) of the cairo context.
void PaintImage(cairo_t* cr, const gdi::ImageDC& image, int32_t x, int32_t y);

// The pointer's screen position; false when it is unknown.
bool ScreenPointer(Point* point);

}  // namespace vlnwindow
