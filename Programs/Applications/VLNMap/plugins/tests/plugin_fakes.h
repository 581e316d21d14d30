// Test support for the map plug-ins: the frame of the map tests (MakeFrame) with a scripted Map,
// answering Advise with cookie 7. The shared frame's main window answers GetHWND with 42,
// CopyMap with a set value and every message box from a queue of answers (the box's default
// button when the queue is empty), and keeps each box it was asked for; its Global is the shared
// frame's item.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/testing/RecordingDispatch.h"
#include "core/Dispatch.h"
#include "platform/ui/msgbox.h"

namespace vlnmap::testing {

struct Box {
    bool owned = false;  // MessageBoxAPI (owner given) rather than MessageBox
    int32_t owner = 0;
    std::u16string text;
    std::u16string caption;
    uint32_t type = 0;
};

class FakeFrame {
public:
    using Args = std::vector<com::Variant>;

    FakeFrame() {
        frame->handlers[u"Map"] = [this](DISPPARAMS*, VARIANT* r) {
            return core::SetResultDispatch(r, map.Get());
        };
        frame->handlers[u"Advise"] = [](DISPPARAMS* p, VARIANT*) {
            if (p->cArgs != 2 || p->rgvarg[0].vt != (VT_BYREF | VT_UI4)) return E_INVALIDARG;
            *p->rgvarg[0].pulVal = 7;
            return S_OK;
        };
        vln::testing::CScriptObject& window = *frame->shared->mainWindow;
        window.SetMethod(u"GetHWND", [](const Args&, VARIANT* r) { return core::SetResultI4(r, 42); });
        window.SetMethod(u"CopyMap", [this](const Args&, VARIANT* r) {
            return core::SetResult(r, com::Variant(copyResult));
        });
        window.SetMethod(u"MessageBox", [this](const Args& a, VARIANT* r) {
            return Answer(Box{false, 0, Str(a, 0), Str(a, 1), ULong(a, 2)}, r);
        });
        window.SetMethod(u"MessageBoxAPI", [this](const Args& a, VARIANT* r) {
            return Answer(Box{true, Long(a, 0), Str(a, 1), Str(a, 2), ULong(a, 3)}, r);
        });
        map->handlers[u"CacheFolder"] = [this](DISPPARAMS* p, VARIANT* r) {
            if (p && p->cNamedArgs == 1) return putFolderResult;
            return core::SetResultStr(r, folder);
        };
        map->handlers[u"Cache"] = [](DISPPARAMS* p, VARIANT* r) {
            if (p && p->cNamedArgs == 1) return S_OK;
            return core::SetResultI2(r, -1);
        };
    }

    // Recorded arguments hold the plug-ins (the Advise sink): let them go.
    ~FakeFrame() {
        frame->calls.clear();
        map->calls.clear();
    }
    FakeFrame(const FakeFrame&) = delete;
    FakeFrame& operator=(const FakeFrame&) = delete;

    IDispatch* Frame() const { return frame.Get(); }
    IDispatch* Global() const { return frame->shared->global.Get(); }
    // The calls of the main window's method name.
    size_t WindowCalls(const std::string& name) const {
        return frame->shared->Calls("MainWindow." + name + "(").size();
    }

    // The values written to the map's property name, in order.
    std::vector<com::Variant> Puts(std::u16string_view name) const {
        std::vector<com::Variant> out;
        for (const auto& c : map->CallsOf(name))
            if (c.flags & DISPATCH_PROPERTYPUT) out.push_back(c.args.at(0));
        return out;
    }

    com::Ptr<CRecordingDispatch> frame = MakeFrame();
    com::Ptr<CRecordingDispatch> map = MakeRecorder();
    std::u16string folder = u"/data/MapCache";
    HRESULT putFolderResult = S_OK;
    bool copyResult = true;
    std::deque<int> answers;
    std::vector<Box> boxes;

private:
    // The i-th argument as core::DispArgs reads it: a missing one reads as empty, "" or 0.
    static int32_t Long(const Args& a, size_t i) { return i < a.size() ? com::ToI4(a[i]) : 0; }
    static std::u16string Str(const Args& a, size_t i) { return i < a.size() ? com::ToStr(a[i]) : u""; }
    static uint32_t ULong(const Args& a, size_t i) { return i < a.size() ? com::ToUI4(a[i]) : 0; }

    HRESULT Answer(Box box, VARIANT* r) {
        int button = ui::DefaultResult(box.type);
        if (!answers.empty()) {
            button = answers.front();
            answers.pop_front();
        }
        boxes.push_back(std::move(box));
        return r ? core::SetResultI4(r, button) : S_OK;
    }
};

}  // namespace vlnmap::testing
