// Class identifiers of the test module, shared by the module and the tests that load it.
#pragma once

#include "platform/com/com.h"

namespace classreg_test {

// Answers IDispatch; members Name, LockCount (the module's lock count) and ModulePath.
inline constexpr CLSID CLSID_TestObject = {
    0x0e9e51dc, 0x9f56, 0x4132, {0xab, 0x21, 0x4a, 0x73, 0xc6, 0x2c, 0xf0, 0x48}};
inline constexpr char kTestObjectProgId[] = "Nvk.Veloranet.TestObject.1";
inline constexpr char kTestObjectIndependentProgId[] = "Nvk.Veloranet.TestObject";

// A second class of the same module, with the same members.
inline constexpr CLSID CLSID_TestOther = {
    0x3f7e9348, 0x3c16, 0x4a0e, {0x85, 0x2b, 0x55, 0xbe, 0x13, 0xa3, 0xd7, 0xa2}};
inline constexpr char kTestOtherProgId[] = "Nvk.Veloranet.TestOther.1";
inline constexpr char kTestOtherIndependentProgId[] = "Nvk.Veloranet.TestOther";

// A class whose objects fail their construction with kFailingCode.
inline constexpr CLSID CLSID_TestFailing = {
    0x9bc44bb5, 0xb6d6, 0x40d0, {0xb8, 0x92, 0x52, 0xeb, 0x05, 0x94, 0xba, 0xb5}};
inline constexpr char kTestFailingProgId[] = "Nvk.Veloranet.TestFailing.1";
inline constexpr HRESULT kFailingCode = E_ACCESSDENIED;

// Recorded in tests as living in the test module, but not one of its classes.
inline constexpr CLSID CLSID_NotInModule = {
    0x8320a0d9, 0x4b38, 0x44bf, {0xb7, 0x5a, 0xb5, 0x09, 0x48, 0xc7, 0x23, 0x67}};

}  // namespace classreg_test
