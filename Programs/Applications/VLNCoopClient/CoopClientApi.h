// The cooperation API as callers see it: the classes, the custom interfaces (derived from
// IUnknown, operations in slot order) and the API's own failure codes. Other applications and
// the main program's second instance create the objects by ProgID through the class registry
// and call these interfaces; the objects reach the running map program over the local
// cooperation connection.
#pragma once

#include "platform/com/com.h"
#include "platform/com/ptr.h"

// VELORANET_COOPERATE, ProgID "CoopClient.VLNCooperate.1".
// {5DF26BEB-BD13-423D-AC71-36FAA4CDF8E1}
inline constexpr CLSID CLSID_VELORANET_COOPERATE = {
    0x5DF26BEB, 0xBD13, 0x423D, {0xAC, 0x71, 0x36, 0xFA, 0xA4, 0xCD, 0xF8, 0xE1}};
inline constexpr char kCooperateProgId[] = "CoopClient.VLNCooperate.1";

// VELORANET_COOPERATE2, 3 and 4; the version-independent ProgID names the fourth.
// {5D1D2834-92F9-4398-8177-4DD9E155B139}
inline constexpr CLSID CLSID_VELORANET_COOPERATE2 = {
    0x5D1D2834, 0x92F9, 0x4398, {0x81, 0x77, 0x4D, 0xD9, 0xE1, 0x55, 0xB1, 0x39}};
// {248883C0-8F11-4B4A-9103-7936293849F9}
inline constexpr CLSID CLSID_VELORANET_COOPERATE3 = {
    0x248883C0, 0x8F11, 0x4B4A, {0x91, 0x03, 0x79, 0x36, 0x29, 0x38, 0x49, 0xF9}};
// {B8AB32CD-3186-4670-9366-97991350EA20}
inline constexpr CLSID CLSID_VELORANET_COOPERATE4 = {
    0xB8AB32CD, 0x3186, 0x4670, {0x93, 0x66, 0x97, 0x99, 0x13, 0x50, 0xEA, 0x20}};
inline constexpr char kCooperate2ProgId[] = "CoopClient.VLNCooperate.2";
inline constexpr char kCooperate3ProgId[] = "CoopClient.VLNCooperate.3";
inline constexpr char kCooperate4ProgId[] = "CoopClient.VLNCooperate.4";
inline constexpr char kCooperateVersionIndependentProgId[] = "CoopClient.VLNCooperate";

// {44A4E2F2-9C0E-4DE5-83BB-745A0C065635}
inline constexpr IID IID_IVLNCooperate = {
    0x44A4E2F2, 0x9C0E, 0x4DE5, {0x83, 0xBB, 0x74, 0x5A, 0x0C, 0x06, 0x56, 0x35}};
// {ECFEA6DD-C9AB-4E86-93D8-C6B0DC22BCD7}
inline constexpr IID IID_IVLNCooperate2 = {
    0xECFEA6DD, 0xC9AB, 0x4E86, {0x93, 0xD8, 0xC6, 0xB0, 0xDC, 0x22, 0xBC, 0xD7}};
// {B2A9DCC9-E9ED-4B35-8D6A-75DD96FADD0D}
inline constexpr IID IID_IVLNCooperate3 = {
    0xB2A9DCC9, 0xE9ED, 0x4B35, {0x8D, 0x6A, 0x75, 0xDD, 0x96, 0xFA, 0xDD, 0x0D}};
// {A811C41B-8C1F-462C-A03A-2B75E24E3552}
inline constexpr IID IID_IVLNCooperate4 = {
    0xA811C41B, 0x8C1F, 0x462C, {0xA0, 0x3A, 0x2B, 0x75, 0xE2, 0x4E, 0x35, 0x52}};
// {6F38BB30-F8B6-4854-9F78-717304FA2821}
inline constexpr IID IID_IVLNCooperateCallBack = {
    0x6F38BB30, 0xF8B6, 0x4854, {0x9F, 0x78, 0x71, 0x73, 0x04, 0xFA, 0x28, 0x21}};

