// The product information (Frame.ProductInfo): the product's name, version and copyright line,
// shown by the version dialog and the news window.
//
// Script names (DISPID 1000 + row), all read-only properties answering VT_BSTR:
//   0 Name       "NORVIK Veloranet"
//   1 Version    "10.1.3"
//   2 Copyright  the maker's copyright line
// The texts are fixed in the program: they do not follow the file version of the program or any
// setting. Assigning one of them answers E_FAIL.
#pragma once

#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/com/object.h"

namespace vlnmain {

inline constexpr char16_t kProductName[] = u"NORVIK Veloranet";
inline constexpr char16_t kProductVersion[] = u"10.1.3";
inline constexpr char16_t kProductCopyright[] =
    u"Copyright (C) NORVIK CORPORATION. All rights reserved.";

class CProductInfoObj : public core::IDispatchNoTIImpl<CProductInfoObj> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CProductInfoObj>* GetDispatchEntries();

    // Handlers of the name table.
    HRESULT GetName(DISPPARAMS* p, VARIANT* r);
    HRESULT GetVersion(DISPPARAMS* p, VARIANT* r);
    HRESULT GetCopyright(DISPPARAMS* p, VARIANT* r);

protected:
    CProductInfoObj() = default;
    virtual ~CProductInfoObj() = default;
    template <class, class>
    friend class com::Object;

private:
    CProductInfoObj(const CProductInfoObj&) = delete;
    CProductInfoObj& operator=(const CProductInfoObj&) = delete;
};

}  // namespace vlnmain
