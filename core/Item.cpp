#include "core/Item.h"

#include <climits>
#include <cstring>
#include <deque>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace core {
namespace {

// True when the call carries at least one positional argument that can be read.
bool HasArgument(const DISPPARAMS* p) { return p && p->rgvarg && p->cArgs > 0; }

// A property bag. Names are kept in first-lookup order and are never removed; the DISPID of a
// name is kFirstItemDispId plus its place in that order. Bags can be large (a peer's request
// becomes one), so names are found through a hash index over the kept names, and DISPIDs map
// straight to their entry.
class CItem : public IDispatch, public IEnumProperties, public IDispatchMemberKind {
public:
    COM_DECLARE_IUNKNOWN()

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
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

    // IDispatch
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo) *ppTInfo = nullptr;
        return E_NOTIMPL;
    }

    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                          DISPID* rgDispId) override {
        if (!rgszNames || !rgDispId) return E_POINTER;
        if (cNames == 0) return E_INVALIDARG;
        if (!rgszNames[0]) return E_POINTER;
        // Only the first name is looked up, compared code unit by code unit with case (as
        // VarBstrCmp compares).
        const std::u16string_view wanted(rgszNames[0]);
        if (auto found = index_.find(wanted); found != index_.end()) {
            rgDispId[0] = DispIdAt(found->second);
            return S_OK;
        }
        if (entries_.size() >= static_cast<size_t>(INT_MAX - kFirstItemDispId)) {
            return E_OUTOFMEMORY;
        }
        com::Bstr name(wanted);
        if (!name.Get()) return E_OUTOFMEMORY;
        try {
            entries_.push_back(Entry{name.Get()});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        const size_t at = entries_.size() - 1;
        try {
            // The key views the entry's own copy, which lives as long as the bag.
            index_.emplace(std::u16string_view(name.Get(), wanted.size()), at);
        } catch (const std::bad_alloc&) {
            entries_.pop_back();
            return E_OUTOFMEMORY;
        }
        name.Detach();
        // A value put under this DISPID before the name had it now belongs to the name.
        if (auto stray = strays_.find(DispIdAt(at)); stray != strays_.end()) {
            entries_[at].value = stray->second;
            entries_[at].written = true;
            strays_.erase(stray);
        }
        rgDispId[0] = DispIdAt(at);
        return S_OK;
    }

    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO*, UINT*) override {
        if (wFlags & DISPATCH_PROPERTYGET) {
            if (!pVarResult) return E_POINTER;
            if (const VARIANT* stored = FindValue(dispid)) {
                // VariantCopy clears the result before writing and leaves it alone on failure.
                return VariantCopy(pVarResult, stored);
            }
            VariantClear(pVarResult);
            return S_OK;
        }
        if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (!HasArgument(pDispParams)) return DISP_E_BADPARAMCOUNT;
            return Store(dispid, pDispParams->rgvarg[0]);
        }
        // A method call on a bag does nothing.
        return S_OK;
    }

    // IEnumProperties
    HRESULT GetCount(LONG* pCount) override {
        if (!pCount) return E_POINTER;
        *pCount = static_cast<LONG>(entries_.size());
        return S_OK;
    }

    HRESULT GetDispID(LONG index, DISPID* pDispID) override {
        if (!pDispID) return E_POINTER;
        if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return DISP_E_BADINDEX;
        *pDispID = DispIdAt(static_cast<size_t>(index));
        return S_OK;
    }

    HRESULT GetName(DISPID dispid, BSTR* pName) override {
        if (!pName) return E_POINTER;
        *pName = nullptr;
        const Entry* e = EntryOf(dispid);
        if (!e) return E_INVALIDARG;
        BSTR copy = SysAllocStringLen(e->name, SysStringLen(e->name));
        if (!copy) return E_OUTOFMEMORY;
        *pName = copy;
        return S_OK;
    }

    HRESULT GetValue(DISPID dispid, VARIANT* pValue) override {
        if (!pValue) return E_POINTER;
        if (const VARIANT* stored = FindValue(dispid)) return VariantCopy(pValue, stored);
        // A name that was only read counts as the number 0 for the modules' own readers.
        VariantClear(pValue);
        pValue->vt = VT_I4;
        pValue->lVal = 0;
        return S_OK;
    }

    // IDispatchMemberKind: every member of a bag is a plain property.
    HRESULT GetMemberKind(DISPID, MemberKind* pKind) override {
        if (!pKind) return E_POINTER;
        *pKind = MemberKind::Property;
        return S_OK;
    }

