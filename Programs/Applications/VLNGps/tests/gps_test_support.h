// Test support of the GPS module's tests: the user's port setting and a frame's map window.
#pragma once

#include <string>
#include <vector>

#include "core/Dispatch.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace gpstest {

// Gives port n of the user's settings (the value Port<n> of the Gps key) the device path; false
// when the registry refused.
inline bool SetGpsPort(int n, const std::string& path) {
    reg::Key key;
    if (reg::CreateKey(reg::Hive::kCurrentUser,
                       u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Gps", &key) != reg::Status::kOk)
        return false;
    return key.SetString(u"Port" + text::Utf8ToUtf16(std::to_string(n)), text::Utf8ToUtf16(path)) ==
           reg::Status::kOk;
}

// Makes the frame's map window 640 x 480 pixels over 6400 x 4800 units at magnification 1; the
// map object (frame.Map) is answered, so that a test can add to it.
inline com::Ptr<vln::testing::CScriptObject> AnswerMapWindow(vln::testing::RecordingFrame& frame) {
    auto map = vln::testing::MakeObject("Map", frame.log);
    map->SetProperty(u"Magnify", com::Variant(int32_t{1}));
    frame.frame->SetProperty(u"Map", com::Variant(map->Dispatch()));
    frame.mainWindow->SetMethod(u"GetMapRange", [](const std::vector<com::Variant>& a, VARIANT*) {
        core::WriteRef(const_cast<com::Variant*>(&a[1]), 0);
        core::WriteRef(const_cast<com::Variant*>(&a[2]), 0);
        core::WriteRef(const_cast<com::Variant*>(&a[3]), 6400);
        core::WriteRef(const_cast<com::Variant*>(&a[4]), 4800);
        return S_OK;
    });
    frame.mainWindow->SetMethod(u"GetViewPoint", [](const std::vector<com::Variant>& a, VARIANT*) {
        core::WriteRef(const_cast<com::Variant*>(&a[3]), com::ToI4(a[1]) / 10);
        core::WriteRef(const_cast<com::Variant*>(&a[4]), (4800 - com::ToI4(a[2])) / 10);
        return S_OK;
    });
    return map;
}

}  // namespace gpstest
