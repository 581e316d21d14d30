// The other three classes of the cooperation API. Each holds one CVLNCooperateObject, made
// with it, and hands it the 13 operations of IVLNCooperate unchanged (the callback set on any
// of them is the one their calls use); their own operations work through it as well.
//
//   CVLNCooperateObject2  IVLNCooperate2 (AddBookmark, AddRoute) and the script entries
//                         CallMap, AddBookmark, AddRoute
//   CVLNCooperateObject3  IVLNCooperate3 and the script entries SearchFromAddress,
//                         SearchFromStationName, SearchFromZipcode
//   CVLNCooperateObject4  IVLNCooperate4 (GetOnlineStatus, GetLandName)
//
// Script entries are answered by name (case-sensitive, DISPID 1000 + row). Arguments of
// another count or type answer E_INVALIDARG without a call; once they pass, the entry answers
// S_OK whatever the call returned, and sets no result.
#pragma once

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "Programs/Applications/VLNCoopClient/VLNCooperate.h"
#include "core/Dispatch.h"
#include "platform/com/object.h"

namespace coopclient {

inline constexpr LONG kMaxScriptBookmarks = 150;

template <class Interface>
class CCooperateForwarder : public Interface {
public:
    HRESULT FinalConstruct() {
        CVLNCooperateObject* raw = nullptr;
        HRESULT hr = com::Object<CVLNCooperateObject>::Create(&raw);
        if (FAILED(hr)) return hr;
        inner_ = raw;
        return S_OK;
    }
    CVLNCooperateObject* Inner() const { return inner_.Get(); }

    HRESULT CallMap(LONG a, LONG b, LONG c) override { return inner_->CallMap(a, b, c); }
    HRESULT GetLonLat(LONG* a, LONG* b) override { return inner_->GetLonLat(a, b); }
    HRESULT GetRealScale(LONG* a) override { return inner_->GetRealScale(a); }
    HRESULT GetLonLatFromAddress(BSTR a, LONG* b, LONG* c, LONG* d) override {
        return inner_->GetLonLatFromAddress(a, b, c, d);
    }
    HRESULT SearchFromAddress(BSTR a) override { return inner_->SearchFromAddress(a); }
    HRESULT SearchFromStationName(BSTR a) override { return inner_->SearchFromStationName(a); }
    HRESULT SearchFromZipcode(BSTR a) override { return inner_->SearchFromZipcode(a); }
    HRESULT SearchFromSpotNameByArea(BSTR a, USHORT* b, LONG c, LONG* d, LONG e) override {
        return inner_->SearchFromSpotNameByArea(a, b, c, d, e);
    }
    HRESULT SearchFromSpotNameByRange(BSTR a, LONG b, LONG* c, LONG d) override {
        return inner_->SearchFromSpotNameByRange(a, b, c, d);
    }
    HRESULT CheckInstalled(LONG* a) override { return inner_->CheckInstalled(a); }
    HRESULT GetProductInfo(BSTR* a, BSTR* b) override { return inner_->GetProductInfo(a, b); }
    HRESULT put_CallBack(IVLNCooperateCallBack* a) override { return inner_->put_CallBack(a); }
    HRESULT get_CallBack(IVLNCooperateCallBack** a) override { return inner_->get_CallBack(a); }

protected:
    CCooperateForwarder() = default;
    virtual ~CCooperateForwarder() = default;

    com::Ptr<CVLNCooperateObject> inner_;
};

class CVLNCooperateObject2 : public CCooperateForwarder<IVLNCooperate2>,
                             public core::IDispatchNoTIImpl<CVLNCooperateObject2> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CVLNCooperateObject2>* GetDispatchEntries();

    HRESULT AddBookmark(IDispatch* pdispBookmarkArray, BSTR bstrFolder) override;
    HRESULT AddRoute(BSTR bstrFileName, BSTR bstrBlob) override;

    // Script entries.
    HRESULT ScriptCallMap(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptAddBookmark(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptAddRoute(DISPPARAMS* p, VARIANT* r);

protected:
    CVLNCooperateObject2() = default;
    ~CVLNCooperateObject2() override = default;
    template <class, class>
    friend class com::Object;
};

class CVLNCooperateObject3 : public CCooperateForwarder<IVLNCooperate3>,
                             public core::IDispatchNoTIImpl<CVLNCooperateObject3> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CVLNCooperateObject3>* GetDispatchEntries();

    HRESULT ScriptSearchFromAddress(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptSearchFromStationName(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptSearchFromZipcode(DISPPARAMS* p, VARIANT* r);

protected:
    CVLNCooperateObject3() = default;
    ~CVLNCooperateObject3() override = default;
    template <class, class>
    friend class com::Object;
};

class CVLNCooperateObject4 : public CCooperateForwarder<IVLNCooperate4> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    HRESULT GetOnlineStatus(ONLINE_INFO* pInfo) override;
    HRESULT GetLandName(BSTR* pbstrLandName) override;

protected:
    CVLNCooperateObject4() = default;
    ~CVLNCooperateObject4() override = default;
    template <class, class>
    friend class com::Object;
};

}  // namespace coopclient
