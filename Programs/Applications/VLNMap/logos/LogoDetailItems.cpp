/*
 * Builds the script-visible items for a logo details answer. ReadLogoDetails parses the whole
 * answer before it makes anything, then wraps one core item per record, gives the wrapper the
 * bitmap made from the logo table and fills in the properties. The items gather in a local
 * container that reaches the caller only after the last record has succeeded. On an earlier return
 * the local references go, and with them the wrappers, whose destructor deletes their bitmaps.
 */
#include "Programs/Applications/VLNMap/logos/LogoDetailItems.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/bitmaps.h"

namespace vlnmap {

namespace {

// A core item that also owns the bitmap in its Image property. Every call is passed on to
// the inner item; only the lifetime differs.
class CLogoDetailItem : public IDispatch, public IEnumProperties, public IDispatchMemberKind {
public:
    COM_DECLARE_IUNKNOWN()

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        // IUnknown is answered with the IDispatch base, so a query for it gives the same pointer
        // each time, as COM's identity rule demands.
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
        } else if (riid == IID_IEnumProperties) {
            *ppv = static_cast<IEnumProperties*>(this);
        } else if (riid == IID_IDispatchMemberKind) {
            *ppv = static_cast<IDispatchMemberKind*>(this);
        } else {
            return E_NOINTERFACE;
        }
        return S_OK;
    }

    // Must succeed before any forwarded call, because the forwarding methods use the three inner
    // pointers without a null check.
    bool Init() {
        inner_ = core::NewItem();
        if (!inner_) return false;
        enum_ = inner_.As<IEnumProperties>();
        kind_ = inner_.As<IDispatchMemberKind>();
        return enum_ && kind_;
    }
    // Call it at most once per item: a second call would overwrite the first handle, which would
    // then not be deleted.
    void OwnBitmap(ILogoBitmaps* bitmaps, LONG handle) {
        bitmaps_ = bitmaps;
        bitmap_ = handle;
    }

    // IDispatch
    HRESULT GetTypeInfoCount(UINT* pctinfo) override { return inner_->GetTypeInfoCount(pctinfo); }
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
        return inner_->GetTypeInfo(iTInfo, lcid, ppTInfo);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgDispId) override {
        return inner_->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
    }
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                   UINT* puArgErr) override {
        return inner_->Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo,
                              puArgErr);
    }
    // IEnumProperties
    HRESULT GetCount(LONG* pCount) override { return enum_->GetCount(pCount); }
    HRESULT GetDispID(LONG index, DISPID* pDispID) override {
        return enum_->GetDispID(index, pDispID);
    }
    HRESULT GetName(DISPID dispid, BSTR* pName) override { return enum_->GetName(dispid, pName); }
    HRESULT GetValue(DISPID dispid, VARIANT* pValue) override {
        return enum_->GetValue(dispid, pValue);
    }
    // IDispatchMemberKind
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override {
        return kind_->GetMemberKind(dispid, pKind);
    }

protected:
    CLogoDetailItem() = default;
    // An item whose pair has no logo never gets OwnBitmap, so it keeps the null pointer and handle
    // 0 and deletes nothing.
    virtual ~CLogoDetailItem() {
        if (bitmaps_ != nullptr && bitmap_ != 0) bitmaps_->DeleteBitmap(bitmap_);
    }
    template <class, class>
    friend class com::Object;

private:
    com::DispPtr inner_;
    com::Ptr<IEnumProperties> enum_;
    com::Ptr<IDispatchMemberKind> kind_;
    ILogoBitmaps* bitmaps_ = nullptr;
    LONG bitmap_ = 0;
};

bool PutText(IDispatch* item, const std::u16string& name, const std::u16string& value) {
    com::Variant v{std::u16string_view(value)};
    return SUCCEEDED(core::PutItemProperty(item, name.c_str(), &v));
}

}  // namespace

int ReadLogoDetails(const std::uint8_t* data, std::size_t size, const CLogoTable& table,
                    ILogoBitmaps* bitmaps, core::CContainer** container) {
    if (container == nullptr) return kLogoDetailsNoBitmap;
    std::vector<LogoDetailRecord> records;
    const int parsed = ParseLogoDetails(data, size, &records);
    if (parsed != kLogoDetailsOk) return parsed;

    com::Ptr<core::CContainer> made = core::NewContainer();
    if (!made) return kLogoDetailsNoBitmap;
    for (const LogoDetailRecord& record : records) {
        com::Ptr<CLogoDetailItem> item = com::Make<CLogoDetailItem>();
        if (!item || !item->Init()) return kLogoDetailsNoBitmap;
        LONG handle = 0;
        LogoImage image;
        // A pair the table does not know skips this block, so `bitmaps` may be null as long as no
        // record has a logo.
        if (table.MakeLogoImage(record.large, record.small, &image)) {
            if (bitmaps == nullptr) return kLogoDetailsNoBitmap;
            handle = bitmaps->CreateBitmap(image);
            if (handle == 0) return kLogoDetailsNoBitmap;
            // Ownership passes before the first property is put, so each failing return below
            // still deletes this bitmap.
            item->OwnBitmap(bitmaps, handle);
        }
        // Image is put even when the handle is 0, so it stays the first property of each item.
        com::Variant imageValue;
        imageValue.SetI4(handle);
        IDispatch* disp = static_cast<IDispatch*>(item.Get());
        if (FAILED(core::PutItemProperty(disp, u"Image", &imageValue))) return kLogoDetailsNoBitmap;
        for (const auto& [name, value] : LogoDetailTexts(record, table)) {
            if (!PutText(disp, name, value)) return kLogoDetailsNoBitmap;
        }
        if (!made->Add(disp)) return kLogoDetailsNoBitmap;
    }
    *container = made.Detach();
    return kLogoDetailsOk;
}

namespace {

class CProcessLogoBitmaps : public ILogoBitmaps {
public:
    LONG CreateBitmap(const LogoImage& image) override {
        // A picture of 3 x 2 must bring 6 pixels. On a mismatch the 0 makes ReadLogoDetails give
        // up, and the pixel pointer is not handed on.
        if (image.pixels.size() !=
            static_cast<size_t>(image.width) * static_cast<size_t>(std::max(image.height, 0)))
            return 0;
        return static_cast<LONG>(
            gdi::CreateBitmapHandle(image.width, image.height, image.pixels.data()));
    }
    void DeleteBitmap(LONG handle) override {
        gdi::DeleteBitmapHandle(static_cast<uint32_t>(handle));
    }
};

}  // namespace

ILogoBitmaps* ProcessLogoBitmaps() {
    // The object is never deleted, so an item released while the process shuts down can still call
    // DeleteBitmap on it.
    static CProcessLogoBitmaps* bitmaps = new CProcessLogoBitmaps;
    return bitmaps;
}

}  // namespace vlnmap
