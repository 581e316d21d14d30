// The cooperation controller module VLNCoopControler.so: its type library and ProgIDs. The class
// id and the interface are those the main program's cooperation server creates it by
// (Programs/Applications/VLNMain/coop/CoopControler.h).
#pragma once

#include "Programs/Applications/VLNMain/coop/CoopControler.h"

namespace coopcontroler {

// The type library VLNCOOPCONTROLERLib {E762AC0F-4028-4075-B9A0-D59B38D7E4F5}.
inline constexpr GUID LIBID_VLNCOOPCONTROLERLib = {
    0xE762AC0F, 0x4028, 0x4075, {0xB9, 0xA0, 0xD5, 0x9B, 0x38, 0xD7, 0xE4, 0xF5}};

inline constexpr char kControlerProgId[] = "Nvk.Veloranet.CoopControlerObject.5";
inline constexpr char kControlerIndependentProgId[] = "Nvk.Veloranet.CoopControlerObject";

}  // namespace coopcontroler
