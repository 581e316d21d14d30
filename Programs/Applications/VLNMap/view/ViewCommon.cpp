#include "Programs/Applications/VLNMap/view/ViewCommon.h"

#include "core/ScaleTable.h"

namespace vlnmap {

int32_t ArgI4(const VARIANT* v) {
    if (!v) return 0;
    switch (v->vt) {
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return v->lVal;
        default:
            return com::ToI4(*v);
    }
}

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
            return static_cast<int16_t>(static_cast<uint32_t>(v->lVal) & 0xFFFF);
        default:
            return com::ToI2(*v);
    }
}

void WriteRef(VARIANT* v, int32_t value) {
    if (!v || !(v->vt & VT_BYREF) || !v->byref) return;
    const VARTYPE base = static_cast<VARTYPE>(v->vt & ~VT_BYREF);
    if (base == VT_I4 || base == VT_UI4 || base == VT_INT || base == VT_UINT) {
        *v->plVal = value;
    } else if (base == VT_VARIANT) {
        com::Variant(value).Detach(v->pvarVal);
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
    std::vector<com::Variant> reversed(rg.rbegin(), rg.rend());
    for (const Sink& s : copy) {
        if (!s.sink) continue;
        std::vector<com::Variant> params = reversed;
        s.sink.InvokeN(reinterpret_cast<LPCOLESTR>(name), params.data(),
                       static_cast<int>(params.size()));
    }
}

}  // namespace vlnmap
