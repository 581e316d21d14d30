// Classes and interfaces of the update module VLNUpdate.so.
#pragma once

#include "platform/com/com.h"

namespace vlnupdate {

// {6E8B051C-3FA8-4122-89CC-7740B1193E96}
inline constexpr CLSID CLSID_UpdateObject = {
    0x6E8B051C, 0x3FA8, 0x4122, {0x89, 0xCC, 0x77, 0x40, 0xB1, 0x19, 0x3E, 0x96}};
// The dual interface {B20A9C99-F0BC-449A-B681-1DF8A7A7BE84}.
inline constexpr IID IID_IUpdateObject = {
    0xB20A9C99, 0xF0BC, 0x449A, {0xB6, 0x81, 0x1D, 0xF8, 0xA7, 0xA7, 0xBE, 0x84}};
// The module's type library {61A66276-403E-4AF5-88DE-501A32A08BDB}.
inline constexpr GUID LIBID_VLNUPDATELib = {
    0x61A66276, 0x403E, 0x4AF5, {0x88, 0xDE, 0x50, 0x1A, 0x32, 0xA0, 0x8B, 0xDB}};

inline constexpr char kUpdateObjectProgId[] = "Nvk.Veloranet.UpdateObject.5";
inline constexpr char kUpdateObjectIndependentProgId[] = "Nvk.Veloranet.UpdateObject";

}  // namespace vlnupdate
