/*
 * Reaches the frame and its objects through late-bound calls by name, so the print code needs no
 * interface declarations for them. Most helpers first fetch an object with ObjectProperty and then
 * call one method on it. Failures come back as null, false, 0 or an empty range rather than as
 * errors, so callers test the result. DrawPrintView alone passes on the HRESULT of its call.
 */
#include "platform/text/codepage.h"
#include "Programs/Applications/VLNPrint/PrintFrame.h"

#include "platform/gdi/view_window.h"

namespace vlnprint {

// Accepts nothing but a VT_DISPATCH value with a non-null pointer, so a caller needs no more than
// a null check before using the result.
com::DispPtr ObjectProperty(IDispatch* object, const char16_t* name) {
    if (!object) return {};
    com::Variant v;
    if (FAILED(com::DispPtr(object).GetPropertyByName(name, &v))) return {};
    if (v.vt != VT_DISPATCH || !v.pdispVal) return {};
    return com::DispPtr(v.pdispVal);
}

int32_t FrameMessage(IDispatch* frame, std::u16string_view text, std::u16string_view caption,
                     int32_t style) {
    com::DispPtr window = ObjectProperty(frame, u"MainWindow");
    if (!window) return 0;
    // InvokeN takes its arguments last first, so style leads and text, the first parameter of
    // MessageBox, comes at the end.
    com::Variant args[3] = {com::Variant(style), com::Variant(caption), com::Variant(text)};
    com::Variant r;
    if (FAILED(window.InvokeN(u"MessageBox", args, 3, &r))) return 0;
    return com::ToI4(r);
}

com::DispPtr CreatePrintView(IDispatch* frame) {
    com::DispPtr map = ObjectProperty(frame, u"Map");
    if (!map) return {};
    com::Variant out;
    VARIANT ref;
    VariantInit(&ref);
    // The view comes back through a by-reference argument and not as the return value, so out has
    // to live until the call is over.
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &out;
    if (FAILED(map.Invoke1(u"CreatePrintView", &ref))) return {};
    if (out.vt != VT_DISPATCH || !out.pdispVal) return {};
    return com::DispPtr(out.pdispVal);
}

com::DispPtr ReadPrintSection(IDispatch* frame) {
    com::DispPtr profile = ObjectProperty(frame, u"Profile");
    if (!profile) return {};
    com::Variant name(u"Print");
    com::Variant r;
    if (FAILED(profile.Invoke1(u"Read", &name, &r)) || r.vt != VT_DISPATCH || !r.pdispVal) return {};
    return com::DispPtr(r.pdispVal);
}

void WritePrintSection(IDispatch* frame, IDispatch* item) {
    com::DispPtr profile = ObjectProperty(frame, u"Profile");
    if (!profile || !item) return;
    com::Variant name(u"Print");
    com::Variant value(item);
    profile.Invoke2(u"Write", &name, &value);
}

com::DispPtr CreateItem(IDispatch* frame) {
    if (!frame) return {};
    com::Variant r;
    if (FAILED(com::DispPtr(frame).Invoke0(u"CreateItem", &r)) || r.vt != VT_DISPATCH || !r.pdispVal)
        return {};
    return com::DispPtr(r.pdispVal);
}

// Leaves out untouched unless the value is a BSTR; numbers are refused and not converted to text.
bool TextProperty(IDispatch* object, const char16_t* name, std::u16string* out) {
    if (!object) return false;
    com::Variant v;
    if (FAILED(com::DispPtr(object).GetPropertyByName(name, &v)) || v.vt != VT_BSTR) return false;
    *out = com::ToStr(v);
    return true;
}

// The call's result is not checked: if it writes nothing, the four zeros remain and the returned
// range is Empty().
MapRange WindowMapRange(IDispatch* frame) {
    MapRange r;
    com::DispPtr window = ObjectProperty(frame, u"MainWindow");
    if (!window) return r;
    int32_t w = 0, s = 0, e = 0, n = 0;
    VARIANT args[5];
    for (VARIANT& a : args) VariantInit(&a);
    int32_t* refs[4] = {&n, &e, &s, &w};  // rgvarg holds the last argument first
    for (int i = 0; i < 4; ++i) {
        args[i].vt = VT_BYREF | VT_I4;
        args[i].plVal = reinterpret_cast<LONG*>(refs[i]);
    }
    com::Variant id(u"MapWindow");
    args[4] = id;
    window.InvokeN(u"GetMapRange", args, 5);
    // VariantInit marks the slot empty without freeing anything; the string of the window name
    // still belongs to id.
    VariantInit(&args[4]);
    r = {w, s, e, n};
    return r;
}

// The device context and both rectangles travel as 32-bit handles, valid while the scoped objects
// of this function live. The rectangles are local copies because the parameters are const.
HRESULT DrawPrintView(const com::DispPtr& view, gdi::DeviceContext& dc, const gdi::Rect& area,
                      const MapRange& range) {
    if (!view) return E_FAIL;
    gdi::ScopedDCHandle hdc(&dc);
    gdi::Rect a = area;
    gdi::Rect r{range.west, range.south, range.east, range.north};
    gdi::ScopedRectHandle ha(&a);
    gdi::ScopedRectHandle hr(&r);
    com::Variant args[3] = {com::Variant(static_cast<int32_t>(hr.get())),
                            com::Variant(static_cast<int32_t>(ha.get())),
                            com::Variant(static_cast<int32_t>(hdc.get()))};
    return view.InvokeN(u"Draw", args, 3);
}

}  // namespace vlnprint
