// Helpers the window module's windows share: calls of frame methods by name, single values and
// window rectangles of the settings document through the frame's Profile object, the scale
// text of the status pane and the overview map's scale menu, the scale index table, and a
// message box through the main window object.
//
// Every frame call goes through the frame's IDispatch by name and answers S_OK or the failing
// HRESULT (E_FAIL where said).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNWindow/dib/Geometry.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace vlnwindow {

// Frame.Profile.Read(section), then the property name of that section's item. S_OK with a
// copy of the value; E_FAIL when a step fails, the section is missing or the value is empty
// (never written, null or the empty text).
HRESULT ProfileRead(IDispatch* frame, std::u16string_view section, std::u16string_view name,
                    com::Variant* value);
// The same, as text (the value converted by the automation rules; E_FAIL when it cannot be).
HRESULT ProfileReadString(IDispatch* frame, std::u16string_view section,
                          std::u16string_view name, std::u16string* value);
// A new item from Frame.CreateItem holding only name = value, then
// Frame.Profile.Write(section, item), which merges it into the section. S_OK or E_FAIL.
HRESULT ProfileWrite(IDispatch* frame, std::u16string_view section, std::u16string_view name,
                     std::u16string_view value);

// ProfileRead, then the text read as "%d,%d,%d,%d" in the order top, left, bottom, right.
// E_FAIL (rect untouched) unless four numbers were read.
HRESULT ProfileReadRect(IDispatch* frame, std::u16string_view section, std::u16string_view name,
                        Rect* rect);
// ProfileWrite into section "window" of "%d,%d,%d,%d" made of top, left, bottom, right.
HRESULT ProfileWriteRect(IDispatch* frame, std::u16string_view name, int32_t left, int32_t top,
                         int32_t right, int32_t bottom);
// The text ProfileWriteRect stores for a rectangle, and its reading ("100,50,400,250" is left
// 50, top 100, right 250, bottom 400); ParseRectText is false unless four numbers were read.
std::u16string FormatRectText(int32_t left, int32_t top, int32_t right, int32_t bottom);
bool ParseRectText(std::u16string_view text, Rect* rect);

// Frame.StartPlugin(name) / Frame.StopPlugin(name): the call's HRESULT.
HRESULT CallFrameStartPlugin(IDispatch* frame, std::u16string_view name);
HRESULT CallFrameStopPlugin(IDispatch* frame, std::u16string_view name);
// Frame.SetPosition(identifier, longitude, latitude): S_OK or E_FAIL.
HRESULT CallFrameSetPosition(IDispatch* frame, int32_t longitude, int32_t latitude,
                             std::u16string_view identifier);
// Frame.SetRealScale(identifier, scale): S_OK or E_FAIL.
HRESULT CallFrameSetRealScale(IDispatch* frame, std::u16string_view identifier, int32_t scale);
// Frame.SetActiveSpot("", longitude, latitude, name): S_OK or E_FAIL.
HRESULT CallFrameSetActiveSpot(IDispatch* frame, int32_t longitude, int32_t latitude,
                               std::u16string_view name);
// Frame.Global.name = value: S_OK or E_FAIL.
HRESULT SetGlobalProperty(IDispatch* frame, std::u16string_view name, const VARIANT& value);
// Frame.Home's Longitude, Latitude and RealScale as 32-bit integers; E_FAIL (outputs
// untouched) when any of them cannot be read.
HRESULT GetHomePosition(IDispatch* frame, int32_t* longitude, int32_t* latitude, int32_t* scale);
// Frame.MainWindow.MessageBox(text, caption, style): the button the user chose; 0 when there
// is no frame or a call fails.
int32_t FrameMessageBox(IDispatch* frame, std::u16string_view text, std::u16string_view caption,
                        uint32_t style);

// "1/%03d" below 1000, "1/%d,%03d" below 1000000, else "1/%d,%03d,%03d".
std::u16string FormatScaleText(int32_t realScale);
// 781, 1562, ... 6400000 for the indexes 0 to 13; 6250 for any other index.
int32_t ScaleIndexToRealScale(int32_t index);
// 13.
int32_t GetMaxScaleIndex();

}  // namespace vlnwindow
