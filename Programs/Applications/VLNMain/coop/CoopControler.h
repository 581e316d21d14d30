// The cooperation controller as the main program's cooperation server drives it: a class
// created by its class identifier at the first cooperation request, connected to the frame
// object, then handed every request item.
#pragma once

#include "platform/com/com.h"
#include "platform/com/ptr.h"

// {BBFB64D2-3D66-49E7-8B82-E3F9E5BBC527}
inline constexpr CLSID CLSID_VLNCoopControlerObject = {
    0xBBFB64D2, 0x3D66, 0x49E7, {0x8B, 0x82, 0xE3, 0xF9, 0xE5, 0xBB, 0xC5, 0x27}};
// {8B17625B-AE84-4DF7-9C13-57D277893269}
inline constexpr IID IID_IVLNCoopControlerObject = {
    0x8B17625B, 0xAE84, 0x4DF7, {0x9C, 0x13, 0x57, 0xD2, 0x77, 0x89, 0x32, 0x69}};

// Dual interface; its operations follow the seven of IDispatch in this order.
struct IVLNCoopControlerObject : IDispatch {
    // S_OK with the result item in *ppResult (the method's outcome is its ResultCode); E_FAIL
    // only for a null ppResult.
    virtual HRESULT Request(IDispatch* pRequest, IDispatch** ppResult) = 0;
    // Keeps the frame object for the requests that follow; S_OK.
    virtual HRESULT ConnectFrame(IDispatch* pFrameInterface) = 0;
    // Releases the frame object; S_OK.
    virtual HRESULT DisconnectFrame() = 0;

protected:
    ~IVLNCoopControlerObject() = default;
};

namespace com {
template <>
struct InterfaceId<IVLNCoopControlerObject> {
    static constexpr const IID& value = IID_IVLNCoopControlerObject;
};
}  // namespace com
