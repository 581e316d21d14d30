// Classes and interfaces of the search module VLNSearch.so.
#pragma once

#include "platform/com/com.h"

namespace vlnsearch {

// {23E1B20D-F1B2-46B0-8AEB-8F7E16267D62}
inline constexpr CLSID CLSID_VLNSearchObject = {
    0x23E1B20D, 0xF1B2, 0x46B0, {0x8A, 0xEB, 0x8F, 0x7E, 0x16, 0x26, 0x7D, 0x62}};
// The dual interface {D29CACC8-F35C-4526-B5FC-EA9775946E0F}.
inline constexpr IID IID_IVLNSearchObject = {
    0xD29CACC8, 0xF35C, 0x4526, {0xB5, 0xFC, 0xEA, 0x97, 0x75, 0x94, 0x6E, 0x0F}};
// The module's type library {86B98A34-F882-4604-B952-3217E9747155}.
inline constexpr GUID LIBID_VLNSEARCHLib = {
    0x86B98A34, 0xF882, 0x4604, {0xB9, 0x52, 0x32, 0x17, 0xE9, 0x74, 0x71, 0x55}};

inline constexpr char kSearchObjectProgId[] = "Nvk.Veloranet.SearchObject.5";
inline constexpr char kSearchObjectIndependentProgId[] = "Nvk.Veloranet.SearchObject";

}  // namespace vlnsearch
