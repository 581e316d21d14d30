// The settings store: named sections, each an item of text values, loaded from the defaults
// document and the user's copy at start-up and saved to the user's copy at the end.
//
// Settings document (Shift_JIS, written as CP932):
//   <?xml version="1.0" encoding="Shift_JIS"?>
//   <ObjectCollection>
//   \t<Section>
//   \t\t<Property>value</Property>
//   \t</Section>
//   </ObjectCollection>
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Dispatch.h"
#include "core/Item.h"
#include "platform/xml/dom.h"

namespace core {

// Script names (DISPID 1000 + row): Read(section), Write(section, item), Load(path), Save(path).
class CProfile : public IDispatchNoTIImpl<CProfile> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const DispatchEntry<CProfile>* GetDispatchEntries();

    // Native operations. Section names are compared with case.

    // The section's item itself (live: changes to it are changes to the store), or null.
    com::DispPtr Read(std::u16string_view section) const;
    // A new section stores pItem itself; an existing one receives a copy of each of pItem's
    // properties, by name, in pItem's order. E_INVALIDARG for a null item.
    HRESULT Write(std::u16string_view section, IDispatch* pItem);
    // Merges the document at path (a UTF-8 path) into the store, as Write does for each of its
    // sections. E_FAIL, with the store unchanged, when the file is missing, does not parse or is
    // not a settings document.
    HRESULT Load(const std::string& path);
    // Writes the store to path atomically; only text (VT_BSTR) properties are written. E_FAIL,
    // leaving any old file whole, when a section or property name is not a valid XML name or the
    // file cannot be written.
    HRESULT Save(const std::string& path) const;

    // The document Save writes, as bytes (empty when a name cannot be written).
    std::string SaveBytes() const;

    // Script handlers (rows 0 to 3).
    virtual HRESULT Read(DISPPARAMS* pDispParams, VARIANT* pVarResult);
    virtual HRESULT Write(DISPPARAMS* pDispParams, VARIANT* pVarResult);
    virtual HRESULT Load(DISPPARAMS* pDispParams, VARIANT* pVarResult);
    virtual HRESULT Save(DISPPARAMS* pDispParams, VARIANT* pVarResult);

protected:
    CProfile() = default;
    virtual ~CProfile() = default;
    template <class, class>
    friend class com::Object;

private:
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;

    using Section = std::pair<std::u16string, com::DispPtr>;
    const Section* Find(std::u16string_view name) const;
    bool BuildDocument(xml::Document& doc) const;

    std::vector<Section> sections_;  // in the order sections were first added
};

}  // namespace core
