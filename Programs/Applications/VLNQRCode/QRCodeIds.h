// Classes and interfaces of the QR code module VLNQRCode.so.
#pragma once

#include "platform/com/com.h"

namespace vlnqrcode {

// {F25489B7-617D-430D-88BA-923E4F4B4ACF}
inline constexpr CLSID CLSID_VLNQRCodeObject = {
    0xF25489B7, 0x617D, 0x430D, {0x88, 0xBA, 0x92, 0x3E, 0x4F, 0x4B, 0x4A, 0xCF}};
// The dual interface IVLNQRCodeObject {DB7825B1-2249-4E2D-8652-AD03893E3A11}.
inline constexpr IID IID_IVLNQRCodeObject = {
    0xDB7825B1, 0x2249, 0x4E2D, {0x86, 0x52, 0xAD, 0x03, 0x89, 0x3E, 0x3A, 0x11}};
// The module's type library {FE633E9D-4948-49F5-9DBB-B4B42C9C0296}.
inline constexpr GUID LIBID_VLNQRCODELib = {
    0xFE633E9D, 0x4948, 0x49F5, {0x9D, 0xBB, 0xB4, 0xB4, 0x2C, 0x9C, 0x02, 0x96}};

inline constexpr char kQRCodeObjectProgId[] = "Nvk.Veloranet.VLNQRCodeObject.5";
inline constexpr char kQRCodeObjectIndependentProgId[] = "Nvk.Veloranet.VLNQRCodeObject";

}  // namespace vlnqrcode
