// Items (property bags any script can fill) and containers (ordered, read-only lists of
// items): the unit of data handed between modules, pages, the settings and the cooperation wire.
#pragma once

#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

// Walks the properties of an item in the order their names were first looked up, whether that
// lookup was a read or a write.
struct IEnumProperties : IUnknown {
    // Every name looked up so far.
    virtual HRESULT GetCount(LONG* pCount) = 0;
    // DISPID of the name at index (0-based); DISP_E_BADINDEX outside the list.
    virtual HRESULT GetDispID(LONG index, DISPID* pDispID) = 0;
    // A new string with the name; E_INVALIDARG for a DISPID no name has.
    virtual HRESULT GetName(DISPID dispid, BSTR* pName) = 0;
    // pValue is cleared and receives a copy; a name that was never written reads as VT_I4 0.
    virtual HRESULT GetValue(DISPID dispid, VARIANT* pValue) = 0;

protected:
    ~IEnumProperties() = default;
};

// Reads a container from inside the modules.
struct IContainer : IUnknown {
    virtual HRESULT GetCount(LONG* pCount) = 0;
    virtual HRESULT GetItem(LONG index, IDispatch** ppItem) = 0;

protected:
    ~IContainer() = default;
};

// {4ABD4B0D-D124-4526-B4E3-9AFBD2470234}
inline constexpr IID IID_IEnumProperties = {
    0x4ABD4B0D, 0xD124, 0x4526, {0xB4, 0xE3, 0x9A, 0xFB, 0xD2, 0x47, 0x02, 0x34}};
// {CE54E3FB-530B-4275-A53C-FB6D4F1371A4}
inline constexpr IID IID_IContainer = {
    0xCE54E3FB, 0x530B, 0x4275, {0xA5, 0x3C, 0xFB, 0x6D, 0x4F, 0x13, 0x71, 0xA4}};

namespace com {
template <>
struct InterfaceId<IEnumProperties> {
    static constexpr const IID& value = IID_IEnumProperties;
};
template <>
struct InterfaceId<IContainer> {
    static constexpr const IID& value = IID_IContainer;
};
}  // namespace com

namespace core {

constexpr DISPID kContainerCountDispId = 1000;
constexpr DISPID kContainerItemDispId = 1001;
constexpr DISPID kFirstItemDispId = 10001;

class CContainer;

// A new empty item with one reference (E_OUTOFMEMORY when it cannot be made). Through IDispatch
// every name is a property (names compared with case, DISPIDs from 10001 up, a name that is only
// read is created and reads as VT_EMPTY); through IEnumProperties the modules walk it.
HRESULT CreateItemObject(IDispatch** ppItem);
// The same, held by the answer (null when out of memory).
com::DispPtr NewItem();
// A new empty container with a reference count of 0; the caller takes the first reference.
HRESULT CreateContainerObject(CContainer** ppContainer);
// A new empty container held by the answer (null when out of memory).
com::Ptr<CContainer> NewContainer();

// GetIDsOfNames for the name, then Invoke with DISPATCH_PROPERTYPUT and the value as the one
// argument; answers that result.
HRESULT PutItemProperty(IDispatch* pItem, LPCOLESTR name, const VARIANT* value);
// Through IEnumProperties: name (VT_BSTR) and a copy of the value of the property at index; both
// out values are cleared first. E_FAIL when any step fails (the out values are then unchanged).
HRESULT GetItemPropertyAt(IDispatch* pItem, LONG index, VARIANT* pName, VARIANT* pValue);

// The container: IContainer first, then IDispatch ("Count" 1000, "Item" 1001) and the member-kind
// query. Filled by its builder through Add before it is handed out; read-only afterwards.
class CContainer : public IContainer, public IDispatch, public IDispatchMemberKind {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    // Native: appends pItem with a reference; FALSE for a null pItem or when the array cannot
    // grow (the container is then unchanged).
    BOOL Add(IDispatch* pItem);

    // IContainer
    HRESULT GetCount(LONG* pCount) override;
    HRESULT GetItem(LONG index, IDispatch** ppItem) override;
    // IDispatch
    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                   UINT* puArgErr) override;
    // IDispatchMemberKind
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    IDispatch* Dispatch() { return static_cast<IDispatch*>(this); }

protected:
    CContainer() = default;
    virtual ~CContainer();
    template <class, class>
    friend class com::Object;

private:
    CContainer(const CContainer&) = delete;
    CContainer& operator=(const CContainer&) = delete;

    IDispatch** entries_ = nullptr;
    LONG count_ = 0;
    LONG capacity_ = 0;
};

}  // namespace core
