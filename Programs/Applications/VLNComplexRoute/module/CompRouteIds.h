// Classes and interfaces of the door-to-door route module VLNComplexRoute.so.
#pragma once

#include "platform/com/com.h"

namespace vlncomproute {

// {08E976E6-B25E-4FB3-90EF-103FF3EAF69D}
inline constexpr CLSID CLSID_VLNCompRouteObj = {
    0x08E976E6, 0xB25E, 0x4FB3, {0x90, 0xEF, 0x10, 0x3F, 0xF3, 0xEA, 0xF6, 0x9D}};
// The dual interface {235D09A0-757D-49D6-AA94-EC6E319EC0F6}.
inline constexpr IID IID_IVLNCompRouteObj = {
    0x235D09A0, 0x757D, 0x49D6, {0xAA, 0x94, 0xEC, 0x6E, 0x31, 0x9E, 0xC0, 0xF6}};
// The module's type library {E1701D1F-6806-4FBF-B128-6444653393D5}.
inline constexpr GUID LIBID_VLNCOMPLEXROUTELib = {
    0xE1701D1F, 0x6806, 0x4FBF, {0xB1, 0x28, 0x64, 0x44, 0x65, 0x33, 0x93, 0xD5}};

inline constexpr char kCompRouteObjectProgId[] = "Nvk.Veloranet.ComplexRouteObject.5";
inline constexpr char kCompRouteObjectIndependentProgId[] = "Nvk.Veloranet.ComplexRouteObject";

// The plug-in's ID, as the frame's events and the plug-in records name it.
inline constexpr char16_t kCompRoutePluginId[] = u"ComplexRoute";

}  // namespace vlncomproute
