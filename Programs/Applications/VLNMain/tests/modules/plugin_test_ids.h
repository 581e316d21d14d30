// Classes of the test plug-in module, shared by the module and the tests that create its objects
// through the plug-in manager.
#pragma once

#include "platform/com/com.h"

namespace plugintest {

// A plug-in object. Script names:
//   ConnectFrame(frame), DisconnectFrame(), Cancel()     methods, each counted
//   Exec, CancelExec                                     read/write properties; reading one
//                                                        that was never assigned fails
//   ConnectCount, DisconnectCount, CancelCount           read-only counters, VT_I4
//   Frame                                                read-only: the frame held, or null
inline constexpr CLSID CLSID_PluginObject = {
    0xbd8b630e, 0x9b19, 0x4dba, {0x94, 0xdf, 0x95, 0xa4, 0xc1, 0x80, 0xc2, 0x26}};
inline constexpr char kPluginObjectProgId[] = "Nvk.Veloranet.PmTestPlugin.5";

// A class whose objects fail their construction with kFailingCode.
inline constexpr CLSID CLSID_FailingObject = {
    0xecdebc6f, 0x7833, 0x4aa8, {0xa1, 0xcd, 0xac, 0x4b, 0xb1, 0x56, 0xa9, 0x7d}};
inline constexpr char kFailingObjectProgId[] = "Nvk.Veloranet.PmTestFailing.5";
inline constexpr HRESULT kFailingCode = E_ACCESSDENIED;

// Recorded by the tests as living in a module file that does not exist.
inline constexpr CLSID CLSID_MissingModule = {
    0x28be1f8c, 0xe247, 0x4114, {0x90, 0x16, 0xba, 0xa2, 0x25, 0x20, 0xce, 0x4e}};
inline constexpr char kMissingModuleProgId[] = "Nvk.Veloranet.PmTestMissing.5";

}  // namespace plugintest
