// Stand-ins for the frame's collaborators: a scriptable dispatch object (sinks, map, connection
// and window objects), a plug-in manager, a shared position state, a news object, a cooperation
// server, map cache handlers and a host, each recording what the frame asked of it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Programs/Applications/VLNMain/FrameObject.h"
#include "Programs/Applications/VLNMain/FrameServices.h"
#include "core/Item.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace frametest {

inline ULONG Refs(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

// Calls a name of obj with arguments in source order.
inline HRESULT Call(IDispatch* obj, const char16_t* name, const std::vector<com::Variant>& args,
                    VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> rg(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        std::memcpy(&rg[i], static_cast<const VARIANT*>(&args[args.size() - 1 - i]),
                    sizeof(VARIANT));
    }
    DISPPARAMS dp{rg.empty() ? nullptr : rg.data(), nullptr, static_cast<UINT>(rg.size()), 0};
    return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, nullptr, nullptr);
}

inline com::Variant Str(const char16_t* s) { return com::Variant(std::u16string_view(s)); }
inline com::Variant I4(int32_t v) { return com::Variant(v); }

struct ScriptCall {
    std::u16string name;
    std::vector<com::Variant> args;  // source order
};

// A dispatch object whose names are given at run time. Every call of a known name is recorded;
// its handler (when set) decides the answer. Unknown names answer DISP_E_UNKNOWNNAME.
class ScriptObject : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    using Handler = std::function<HRESULT(std::vector<com::Variant>& args, VARIANT* result)>;

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }

    // Makes name known; handler null answers S_OK without a value.
    void On(const std::u16string& name, Handler handler = nullptr) {
        auto it = ids_.find(name);
        if (it == ids_.end()) {
            DISPID id = static_cast<DISPID>(100 + handlers_.size());
            ids_[name] = id;
            handlers_.push_back({name, std::move(handler)});
        } else {
            handlers_[static_cast<size_t>(it->second - 100)].second = std::move(handler);
        }
    }

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        auto it = ids_.find(names[0]);
        if (it == ids_.end()) return DISP_E_UNKNOWNNAME;
        ids[0] = it->second;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        size_t index = static_cast<size_t>(id - 100);
        if (id < 100 || index >= handlers_.size()) return DISP_E_MEMBERNOTFOUND;
        ScriptCall call{handlers_[index].first, {}};
        for (UINT i = dp ? dp->cArgs : 0; i > 0; --i) call.args.emplace_back(dp->rgvarg[i - 1]);
        calls.push_back(call);
        // A copy: the handler may change this object's names while it runs.
        Handler h = handlers_[index].second;
        if (!h) return S_OK;
        std::vector<com::Variant> args = call.args;
        return h(args, result);
    }

    std::vector<ScriptCall> calls;

private:
    std::map<std::u16string, DISPID> ids_;
    std::vector<std::pair<std::u16string, Handler>> handlers_;
};

inline com::Ptr<ScriptObject> NewScript() { return com::Make<ScriptObject>(); }

// Answers a text value (for property reads and method results).
inline ScriptObject::Handler Answer(com::Variant value) {
    return [value](std::vector<com::Variant>&, VARIANT* result) -> HRESULT {
        if (result) VariantCopy(result, &value);
        return S_OK;
    };
}

// A sink that records the named events into a shared log as "<tag>:<name>".
inline com::Ptr<ScriptObject> NewSink(std::vector<std::string>* log, std::string tag,
                                      const std::vector<std::u16string>& names) {
    auto sink = NewScript();
    for (const std::u16string& n : names) {
        std::string narrow(n.begin(), n.end());
        sink->On(n, [log, tag, narrow](std::vector<com::Variant>&, VARIANT*) {
            log->push_back(tag + ":" + narrow);
            return S_OK;
        });
    }
    return sink;
}

// Registers obj with the frame and answers its cookie.
inline uint32_t AdviseSink(IDispatch* frame, IDispatch* obj) {
    uint32_t cookie = 0;
    HRESULT hr = Call(frame, u"Advise", {com::Variant(obj), com::Variant::ByRef(VT_UI4, &cookie)});
    EXPECT_EQ(hr, S_OK);
    return cookie;
}

