/*
 * Records calls made to a script-style callback and builds the objects that tests pass as script
 * values. A caller reaches the callback through Invoke, which turns the arguments into one line of
 * text, stores it, runs the optional hook and then gives the preset answer. The builders fill new
 * core items property by property; an array is such an item with a length and decimal index names.
 */
#include "Programs/Applications/VLNWindow/tests/support/ScriptFunction.h"

#include "core/Dispatch.h"
#include "core/Item.h"
#include "core/testing/ScriptObject.h"
#include "platform/text/codepage.h"

namespace vlnwindow_test {

HRESULT CRecordingFunction::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}
HRESULT CRecordingFunction::GetTypeInfoCount(UINT* n) {
    if (n) *n = 0;
    return S_OK;
}
HRESULT CRecordingFunction::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CRecordingFunction::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
HRESULT CRecordingFunction::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                                   UINT*) {
    if (id != DISPID_VALUE || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    core::DispArgs args(p);
    std::string line;
    for (UINT i = 0; i < args.Count(); ++i) line += (i ? "," : "") + vln::testing::Text(*args.Raw(i));
    calls.push_back(line);
    lastArgument = args.Obj(0);
    // The hook runs before answer is read, so it can still change the result of the call in
    // progress.
    if (during) during();
    if (FAILED(answer)) return answer;
    if (result) {
        // Failed calls are counted too, since they were recorded above: one failure followed by a
        // success answers 2.
        com::Variant v(static_cast<int32_t>(calls.size()));
        v.Detach(result);
    }
    return S_OK;
}

com::DispPtr MakeItem(std::initializer_list<std::pair<const char16_t*, com::Variant>> props) {
    com::DispPtr item = core::NewItem();
    for (const auto& [name, value] : props) core::PutItemProperty(item, name, &value);
    return item;
}

com::DispPtr MakeArray(const std::vector<com::DispPtr>& elements) {
    com::DispPtr array = core::NewItem();
    com::Variant length(static_cast<int32_t>(elements.size()));
    core::PutItemProperty(array, u"length", &length);
    for (size_t i = 0; i < elements.size(); ++i) {
        const std::u16string name = text::Utf8ToUtf16(std::to_string(i));
        com::Variant v(elements[i].Get());
        core::PutItemProperty(array, name.c_str(), &v);
    }
    return array;
}

}  // namespace vlnwindow_test
