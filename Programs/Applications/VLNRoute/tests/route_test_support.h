// Small helpers of the route tests: streams over bytes, conditions with points.
#pragma once

#include <initializer_list>
#include <string>

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "core/MemoryStream.h"
#include "core/testing/RecordingFrame.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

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

// Points the loaders made from now on at the stand-in route service on port.
inline bool PointRouteMethodAt(int port) {
    reg::Key key;
    if (reg::CreateKey(reg::Hive::kCurrentUser, vlnroute::kRouteSettingsKey, &key) != reg::Status::kOk)
        return false;
    return key.SetString(u"RouteMethod",
                         text::Utf8ToUtf16("127.0.0.1:" + std::to_string(port) +
                                           "/cgi-bin/velora/calcroute.cgi")) == reg::Status::kOk;
}

// A recording frame whose NetConnect answers an access key (the stand-in's demo member ID).
struct KeyedFrame {
    explicit KeyedFrame(const char16_t* key = u"velora-demo", const vln::testing::CallLog& log = nullptr)
        : net(vln::testing::MakeObject("NetConnect", log)) {
        net->SetProperty(u"Key", com::Variant(std::u16string_view(key)));
        frame.frame->SetProperty(u"NetConnect", com::Variant(static_cast<IDispatch*>(net.Get())));
    }
    vln::testing::RecordingFrame frame;
    com::Ptr<vln::testing::CScriptObject> net;
};

}  // namespace routetest