class FakeHost : public vlnmain::IFrameHost {
public:
    struct Box {
        std::u16string text, caption;
        uint32_t style;
    };
    int32_t MessageBox(std::u16string_view text, std::u16string_view caption,
                       uint32_t style) override {
        boxes.push_back({std::u16string(text), std::u16string(caption), style});
        if (onBox) onBox();
        return 1;  // OK
    }
    bool SetClipboardText(const std::string& cp932) override {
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

class FakePluginManager : public vlnmain::IFramePluginManager {
public:
    struct Record {
        HRESULT createResult = S_OK;
        bool running = false;
        com::DispPtr work;
    };
    explicit FakePluginManager(IDispatch* frame) : frame_(frame) {}

    void Add(const std::u16string& id, HRESULT createResult = S_OK) {
        records[id].createResult = createResult;
    }

    HRESULT StartPlugin(std::u16string_view id) override {
        log.push_back(u"start:" + std::u16string(id));
        auto it = records.find(std::u16string(id));
        if (it == records.end()) return E_FAIL;
        if (it->second.running) return S_FALSE;
        if (FAILED(it->second.createResult)) return it->second.createResult;
        it->second.running = true;
        return S_OK;
    }
    bool StopPlugin(std::u16string_view id) override {
        log.push_back(u"stop:" + std::u16string(id));
        auto it = records.find(std::u16string(id));
        if (it == records.end()) return false;
        it->second.running = false;
        return true;
    }
    HRESULT RestartPlugin(std::u16string_view id) override {
        log.push_back(u"restart:" + std::u16string(id));
        auto it = records.find(std::u16string(id));
        if (it == records.end()) return E_FAIL;
        if (it->second.running) Call(frame_, u"StopPlugin", {com::Variant(id)});
        return StartPlugin(id);
    }
    com::DispPtr GetPluginWork(std::u16string_view id) override {
        auto it = records.find(std::u16string(id));
        if (it == records.end()) return {};
        if (!it->second.work) it->second.work = core::NewItem();
        return it->second.work;
    }
    IDispatch* Dispatch() override { return script.Get(); }

    std::map<std::u16string, Record> records;
    std::vector<std::u16string> log;
    com::Ptr<ScriptObject> script = NewScript();

private:
    IDispatch* frame_;
};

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
    void SaveActiveSpot(int32_t lon, int32_t lat, std::u16string_view name) override {
        std::string pos = std::to_string(lon) + "," + std::to_string(lat) + ",";
        log.push_back(u"SaveActiveSpot:" + std::u16string(pos.begin(), pos.end()) +
                      std::u16string(name));
    }
    IDispatch* Dispatch() override { return script.Get(); }

    int32_t longitude = 0, latitude = 0, prevLongitude = 0, prevLatitude = 0;
    std::u16string landName, activeSpot;
    std::vector<std::u16string> log;
    com::Ptr<ScriptObject> script = NewScript();
};

class FakeNews : public vlnmain::IFrameNews {
public:
    HRESULT GetNews(int32_t* status) override {
        ++requests;
        if (onGetNews) onGetNews();
        *status = status_;
        return hr_;
    }
    void Cancel() override { ++cancels; }
    bool IsNewsVisible() override { return visible; }
    IDispatch* Dispatch() override { return script.Get(); }

    HRESULT hr_ = S_OK;
    int32_t status_ = 0;
    bool visible = false;
    int requests = 0;
    int cancels = 0;
    std::function<void()> onGetNews;
    com::Ptr<ScriptObject> script = NewScript();
};

class FakeCoopServer : public vlnmain::IFrameCoopServer {
public:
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
        log_->push_back(std::string("ProgressReduce:") + (c ? "ref" : "null"));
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
    std::vector<std::string>* log_;
};

// A frame with fakes for every collaborator. Members are destroyed in reverse order, so the
// frame goes first.
struct FrameRig {
    FrameRig() {
        frame = com::Make<vlnmain::CFrameObject>(&host, std::u16string(u"http://site.invalid/"));
        disp = frame->Dispatch();
        plugins = std::make_unique<FakePluginManager>(disp);
        frame->SetPluginManager(plugins.get());
        frame->SetGlobal(&global);
        frame->SetNews(&news);
        frame->SetCoopServer(std::make_unique<FakeCoopServer>(&coopStarts));
    }
    ~FrameRig() {
        disp = nullptr;
        frame = nullptr;
    }
    // Makes the connection object answer bOnLine.
    void SetOnLineState(bool onLine) {
        netConnect->On(u"bOnLine", Answer(com::Variant(onLine)));
        frame->SetNetConnect(netConnect.Get());
    }

    FakeHost host;
    FakeGlobal global;
    FakeNews news;
    int coopStarts = 0;
    std::unique_ptr<FakePluginManager> plugins;
    com::Ptr<ScriptObject> netConnect = NewScript();
    com::Ptr<vlnmain::CFrameObject> frame;
    IDispatch* disp = nullptr;
};

}  // namespace frametest