protected:
    CItem() = default;
    virtual ~CItem() {
        for (Entry& e : entries_) {
            if (e.written) VariantClear(&e.value);
        }
        for (auto& [id, value] : strays_) VariantClear(&value);
        for (Entry& e : entries_) SysFreeString(e.name);
    }
    template <class, class>
    friend class com::Object;

private:
    struct Entry {
        BSTR name;
        bool written = false;
        VARIANT value{};
    };

    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    static DISPID DispIdAt(size_t index) {
        return static_cast<DISPID>(kFirstItemDispId + static_cast<DISPID>(index));
    }
    Entry* EntryOf(DISPID dispid) {
        if (dispid < kFirstItemDispId) return nullptr;
        const size_t at = static_cast<size_t>(dispid - kFirstItemDispId);
        return at < entries_.size() ? &entries_[at] : nullptr;
    }

    const VARIANT* FindValue(DISPID dispid) {
        if (Entry* e = EntryOf(dispid)) return e->written ? &e->value : nullptr;
        auto stray = strays_.find(dispid);
        return stray != strays_.end() ? &stray->second : nullptr;
    }

    // Stores a copy of arg under dispid. The copy is made before anything changes, so a failed
    // copy leaves the bag as it was. A reference argument is stored as the value it points at:
    // the bag outlives the caller's storage. A DISPID that no name has keeps its value too
    // (readable by that DISPID, never walked).
    HRESULT Store(DISPID dispid, const VARIANT& arg) {
        VARIANT copy;
        VariantInit(&copy);
        HRESULT hr = VariantCopyInd(&copy, &arg);
        if (FAILED(hr)) return hr;
        VARIANT* slot = nullptr;
        if (Entry* e = EntryOf(dispid)) {
            if (!e->written) {
                e->value = copy;
                e->written = true;
                return S_OK;
            }
            slot = &e->value;
        } else if (auto stray = strays_.find(dispid); stray != strays_.end()) {
            slot = &stray->second;
        } else {
            try {
                strays_.emplace(dispid, copy);
            } catch (const std::bad_alloc&) {
                VariantClear(&copy);
                return E_OUTOFMEMORY;
            }
            return S_OK;
        }
        // Released only after the entry holds the new value: releasing the old one may run code
        // that calls back into this item.
        VARIANT old = *slot;
        *slot = copy;
        VariantClear(&old);
        return S_OK;
    }

    // A deque: entries stay where they are while names are added (a value being copied out may
    // run code that looks up new names).
    std::deque<Entry> entries_;
    std::unordered_map<std::u16string_view, size_t> index_;
    std::unordered_map<DISPID, VARIANT> strays_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// CContainer
// ---------------------------------------------------------------------------------------------
CContainer::~CContainer() {
    for (LONG i = 0; i < count_; ++i) entries_[i]->Release();
    delete[] entries_;
}

HRESULT CContainer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IContainer) {
        *ppv = static_cast<IContainer*>(this);
    } else if (riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(this);
    } else if (riid == IID_IDispatchMemberKind) {
        *ppv = static_cast<IDispatchMemberKind*>(this);
    } else {
        return E_NOINTERFACE;
    }
    return S_OK;
}

BOOL CContainer::Add(IDispatch* pItem) {
    if (!pItem) return FALSE;
    if (count_ == capacity_) {
        if (capacity_ > INT_MAX / 2) return FALSE;
        LONG grown = capacity_ ? capacity_ * 2 : 1;
        auto* bigger = new (std::nothrow) IDispatch*[static_cast<size_t>(grown)];
        if (!bigger) return FALSE;
        for (LONG i = 0; i < count_; ++i) bigger[i] = entries_[i];
        delete[] entries_;
        entries_ = bigger;
        capacity_ = grown;
    }
    pItem->AddRef();
    entries_[count_++] = pItem;
    return TRUE;
}

HRESULT CContainer::GetCount(LONG* pCount) {
    if (!pCount) return E_POINTER;
    *pCount = count_;
    return S_OK;
}

HRESULT CContainer::GetItem(LONG index, IDispatch** ppItem) {
    if (!ppItem) return E_POINTER;
    *ppItem = nullptr;
    if (index < 0 || index >= count_) return DISP_E_BADINDEX;
    *ppItem = entries_[index];
    (*ppItem)->AddRef();
    return S_OK;
}

HRESULT CContainer::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

