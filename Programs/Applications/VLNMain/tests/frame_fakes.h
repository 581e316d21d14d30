// Stand-ins for the frame's collaborators. Its script-side ones (sinks, map, connection and window
// objects) are scripted objects (core/testing/ScriptObject.h); its native interfaces have fakes
// here: a plug-in manager, a shared position state, a news object, a cooperation server, map
// cache handlers and a host, each recording what the frame asked of it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Programs/Applications/VLNMain/FrameObject.h"
#include "Programs/Applications/VLNMain/FrameServices.h"
#include "core/Item.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace frametest {

// AddRef followed by Release leaves the count as it was, and Release answers it: an object held by
// two pointers goes to 3 and back to 2. p must not be null and must already be held by someone, or
// Release would destroy it.
inline ULONG Refs(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

using vln::testing::CScriptObject;
using vln::testing::MakeObject;
using vln::testing::Returning;

// A scripted object without a shared log that records the calls it answers (Calls()).
inline com::Ptr<CScriptObject> MakeRecorder() {
    com::Ptr<CScriptObject> o = MakeObject();
    o->RecordCalls();
    return o;
}

// Calls a name of obj with arguments in source order.
inline HRESULT Call(IDispatch* obj, const char16_t* name, const std::vector<com::Variant>& args,
                    VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD) {
    return vln::testing::CallName(obj, name, args, result, flags);
}

inline com::Variant Str(const char16_t* s) { return com::Variant(std::u16string_view(s)); }
inline com::Variant I4(int32_t v) { return com::Variant(v); }

// A sink whose methods are the named events; each call goes into a shared log as "<tag>:<name>".
inline com::Ptr<CScriptObject> NewSink(std::vector<std::string>* log, std::string tag,
                                       const std::vector<std::u16string>& names) {
    auto sink = MakeObject(tag);
    for (const std::u16string& n : names) {
        // Copies each UTF-16 unit into one char, which is right for ASCII event names only.
        std::string narrow(n.begin(), n.end());
        // log is captured as a pointer, so the vector must outlive each call of the sink; tag and
        // narrow are captured as copies because both are gone once NewSink returns.
        sink->SetMethod(n, [log, tag, narrow](const std::vector<com::Variant>&, VARIANT*) {
            log->push_back(tag + ":" + narrow);
            return S_OK;
        });
    }
    return sink;
}

// Registers obj with the frame and answers its cookie.
inline uint32_t AdviseSink(IDispatch* frame, IDispatch* obj) {
    uint32_t cookie = 0;
    // The cookie is an out-argument: the variant carries the address of the local, and the frame
    // writes the value through it.
    HRESULT hr = Call(frame, u"Advise", {com::Variant(obj), com::Variant::ByRef(VT_UI4, &cookie)});
    // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns a
    // value. After a failure the caller still gets a cookie, 0 if none was written.
    EXPECT_EQ(hr, S_OK);
    return cookie;
}

class FakeHost : public vlnmain::IFrameHost {
public:
    // Holds copies of the texts, because the views passed to MessageBox need not stay valid after
    // the call.
    struct Box {
        std::u16string text, caption;
        uint32_t style;
    };
    int32_t MessageBox(std::u16string_view text, std::u16string_view caption,
                       uint32_t style) override {
        boxes.push_back({std::u16string(text), std::u16string(caption), style});
        // Runs after the box is recorded and before the answer, so a test can call the frame again
        // while the box counts as open.
        if (onBox) onBox();
        return 1;  // OK
    }
    bool SetClipboardText(const std::string& cp932) override {
        // The text is recorded even when clipboardWorks makes the call answer false.
        clipboard.push_back(cp932);
        return clipboardWorks;
    }
    void BeginQuit(bool restart) override { quits.push_back(restart); }

    std::vector<Box> boxes;
    std::vector<std::string> clipboard;
    bool clipboardWorks = true;
    std::vector<bool> quits;
    std::function<void()> onBox;
};

// Keeps one record per plug-in id and answers from it as a real manager would, without creating
// any plug-in. An id has to be added first; starting or restarting an unknown one fails.
class FakePluginManager : public vlnmain::IFramePluginManager {
public:
    struct Record {
        HRESULT createResult = S_OK;
        bool running = false;
        com::DispPtr work;
    };
    explicit FakePluginManager(IDispatch* frame) : frame_(frame) {}

    void Add(const std::u16string& id, HRESULT createResult = S_OK) {
        // Indexing creates the record for a new id. For a known id only createResult changes; its
        // running state and work object stay.
        records[id].createResult = createResult;
    }

    HRESULT StartPlugin(std::u16string_view id) override {
        // Logged before the lookup, so attempts with unknown ids and failed starts show up too.
        log.push_back(u"start:" + std::u16string(id));
        auto it = records.find(std::u16string(id));
        if (it == records.end()) return E_FAIL;
        // Tested before createResult: a plug-in that already runs answers S_FALSE, even if its
        // next creation is set to fail.
        if (it->second.running) return S_FALSE;
        // A failed creation leaves running at false, so a later start tries again.
        if (FAILED(it->second.createResult)) return it->second.createResult;
        it->second.running = true;
        return S_OK;
    }
    bool StopPlugin(std::u16string_view id) override {
        log.push_back(u"stop:" + std::u16string(id));
        auto it = records.find(std::u16string(id));
        if (it == records.end()) return false;
        it->second.running = false;
        // True means that the id is known, not that the plug-in was running.
        return true;
    }
    HRESULT RestartPlugin(std::u16string_view id) override {
        log.push_back(u"restart:" + std::u16string(id));
        auto it = records.find(std::u16string(id));
        if (it == records.end()) return E_FAIL;
        // Stops through the frame's script method, not through StopPlugin above, so that the frame
        // takes part in the stop. Should running still be true afterwards, the StartPlugin call
        // below would answer S_FALSE.
        if (it->second.running) Call(frame_, u"StopPlugin", {com::Variant(id)});
        return StartPlugin(id);
    }
    com::DispPtr GetPluginWork(std::u16string_view id) override {
        auto it = records.find(std::u16string(id));
        if (it == records.end()) return {};
        // Created on first request and kept in the record, so later requests get the same object,
        // also after a stop and a new start.
        if (!it->second.work) it->second.work = core::NewItem();
        return it->second.work;
    }
    IDispatch* Dispatch() override { return script.Get(); }

    std::map<std::u16string, Record> records;
    std::vector<std::u16string> log;
    com::Ptr<CScriptObject> script = MakeObject();

private:
    // A plain pointer without a reference; the frame must be alive whenever RestartPlugin uses it.
    IDispatch* frame_;
};

// The position and names are plain members that a test sets directly. Calls that change or save
// something also add a log entry, so both the order of the frame's calls and their outcome can be
// checked.
class FakeGlobal : public vlnmain::IFrameGlobal {
public:
    int32_t GetLongitude() override { return longitude; }
    int32_t GetLatitude() override { return latitude; }
    std::u16string GetLandName() override { return landName; }
    void SetLandName(std::u16string_view name) override {
        log.push_back(u"LandName=" + std::u16string(name));
        landName = name;
    }
    std::u16string GetActiveSpot() override { return activeSpot; }
    void SetActiveSpot(std::u16string_view name) override {
        log.push_back(u"ActiveSpot=" + std::u16string(name));
        activeSpot = name;
    }
    void SavePrevLonLat() override {
        log.push_back(u"SavePrevLonLat");
        prevLongitude = longitude;
        prevLatitude = latitude;
    }
    // Only logs; activeSpot and the previous position stay as they are. Longitude 10, latitude 20
    // and name A give "SaveActiveSpot:10,20,A".
    void SaveActiveSpot(int32_t lon, int32_t lat, std::u16string_view name) override {
        std::string pos = std::to_string(lon) + "," + std::to_string(lat) + ",";
        log.push_back(u"SaveActiveSpot:" + std::u16string(pos.begin(), pos.end()) +
                      std::u16string(name));
    }
    IDispatch* Dispatch() override { return script.Get(); }

    int32_t longitude = 0, latitude = 0, prevLongitude = 0, prevLatitude = 0;
    std::u16string landName, activeSpot;
    std::vector<std::u16string> log;
    com::Ptr<CScriptObject> script = MakeObject();
};

class FakeNews : public vlnmain::IFrameNews {
public:
    HRESULT GetNews(int32_t* status) override {
        // Counted before the callback runs, so onGetNews can tell the first request (1) from a
        // nested one (2).
        ++requests;
        // Runs before the status is written and the call returns, which lets a test complete the
        // news or ask for it again in the middle of the request.
        if (onGetNews) onGetNews();
        *status = status_;
        return hr_;
    }
    void Cancel() override { ++cancels; }
    bool IsNewsVisible() override { return visible; }
    IDispatch* Dispatch() override { return script.Get(); }

    // Set apart from status_, so a test can let the call itself fail or let it succeed with a
    // failing status.
    HRESULT hr_ = S_OK;
    int32_t status_ = 0;
    bool visible = false;
    int requests = 0;
    int cancels = 0;
    std::function<void()> onGetNews;
    com::Ptr<CScriptObject> script = MakeObject();
};

class FakeCoopServer : public vlnmain::IFrameCoopServer {
public:
    // Counts through a pointer because the frame takes ownership of the server; the counter stays
    // with the rig, where a test can read it.
    explicit FakeCoopServer(int* starts) : starts_(starts) {}
    void StartListening() override { ++*starts_; }

private:
    int* starts_;
};

class FakeMapCacheEvents : public vlnmain::IFrameMapCacheEvents {
public:
    explicit FakeMapCacheEvents(std::vector<std::string>* log) : log_(log) {}
    void OnCompleteReduce() override { log_->push_back("CompleteReduce"); }
    void OnProgressReduce(LONG* c) override {
        // Records whether a usable reference arrived, not the value behind it.
        log_->push_back(std::string("ProgressReduce:") + (c ? "ref" : "null"));
        // The 0 lets a test see that the write reaches the caller's own variable.
        if (c) *c = 0;
    }
    void OnWriteError() override { log_->push_back("WriteError"); }
    void OnLastChance() override { log_->push_back("LastChance"); }
    void OnBeforeOverflow() override { log_->push_back("BeforeOverflow"); }
    void OnNotEnoughSpace() override { log_->push_back("NotEnoughSpace"); }
    void OnCompleteCheckCacheData(int32_t invalid, int32_t state) override {
        log_->push_back("CompleteCheck:" + std::to_string(invalid) + "," + std::to_string(state));
    }
    void OnProgressConvCacheData(LONG* c, int32_t progress) override {
        log_->push_back(std::string("ProgressConv:") + (c ? "ref," : "null,") +
                        std::to_string(progress));
        if (c) *c = 0;
    }
    void OnCompleteConvCacheData(int32_t status) override {
        log_->push_back("CompleteConv:" + std::to_string(status));
    }
    void OnGetLogoTable(int32_t status) override {
        log_->push_back("LogoTable:" + std::to_string(status));
    }

private:
    // Not owned; the vector must exist for as long as callbacks can arrive.
    std::vector<std::string>* log_;
};

// A frame with fakes for every collaborator. Members are destroyed in reverse order, so the
// frame goes first.
struct FrameRig {
    FrameRig() {
        // The frame comes first because the plug-in manager needs its dispatch pointer. The host's
        // address can be passed since members are initialized before the constructor body runs.
        frame = com::Make<vlnmain::CFrameObject>(&host, std::u16string(u"http://site.invalid/"));
        disp = frame->Dispatch();
        plugins = std::make_unique<FakePluginManager>(disp);
        // The manager, global and news objects are passed as raw pointers and stay the rig's; the
        // cooperation server is moved into the frame.
        frame->SetPluginManager(plugins.get());
        frame->SetGlobal(&global);
        frame->SetNews(&news);
        frame->SetCoopServer(std::make_unique<FakeCoopServer>(&coopStarts));
    }
    ~FrameRig() {
        // disp holds no reference, so it is cleared before the release below can leave it
        // dangling. The frame is released here while the fakes it points to still exist.
        disp = nullptr;
        frame = nullptr;
    }
    // Makes the connection object answer bOnLine.
    void SetOnLineState(bool onLine) {
        // Set before the object is handed over, so the frame finds the state in place from the
        // start.
        netConnect->SetProperty(u"bOnLine", com::Variant(onLine));
        frame->SetNetConnect(netConnect.Get());
    }

    FakeHost host;
    FakeGlobal global;
    FakeNews news;
    int coopStarts = 0;
    std::unique_ptr<FakePluginManager> plugins;
    com::Ptr<CScriptObject> netConnect = MakeRecorder();
    com::Ptr<vlnmain::CFrameObject> frame;
    IDispatch* disp = nullptr;
};

}  // namespace frametest
