// Classes and interfaces of the route module VLNRoute.so.
#pragma once

#include "platform/com/com.h"

namespace vlnroute {

// {92E8CAFD-B5C9-42EE-8AC8-1CE58E671E6E}
inline constexpr CLSID CLSID_VLNRouteObject = {
    0x92E8CAFD, 0xB5C9, 0x42EE, {0x8A, 0xC8, 0x1C, 0xE5, 0x8E, 0x67, 0x1E, 0x6E}};
// The dual interface {C8E84462-A0D6-4D6A-8EB9-8C72DE246B86}.
inline constexpr IID IID_IVLNRouteObject = {
    0xC8E84462, 0xA0D6, 0x4D6A, {0x8E, 0xB9, 0x8C, 0x72, 0xDE, 0x24, 0x6B, 0x86}};
// The module's type library {B0D2836C-3E38-4EF3-98BD-8DD562E911C6}.
inline constexpr GUID LIBID_VLNROUTELib = {
    0xB0D2836C, 0x3E38, 0x4EF3, {0x98, 0xBD, 0x8D, 0xD5, 0x62, 0xE9, 0x11, 0xC6}};

inline constexpr char kRouteObjectProgId[] = "Nvk.Veloranet.RouteObject.5";
inline constexpr char kRouteObjectIndependentProgId[] = "Nvk.Veloranet.RouteObject";

// The plug-in's ID, as the frame's events and the plug-in records name it.
inline constexpr char16_t kRoutePluginId[] = u"Route";

}  // namespace vlnroute
