// Classes and interfaces of the print module VLNPrint.so.
#pragma once

#include "platform/com/com.h"

namespace vlnprint {

// {F4C1052D-34F2-44B9-800E-85A0895330FB}
inline constexpr CLSID CLSID_VLNPrintObject = {
    0xF4C1052D, 0x34F2, 0x44B9, {0x80, 0x0E, 0x85, 0xA0, 0x89, 0x53, 0x30, 0xFB}};
// The dual interface {5363CEFE-ECBE-4F05-9690-A8A2836DEF99}.
inline constexpr IID IID_IVLNPrintObject = {
    0x5363CEFE, 0xECBE, 0x4F05, {0x96, 0x90, 0xA8, 0xA2, 0x83, 0x6D, 0xEF, 0x99}};
// The module's type library {C58C4D3C-4F8A-42B0-A2C1-256C128B96F9}.
inline constexpr GUID LIBID_VLNPRINTLib = {
    0xC58C4D3C, 0x4F8A, 0x42B0, {0xA2, 0xC1, 0x25, 0x6C, 0x12, 0x8B, 0x96, 0xF9}};

inline constexpr char kPrintObjectProgId[] = "Nvk.Veloranet.PrintObject.5";
inline constexpr char kPrintObjectIndependentProgId[] = "Nvk.Veloranet.PrintObject";

}  // namespace vlnprint
