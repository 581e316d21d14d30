// Classes and interfaces of the mail module VLNMail.so.
#pragma once

#include "platform/com/com.h"

namespace vlnmail {

// {3A8BCC60-711B-4C29-9923-2BF05B81F275}
inline constexpr CLSID CLSID_VLNMailObject = {
    0x3A8BCC60, 0x711B, 0x4C29, {0x99, 0x23, 0x2B, 0xF0, 0x5B, 0x81, 0xF2, 0x75}};
// The dual interface IVLNMailObject {FF636509-D0AB-427A-B8CE-EB62872D7E34}.
inline constexpr IID IID_IVLNMailObject = {
    0xFF636509, 0xD0AB, 0x427A, {0xB8, 0xCE, 0xEB, 0x62, 0x87, 0x2D, 0x7E, 0x34}};
// The module's type library {10CAC3D5-BCDF-484C-9C2E-954D28FA1B97}.
inline constexpr GUID LIBID_VLNMAILLib = {
    0x10CAC3D5, 0xBCDF, 0x484C, {0x9C, 0x2E, 0x95, 0x4D, 0x28, 0xFA, 0x1B, 0x97}};

inline constexpr char kMailObjectProgId[] = "Nvk.Veloranet.MailObject.5";
inline constexpr char kMailObjectIndependentProgId[] = "Nvk.Veloranet.MailObject";

}  // namespace vlnmail