// VLNCOOP_FATALERROR_CODE.
inline constexpr HRESULT VLN_E_RUN_APPLICATION = MakeHResult(0xA0000001);
inline constexpr HRESULT VLN_E_CONNECT_APPLICATION = MakeHResult(0xA0000002);
inline constexpr HRESULT VLN_E_SERVER_OUT_OF_SERVICE = MakeHResult(0xA0000003);
inline constexpr HRESULT VLN_E_TIMEOUT = MakeHResult(0xA0000004);
inline constexpr HRESULT VLN_E_CANCELED = MakeHResult(0xA0000005);
inline constexpr HRESULT VLN_E_UNAUTHRIZED = MakeHResult(0xA0000006);
inline constexpr HRESULT VLN_E_NOT_CONNECT_INTERNET = MakeHResult(0xA0000007);

// Implemented by the calling application; called about once a second while a call waits. A
// non-zero value written to *Cancel stops the wait.
struct IVLNCooperateCallBack : IUnknown {
    virtual HRESULT OnProgress(LONG* Cancel) = 0;

protected:
    ~IVLNCooperateCallBack() = default;
};

struct IVLNCooperate : IUnknown {
    virtual HRESULT CallMap(LONG Longitude, LONG Latitude, LONG RealScale) = 0;
    virtual HRESULT GetLonLat(LONG* Longitude, LONG* Latitude) = 0;
    virtual HRESULT GetRealScale(LONG* RealScale) = 0;
    virtual HRESULT GetLonLatFromAddress(BSTR Address, LONG* Longitude, LONG* Latitude,
                                         LONG* Status) = 0;
    virtual HRESULT SearchFromAddress(BSTR Address) = 0;
    virtual HRESULT SearchFromStationName(BSTR StationName) = 0;
    virtual HRESULT SearchFromZipcode(BSTR Zipcode) = 0;
    virtual HRESULT SearchFromSpotNameByArea(BSTR SpotName, USHORT* AreaCode, LONG AreaCodeCount,
                                             LONG* Genre, LONG GenreCount) = 0;
    virtual HRESULT SearchFromSpotNameByRange(BSTR SpotName, LONG Range, LONG* Genre,
                                              LONG GenreCount) = 0;
    virtual HRESULT CheckInstalled(LONG* Status) = 0;
    virtual HRESULT GetProductInfo(BSTR* AppName, BSTR* Version) = 0;
    virtual HRESULT put_CallBack(IVLNCooperateCallBack* CallBack) = 0;
    virtual HRESULT get_CallBack(IVLNCooperateCallBack** CallBack) = 0;

protected:
    ~IVLNCooperate() = default;
};

// What GetOnlineStatus fills (48 bytes).
struct ONLINE_INFO {
    int32_t cbSize;
    int32_t bOnline;
    int32_t lStatus;
    DATE Expire;
    char strAccessKey[19];
};
static_assert(sizeof(ONLINE_INFO) == 48, "ONLINE_INFO is the 48-byte record");

// The 13 operations of IVLNCooperate, then these two.
struct IVLNCooperate2 : IVLNCooperate {
    virtual HRESULT AddBookmark(IDispatch* pdispBookmarkArray, BSTR bstrFolder) = 0;
    virtual HRESULT AddRoute(BSTR bstrFileName, BSTR bstrBlob) = 0;

protected:
    ~IVLNCooperate2() = default;
};

// The 13 operations of IVLNCooperate and nothing more.
struct IVLNCooperate3 : IVLNCooperate {
protected:
    ~IVLNCooperate3() = default;
};

struct IVLNCooperate4 : IVLNCooperate {
    virtual HRESULT GetOnlineStatus(ONLINE_INFO* pInfo) = 0;
    virtual HRESULT GetLandName(BSTR* pbstrLandName) = 0;

protected:
    ~IVLNCooperate4() = default;
};

namespace com {
template <>
struct InterfaceId<IVLNCooperate2> {
    static constexpr const IID& value = IID_IVLNCooperate2;
};
template <>
struct InterfaceId<IVLNCooperate3> {
    static constexpr const IID& value = IID_IVLNCooperate3;
};
template <>
struct InterfaceId<IVLNCooperate4> {
    static constexpr const IID& value = IID_IVLNCooperate4;
};
template <>
struct InterfaceId<IVLNCooperate> {
    static constexpr const IID& value = IID_IVLNCooperate;
};
template <>
struct InterfaceId<IVLNCooperateCallBack> {
    static constexpr const IID& value = IID_IVLNCooperateCallBack;
};
}  // namespace com
