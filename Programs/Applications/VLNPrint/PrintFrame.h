// What the print jobs ask of the frame and the map module's print view.
#pragma once

#include <string>

#include "Programs/Applications/VLNPrint/PrintQR.h"
#include "platform/com/ptr.h"
#include "platform/gdi/dc.h"

namespace vlnprint {

// Frame.MainWindow.MessageBox(text, caption, style); 0 when it cannot be shown.
int32_t FrameMessage(IDispatch* frame, std::u16string_view text, std::u16string_view caption,
                     int32_t style);
// A property of an object as an object (null when it is none).
com::DispPtr ObjectProperty(IDispatch* object, const char16_t* name);
// Frame.Map.CreatePrintView(); null when the frame has no map or the map no print view.
com::DispPtr CreatePrintView(IDispatch* frame);
// Profile.Read("Print"); null when there is no such section.
com::DispPtr ReadPrintSection(IDispatch* frame);
// Profile.Write("Print", item).
void WritePrintSection(IDispatch* frame, IDispatch* item);
// Frame.CreateItem(); null on failure.
com::DispPtr CreateItem(IDispatch* frame);
// A text property of an item (false when it is not a text).
bool TextProperty(IDispatch* object, const char16_t* name, std::u16string* out);
// Frame.MainWindow.GetMapRange("MapWindow", ...) around the window's own centre.
MapRange WindowMapRange(IDispatch* frame);
// The print view's Draw(device context, area, range) with the handles registered meanwhile.
HRESULT DrawPrintView(const com::DispPtr& view, gdi::DeviceContext& dc, const gdi::Rect& area,
                      const MapRange& range);

}  // namespace vlnprint