HRESULT CContainer::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT CContainer::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                  DISPID* rgDispId) {
    if (!rgszNames || !rgDispId) return E_POINTER;
    if (cNames == 0) return E_INVALIDARG;
    if (!rgszNames[0]) return E_POINTER;
    std::u16string_view name(rgszNames[0]);
    if (name == u"Count") {
        rgDispId[0] = kContainerCountDispId;
    } else if (name == u"Item") {
        rgDispId[0] = kContainerItemDispId;
    } else {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CContainer::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO*, UINT*) {
    if (dispIdMember == kContainerCountDispId) {
        if (!pVarResult) return E_POINTER;
        VariantClear(pVarResult);
        pVarResult->vt = VT_I4;
        pVarResult->lVal = count_;
        return S_OK;
    }
    if (dispIdMember != kContainerItemDispId ||
        !(wFlags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) {
        return E_FAIL;
    }
    if (!pVarResult) return E_POINTER;
    LONG index = 0;
    if (HasArgument(pDispParams)) {
        // A reference argument is read through, then converted by the automation rules.
        VARIANT arg;
        VariantInit(&arg);
        HRESULT hr = VariantCopyInd(&arg, &pDispParams->rgvarg[0]);
        if (SUCCEEDED(hr)) hr = VariantChangeType(&arg, &arg, 0, VT_I4);
        if (FAILED(hr)) {
            VariantClear(&arg);
            return hr;
        }
        index = arg.lVal;
    }
    if (index < 0 || index >= count_) return DISP_E_BADINDEX;
    // The result may hold a value from an earlier call: clear it rather than leak it.
    VariantClear(pVarResult);
    pVarResult->vt = VT_DISPATCH;
    pVarResult->pdispVal = entries_[index];
    pVarResult->pdispVal->AddRef();
    return S_OK;
}

HRESULT CContainer::GetMemberKind(DISPID dispid, MemberKind* pKind) {
    if (!pKind) return E_POINTER;
    if (dispid == kContainerCountDispId) {
        *pKind = MemberKind::Property;
    } else if (dispid == kContainerItemDispId) {
        *pKind = MemberKind::PropertyWithArguments;
    } else {
        *pKind = MemberKind::Unknown;
        return DISP_E_MEMBERNOTFOUND;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Creation and helpers
// ---------------------------------------------------------------------------------------------
HRESULT CreateItemObject(IDispatch** ppItem) {
    if (!ppItem) return E_POINTER;
    *ppItem = nullptr;
    CItem* item = nullptr;
    HRESULT hr = com::Object<CItem>::Create(&item);
    if (FAILED(hr)) return hr;
    IDispatch* disp = static_cast<IDispatch*>(item);
    disp->AddRef();
    *ppItem = disp;
    return S_OK;
}

com::DispPtr NewItem() {
    IDispatch* p = nullptr;
    if (FAILED(CreateItemObject(&p))) return {};
    return com::DispPtr(com::Ptr<IDispatch>::Adopt(p));
}

HRESULT CreateContainerObject(CContainer** ppContainer) {
    if (!ppContainer) return E_POINTER;
    return com::Object<CContainer>::Create(ppContainer);
}

com::Ptr<CContainer> NewContainer() {
    CContainer* p = nullptr;
    if (FAILED(CreateContainerObject(&p))) return {};
    return com::Ptr<CContainer>(p);
}

HRESULT PutItemProperty(IDispatch* pItem, LPCOLESTR name, const VARIANT* value) {
    if (!pItem || !name || !value) return E_POINTER;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    DISPID dispid = DISPID_UNKNOWN;
    HRESULT hr = pItem->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    if (FAILED(hr)) return hr;
    // The callee copies what it keeps; the argument block only borrows the value.
    VARIANT arg;
    std::memcpy(&arg, value, sizeof(VARIANT));
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS dp{&arg, &named, 1, 1};
    return pItem->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &dp, nullptr,
                         nullptr, nullptr);
}

HRESULT GetItemPropertyAt(IDispatch* pItem, LONG index, VARIANT* pName, VARIANT* pValue) {
    if (!pItem || !pName || !pValue) return E_POINTER;
    com::Ptr<IEnumProperties> props = com::QueryAs<IEnumProperties>(pItem);
    if (!props) return E_FAIL;
    DISPID dispid = DISPID_UNKNOWN;
    if (FAILED(props->GetDispID(index, &dispid))) return E_FAIL;
    com::Bstr name;
    if (FAILED(props->GetName(dispid, &name))) return E_FAIL;
    com::Variant value;
    if (FAILED(props->GetValue(dispid, &value))) return E_FAIL;
    VariantClear(pName);
    pName->vt = VT_BSTR;
    pName->bstrVal = name.Detach();
    value.Detach(pValue);
    return S_OK;
}

}  // namespace core
