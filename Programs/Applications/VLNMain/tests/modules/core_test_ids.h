// Classes of the test stand-ins for the core modules (map, connection, window) and of a test
// plug-in, for the tests that start the real program. The product never ships these modules.
#pragma once

#include "platform/com/com.h"

namespace vlnmain_test {

// {9D931584-4997-43E0-ABC7-7D30F8478FE4}
inline constexpr CLSID CLSID_TestMap = {
    0x9D931584, 0x4997, 0x43E0, {0xAB, 0xC7, 0x7D, 0x30, 0xF8, 0x47, 0x8F, 0xE4}};
// {E29F01D5-3C4A-4015-83C4-7F430FC676DA}
inline constexpr CLSID CLSID_TestConnect = {
    0xE29F01D5, 0x3C4A, 0x4015, {0x83, 0xC4, 0x7F, 0x43, 0x0F, 0xC6, 0x76, 0xDA}};
// {A9D2F996-FE3B-4291-99CB-CFC264D6143C}
inline constexpr CLSID CLSID_TestWindow = {
    0xA9D2F996, 0xFE3B, 0x4291, {0x99, 0xCB, 0xCF, 0xC2, 0x64, 0xD6, 0x14, 0x3C}};
// {1943AD00-0A6E-4DC1-A945-379223A453D4}
inline constexpr CLSID CLSID_TestPlugin = {
    0x1943AD00, 0x0A6E, 0x4DC1, {0xA9, 0x45, 0x37, 0x92, 0x23, 0xA4, 0x53, 0xD4}};

inline constexpr char kTestMapProgId[] = "VLNTest.Map.1";
inline constexpr char kTestConnectProgId[] = "VLNTest.Connect.1";
inline constexpr char kTestWindowProgId[] = "VLNTest.Window.1";
inline constexpr char kTestPluginProgId[] = "VLNTest.Plugin.1";

}  // namespace vlnmain_test
