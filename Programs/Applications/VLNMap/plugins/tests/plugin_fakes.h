// Test support for the map plug-ins: a recording frame with its Map, Global and MainWindow
// objects. The main window answers GetHWND with 42, CopyMap with a set value and every
// message box from a queue of answers (the box's default button when the queue is empty), and
// keeps each box it was asked for.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/object/tests/test_dispatch.h"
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
    FakeFrame() {
        frame->handlers[u"Map"] = [this](DISPPARAMS*, VARIANT* r) {
            return core::SetResultDispatch(r, map.Get());
        };
        frame->handlers[u"Global"] = [this](DISPPARAMS*, VARIANT* r) {
            return core::SetResultDispatch(r, global.Get());
        };
        frame->handlers[u"MainWindow"] = [this](DISPPARAMS*, VARIANT* r) {
            return core::SetResultDispatch(r, window.Get());
        };
        frame->handlers[u"Advise"] = [](DISPPARAMS* p, VARIANT*) {
            if (p->cArgs != 2 || p->rgvarg[0].vt != (VT_BYREF | VT_UI4)) return E_INVALIDARG;
            *p->rgvarg[0].pulVal = 7;
            return S_OK;
        };
        window->handlers[u"GetHWND"] = [](DISPPARAMS*, VARIANT* r) {
            return core::SetResultI4(r, 42);
        };
        window->handlers[u"CopyMap"] = [this](DISPPARAMS*, VARIANT* r) {
            return core::SetResult(r, com::Variant(copyResult));
        };
        window->handlers[u"MessageBox"] = [this](DISPPARAMS* p, VARIANT* r) {
            core::DispArgs a(p);
            return Answer(Box{false, 0, a.Str(0), a.Str(1), a.ULong(2)}, r);
        };
        window->handlers[u"MessageBoxAPI"] = [this](DISPPARAMS* p, VARIANT* r) {
            core::DispArgs a(p);
            return Answer(Box{true, a.Long(0), a.Str(1), a.Str(2), a.ULong(3)}, r);
        };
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
        global->calls.clear();
        window->calls.clear();
    }
    FakeFrame(const FakeFrame&) = delete;
    FakeFrame& operator=(const FakeFrame&) = delete;

    IDispatch* Frame() const { return frame.Get(); }

    // The values written to the map's property name, in order.
    std::vector<com::Variant> Puts(std::u16string_view name) const {
        std::vector<com::Variant> out;
        for (const auto& c : map->CallsOf(name))
            if (c.flags & DISPATCH_PROPERTYPUT) out.push_back(c.args.at(0));
        return out;
    }
    // The names called on the object, in order.
    static std::vector<std::u16string> Names(const CRecordingDispatch& d) { return d.Names(); }

    com::Ptr<CRecordingDispatch> frame = MakeRecorder();
    com::Ptr<CRecordingDispatch> map = MakeRecorder();
    com::Ptr<CRecordingDispatch> global = MakeRecorder();
    com::Ptr<CRecordingDispatch> window = MakeRecorder();
    std::u16string folder = u"/data/MapCache";
    HRESULT putFolderResult = S_OK;
    bool copyResult = true;
    std::deque<int> answers;
    std::vector<Box> boxes;

private:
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
