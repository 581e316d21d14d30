/*
 * Shared plumbing between script calls and the map views: it reads and writes dispatch arguments,
 * converts between ScaleIDs and real scales, and keeps the event sinks. AdviseSink adds a sink and
 * hands its cookie back to the script, Remove takes that cookie, and Fire calls whichever sinks
 * are in the list when it starts.
 */
#include "Programs/Applications/VLNMap/view/ViewCommon.h"

#include "Programs/Applications/VLNMap/view/ViewScript.h"
#include "core/ScaleTable.h"

namespace vlnmap {

int16_t ArgI2(const VARIANT* v) {
    if (!v) return 0;
    switch (v->vt) {
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return v->iVal;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            // Keeps the low 16 bits without a range check: 65537 reads as 1 and 40000 as -25536.
            return static_cast<int16_t>(static_cast<uint32_t>(v->lVal) & 0xFFFF);
        default:
            return com::ToI2(*v);
    }
}

int32_t RealScaleOf(int32_t scaleId) {
    if (scaleId < 0 || scaleId > 13) return -1;
    return core::ScaleIndexToRealScale(scaleId);
}

int32_t ScaleIdOfRealScale(int32_t realScale) {
    for (int32_t i = 0; i <= 13; ++i)
        if (core::ScaleIndexToRealScale(i) == realScale) return i;
    return -1;
}

uint32_t SinkList::Add(com::DispPtr sink) {
    // The counter is raised first, so the first cookie is 1, and removing a sink does not free its
    // number for the next one.
    const uint32_t cookie = ++counter_;
    sinks_.push_back({cookie, std::move(sink)});
    return cookie;
}

bool SinkList::Remove(uint32_t cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->cookie == cookie) {
            sinks_.erase(it);
            return true;
        }
    }
    return false;
}

void SinkList::Fire(const char16_t* name, std::initializer_list<com::Variant> args) const {
    // A sink may advise or unadvise from inside the call: walk a copy.
    const std::vector<Sink> copy = sinks_;
    std::vector<com::Variant> rg(args.begin(), args.end());
    // IDispatch expects the last argument first.
    std::vector<com::Variant> reversed(rg.rbegin(), rg.rend());
    for (const Sink& s : copy) {
        if (!s.sink) continue;
        // Each sink gets a fresh array, so changes made to it during one call do not reach the
        // next sink.
        std::vector<com::Variant> params = reversed;
        s.sink.InvokeN(reinterpret_cast<LPCOLESTR>(name), params.data(),
                       static_cast<int>(params.size()));
    }
}

HRESULT PutLongValue(DISPPARAMS* p, int32_t* field) {
    *field = com::ToI4(*core::DispArgs(p).PutValue());
    return S_OK;
}

HRESULT PutShortValue(DISPPARAMS* p, int16_t* field) {
    *field = ArgI2(core::DispArgs(p).PutValue());
    return S_OK;
}

HRESULT AdviseSink(SinkList* sinks, const core::DispArgs& args) {
    com::DispPtr sink = args.Obj(0);
    if (!sink) return E_INVALIDARG;
    args.WriteLong(1, static_cast<int32_t>(sinks->Add(std::move(sink))));
    return S_OK;
}

com::Bstr IdentifierArg(const core::DispArgs& args, UINT i) {
    // Scripts pass strings; the identifier is taken as it stands.
    std::u16string id;
    args.ExactStr(i, &id);
    return com::Bstr(std::u16string_view(id));
}

// Both arguments are numeric handles that are looked up here. The outputs are written even on
// E_INVALIDARG, so either pointer may be null until the result has been checked.
HRESULT DrawTargetArgs(const core::DispArgs& args, HDC* handle, gdi::DeviceContext** dc,
                       const PixelRect** rect) {
    *handle = static_cast<HDC>(com::ToUI4(*args.Raw(0)));
    *dc = gdi::LookupDC(*handle);
    *rect = LookupRect(com::ToUI4(*args.Raw(1)));
    return *dc && *rect ? S_OK : E_INVALIDARG;
}

void WriteRangeArgs(const core::DispArgs& args, int32_t west, int32_t south, int32_t east,
                    int32_t north) {
    args.WriteLong(0, west);
    args.WriteLong(1, south);
    args.WriteLong(2, east);
    args.WriteLong(3, north);
}

}  // namespace vlnmap
