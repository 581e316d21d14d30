// Classes and interfaces of the real-time information module VLNRealTime.so.
#pragma once

#include "platform/com/com.h"

namespace vlnrealtime {

// {41DE45AB-13FF-452D-8349-D95806EFC88F}
inline constexpr CLSID CLSID_VLNRealTimeObject = {
    0x41DE45AB, 0x13FF, 0x452D, {0x83, 0x49, 0xD9, 0x58, 0x06, 0xEF, 0xC8, 0x8F}};
// The dual interface IVLNRealTimeObject {2085DA47-6B3B-4747-B249-7BE3AE3CB04E}.
inline constexpr IID IID_IVLNRealTimeObject = {
    0x2085DA47, 0x6B3B, 0x4747, {0xB2, 0x49, 0x7B, 0xE3, 0xAE, 0x3C, 0xB0, 0x4E}};
// The module's type library {09D826E6-6513-49F9-82DF-627E414D5EE4}.
inline constexpr GUID LIBID_VLNREALTIMELib = {
    0x09D826E6, 0x6513, 0x49F9, {0x82, 0xDF, 0x62, 0x7E, 0x41, 0x4D, 0x5E, 0xE4}};

inline constexpr char kRealTimeObjectProgId[] = "Nvk.Veloranet.RealTimeObject.5";
inline constexpr char kRealTimeObjectIndependentProgId[] = "Nvk.Veloranet.RealTimeObject";

}  // namespace vlnrealtime
