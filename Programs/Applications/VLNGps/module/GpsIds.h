// Classes and interfaces of the GPS module VLNGps.so.
#pragma once

#include "platform/com/com.h"

namespace vlngps {

// {BE2068F8-10AB-4FCB-AAD2-F604CC3EEE2B}
inline constexpr CLSID CLSID_VLNGpsObject = {
    0xBE2068F8, 0x10AB, 0x4FCB, {0xAA, 0xD2, 0xF6, 0x04, 0xCC, 0x3E, 0xEE, 0x2B}};
// The dual interface {90CB26B6-E2CB-40C2-977F-BA1AD669CBD2}.
inline constexpr IID IID_IVLNGpsObject = {
    0x90CB26B6, 0xE2CB, 0x40C2, {0x97, 0x7F, 0xBA, 0x1A, 0xD6, 0x69, 0xCB, 0xD2}};
// The module's type library {A4B97D67-9B2D-4789-B2BB-DC679169E30E}.
inline constexpr GUID LIBID_VLNGPSLib = {
    0xA4B97D67, 0x9B2D, 0x4789, {0xB2, 0xBB, 0xDC, 0x67, 0x91, 0x69, 0xE3, 0x0E}};

inline constexpr char kGpsObjectProgId[] = "Nvk.Veloranet.GpsObject.1";
inline constexpr char kGpsObjectIndependentProgId[] = "Nvk.Veloranet.GpsObject";

// The plug-in's ID, as the plug-in records and the frame name it; also the name of its layers
// and of a loaded log's route drawer.
inline constexpr char16_t kGpsPluginId[] = u"Gps";

}  // namespace vlngps
