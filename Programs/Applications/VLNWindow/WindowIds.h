// Classes of the window module VLNWindow.so.
#pragma once

#include "platform/com/com.h"

namespace vlnwindow {

// {91B83473-AA78-476C-8448-114202F7BB0C}
inline constexpr CLSID CLSID_VLNWindowObject = {
    0x91B83473, 0xAA78, 0x476C, {0x84, 0x48, 0x11, 0x42, 0x02, 0xF7, 0xBB, 0x0C}};
// {2AFBB813-FFB2-44B1-B565-CF941EB5999A}
inline constexpr CLSID CLSID_DateTimePickerCtrl = {
    0x2AFBB813, 0xFFB2, 0x44B1, {0xB5, 0x65, 0xCF, 0x94, 0x1E, 0xB5, 0x99, 0x9A}};
// {F1E3DD9F-904D-4046-83AF-7B0F472ECC13}
inline constexpr CLSID CLSID_HistoryEditCtrl = {
    0xF1E3DD9F, 0x904D, 0x4046, {0x83, 0xAF, 0x7B, 0x0F, 0x47, 0x2E, 0xCC, 0x13}};
// The module's type library {2314FF02-CDDE-471F-BADC-DA5CFA54989E}, which lists the classes.
inline constexpr GUID LIBID_VLNWINDOWLib = {
    0x2314FF02, 0xCDDE, 0x471F, {0xBA, 0xDC, 0xDA, 0x5C, 0xFA, 0x54, 0x98, 0x9E}};

// The name ending in ".5" carries the version, and the one below without it is the
// version-independent form, the usual COM pair. Module.cpp puts both beside the class identifier
// in one kClasses row, so they must be changed together.
inline constexpr char kWindowObjectProgId[] = "Nvk.Veloranet.WindowObject.5";
inline constexpr char kWindowObjectIndependentProgId[] = "Nvk.Veloranet.WindowObject";
// CreateControlModel picks the two page controls by class identifier, not by these names, so
// changing a name here does not affect it.
inline constexpr char kDateTimePickerProgId[] = "Nvk.Veloranet.DateTimePickerCtrl.5";
inline constexpr char kDateTimePickerIndependentProgId[] = "Nvk.Veloranet.DateTimePickerCtrl";
inline constexpr char kHistoryEditProgId[] = "Nvk.Veloranet.HistoryEditCtrl.5";
inline constexpr char kHistoryEditIndependentProgId[] = "Nvk.Veloranet.HistoryEditCtrl";

}  // namespace vlnwindow
