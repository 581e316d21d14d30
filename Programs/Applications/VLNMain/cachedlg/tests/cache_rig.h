// A real frame object with the cache dialogs installed, a scripted map, a main window whose
// MessageBox goes to the headless UI backend, and a connection object whose RequestOnLine
// shows when the start-up queue went on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/FrameObject.h"
#include "Programs/Applications/VLNMain/cachedlg/MapCacheDialogs.h"
#include "Programs/Applications/VLNMain/tests/frame_fakes.h"
#include "platform/ui/backend.h"
#include "platform/ui/msgbox.h"

namespace cachetest {

using frametest::Call;
using frametest::I4;

struct CacheRig {
    CacheRig() {
        auto backend = std::make_unique<ui::HeadlessBackend>();
        ui = backend.get();
        ui::SetBackend(std::move(backend));

        frame = com::Make<vlnmain::CFrameObject>(static_cast<vlnmain::IFrameHost*>(nullptr));
        disp = frame->Dispatch();
        mainWindow->SetMethod(u"MessageBox", [](const std::vector<com::Variant>& a, VARIANT* r) -> HRESULT {
            const int result = ui::MessageBox(ui::WindowRef(), a.at(0).StrView(), a.at(1).StrView(),
                                              static_cast<uint32_t>(a.at(2).lVal));
            if (r) {
                r->vt = VT_I4;
                r->lVal = result;
            }
            return S_OK;
        });
        for (const char16_t* n :
             {u"CheckCacheData", u"DeleteCacheData", u"ConvertCacheData", u"Reduce"}) {
            map->SetMethod(n);
        }
        netConnect->SetMethod(u"RequestOnLine");
        frame->SetMainWindow(mainWindow.Get());
        frame->SetMap(map.Get());
        frame->SetNetConnect(netConnect.Get());
        vlnmain::CFrameObject* raw = frame.Get();
        auto events =
            std::make_unique<vlnmain::CMapCacheDialogs>(disp, [raw] { raw->RunNextStartupTask(); });
        dialogs = events.get();
        frame->SetMapCacheEvents(std::move(events));
        // The login waits behind the cache check.
        frame->QueueStartupTask(vlnmain::CFrameObject::kStartupOnLine);
    }
    ~CacheRig() {
        frame->SetMapCacheEvents(nullptr);
        disp = nullptr;
        frame = nullptr;
        ui::SetBackend(nullptr);
    }

    // The map reports the reduction finished from inside Reduce.
    void FinishReduceInside() {
        IDispatch* f = disp;
        map->SetMethod(u"Reduce", [f](const std::vector<com::Variant>&, VARIANT*) {
            Call(f, u"OnCompleteReduce", {});
            return S_OK;
        });
    }

    // How many ExecPlugin locks the frame holds.
    int32_t ExecLocks() {
        com::Variant count;
        EXPECT_EQ(Call(disp, u"LockExecPlugin", {}, &count), S_OK);
        com::Variant after;
        EXPECT_EQ(Call(disp, u"UnlockExecPlugin", {}, &after), S_OK);
        return count.lVal - 1;
    }
    int LoginRuns() const { return static_cast<int>(netConnect->Calls().size()); }
    // The names the map was called with, "DeleteCacheData(1)" with the argument.
    std::vector<std::string> MapCalls() const {
        std::vector<std::string> out;
        for (const auto& c : map->Calls()) {
            std::string name(c.name.begin(), c.name.end());
            if (!c.args.empty()) name += "(" + std::to_string(c.args[0].lVal) + ")";
            out.push_back(name);
        }
        return out;
    }
    std::vector<std::u16string> Texts() const {
        std::vector<std::u16string> out;
        for (const auto& c : ui->calls()) out.push_back(c.text);
        return out;
    }

    ui::HeadlessBackend* ui = nullptr;
    com::Ptr<frametest::CScriptObject> mainWindow = frametest::MakeRecorder();
    com::Ptr<frametest::CScriptObject> map = frametest::MakeRecorder();
    com::Ptr<frametest::CScriptObject> netConnect = frametest::MakeRecorder();
    com::Ptr<vlnmain::CFrameObject> frame;
    IDispatch* disp = nullptr;
    vlnmain::CMapCacheDialogs* dialogs = nullptr;
};

}  // namespace cachetest
