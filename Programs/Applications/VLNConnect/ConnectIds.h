// Classes of the connection module VLNConnect.so.
#pragma once

#include "platform/com/com.h"

namespace vlnconnect {

// {513CEBF2-F6FC-43CC-9E77-2CA32EA102AE}
inline constexpr CLSID CLSID_VLNConnectObject = {
    0x513CEBF2, 0xF6FC, 0x43CC, {0x9E, 0x77, 0x2C, 0xA3, 0x2E, 0xA1, 0x02, 0xAE}};
// {3FBDAD2D-086A-47B8-933F-99E844CE0243}
inline constexpr CLSID CLSID_VLNUserInfoObject = {
    0x3FBDAD2D, 0x086A, 0x47B8, {0x93, 0x3F, 0x99, 0xE8, 0x44, 0xCE, 0x02, 0x43}};
// The module's type library {3E3605BA-47FB-4E01-A61D-92653B7FBF6F}, which lists the classes.
inline constexpr GUID LIBID_VLNCONNECTLib = {
    0x3E3605BA, 0x47FB, 0x4E01, {0xA6, 0x1D, 0x92, 0x65, 0x3B, 0x7F, 0xBF, 0x6F}};

inline constexpr char kConnectObjectProgId[] = "Nvk.Veloranet.ConnectObject.5";
inline constexpr char kConnectObjectIndependentProgId[] = "Nvk.Veloranet.ConnectObject";
inline constexpr char kUserInfoObjectProgId[] = "Nvk.Veloranet.UserInfoObject.5";
inline constexpr char kUserInfoObjectIndependentProgId[] = "Nvk.Veloranet.UserInfoObject";

}  // namespace vlnconnect
