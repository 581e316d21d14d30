// Small helpers of the route tests: streams over bytes, conditions with points.
#pragma once

#include <initializer_list>
#include <string>

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "core/MemoryStream.h"

namespace routetest {

inline com::Ptr<IStream> MakeStream(const std::string& bytes) {
    core::CMemoryStream* raw = nullptr;
    if (FAILED(core::CreateMemoryStream(&raw))) return nullptr;
    com::Ptr<IStream> s(raw);
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    s->Seek(0, STREAM_SEEK_SET, nullptr);
    return s;
}

struct Spot {
    const char16_t* name;
    int32_t longitude, latitude;
};

inline com::Ptr<vlnroute::CRouteCond> MakeCond(std::initializer_list<Spot> spots) {
    com::Ptr<vlnroute::CRouteCond> c = vlnroute::CRouteCond::Make();
    for (const Spot& s : spots) c->AddPoint(s.name, s.longitude, s.latitude);
    return c;
}

}  // namespace routetest
