#include "Programs/Applications/VLNConnect/tests/test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/proc/proc.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"

namespace connecttest {

namespace {

std::vector<VARIANT> ToRg(const std::vector<com::Variant>& args) {
    std::vector<VARIANT> rg(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        std::memcpy(&rg[i], static_cast<const VARIANT*>(&args[args.size() - 1 - i]),
                    sizeof(VARIANT));
    }
    return rg;
}

ScriptObject::Handler Answer(std::function<com::Variant()> value) {
    return [value](std::vector<com::Variant>&, VARIANT* result) -> HRESULT {
        if (result) {
            com::Variant v = value();
            v.Detach(result);
        }
        return S_OK;
    };
}

bool RunOpenssl(const std::vector<std::string>& args) {
    pid_t pid = -1;
    std::error_code ec;
    if (!proc::Spawn("/usr/bin/openssl", args, &pid, ec)) return false;
    proc::ExitStatus status;
    if (proc::Wait(pid, 60000, &status, ec) != proc::WaitResult::kEnded) return false;
    return status.exited && status.code == 0;
}

}  // namespace

HRESULT CallId(IDispatch* obj, DISPID id, const std::vector<com::Variant>& args, VARIANT* result,
               WORD flags) {
    std::vector<VARIANT> rg = ToRg(args);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS dp{rg.empty() ? nullptr : rg.data(), nullptr, static_cast<UINT>(rg.size()), 0};
    if (flags & DISPATCH_PROPERTYPUT) {
        dp.rgdispidNamedArgs = &named;
        dp.cNamedArgs = 1;
    }
    return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, nullptr, nullptr);
}

HRESULT Call(IDispatch* obj, const char16_t* name, const std::vector<com::Variant>& args,
             VARIANT* result, WORD flags) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    return CallId(obj, id, args, result, flags);
}

HRESULT Put(IDispatch* obj, const char16_t* name, const com::Variant& value) {
    return Call(obj, name, {value}, nullptr, DISPATCH_PROPERTYPUT);
}

com::Variant Get(IDispatch* obj, const char16_t* name) {
    com::Variant v;
    Call(obj, name, {}, &v, DISPATCH_PROPERTYGET);
    return v;
}

void ScriptObject::On(const std::u16string& name, Handler handler) {
    auto it = ids_.find(name);
    if (it == ids_.end()) {
        ids_[name] = static_cast<DISPID>(100 + handlers_.size());
        handlers_.push_back({name, std::move(handler)});
    } else {
        handlers_[static_cast<size_t>(it->second - 100)].second = std::move(handler);
    }
}

HRESULT ScriptObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) {
    auto it = ids_.find(names[0]);
    if (it == ids_.end()) return DISP_E_UNKNOWNNAME;
    ids[0] = it->second;
    return S_OK;
}

HRESULT ScriptObject::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT* result,
                             EXCEPINFO*, UINT*) {
    if (id == DISPID_VALUE) {  // called as a function
        calls.push_back(u"<default>");
        return S_OK;
    }
    const size_t index = static_cast<size_t>(id - 100);
    if (id < 100 || index >= handlers_.size()) return DISP_E_MEMBERNOTFOUND;
    calls.push_back(handlers_[index].first);
    std::vector<com::Variant> args;
    for (UINT i = dp ? dp->cArgs : 0; i > 0; --i) {
        const VARIANT& a = dp->rgvarg[i - 1];
        // By-reference arguments stay references, so handlers can write through them.
        if (a.vt & VT_BYREF) {
            args.push_back(com::Variant::ByRef(static_cast<VARTYPE>(a.vt & ~VT_BYREF), a.byref));
        } else {
            args.emplace_back(a);
        }
    }
    Handler h = handlers_[index].second;
    if (!h) return S_OK;
    return h(args, result);
}

TestFrame::TestFrame()
    : frame_(com::Make<ScriptObject>()),
      global_(com::Make<ScriptObject>()),
      mainWindow_(com::Make<ScriptObject>()),
      profile_(com::Make<core::CProfile>()) {
    global_->On(u"Longitude", Answer([this] { return com::Variant(position_[0]); }));
    global_->On(u"Latitude", Answer([this] { return com::Variant(position_[1]); }));
    global_->On(u"RealScale", Answer([this] { return com::Variant(position_[2]); }));
    mainWindow_->On(u"GetHWND", Answer([] { return com::Variant(int32_t{0}); }));
    mainWindow_->On(u"MessageBox", [this](std::vector<com::Variant>& args, VARIANT* result) {
        if (args.size() < 3) return DISP_E_BADPARAMCOUNT;
        const std::u16string caption = com::ToStr(args[1]);
        log.push_back("box:" + text::Utf16ToUtf8(caption));
        const int answer = ui::MessageBox(ui::WindowRef(), com::ToStr(args[0]), caption,
                                          com::ToUI4(args[2]));
        if (result) {
            com::Variant v(static_cast<int32_t>(answer));
            v.Detach(result);
        }
        return S_OK;
    });
    frame_->On(u"Profile", Answer([this] { return com::Variant(profile_->Dispatch()); }));
    frame_->On(u"Global", Answer([this] { return com::Variant(static_cast<IDispatch*>(global_.Get())); }));
    frame_->On(u"MainWindow",
               Answer([this] { return com::Variant(static_cast<IDispatch*>(mainWindow_.Get())); }));
    frame_->On(u"SetOnLine", [this](std::vector<com::Variant>&, VARIANT*) {
        log.push_back("SetOnLine");
        Fire(u"OnChangedOnLine");
        return S_OK;
    });
    frame_->On(u"SetOffLine", [this](std::vector<com::Variant>&, VARIANT*) {
        log.push_back("SetOffLine");
        if (onSetOffLine) onSetOffLine();
        Fire(u"OnChangedOffLine");
        return S_OK;
    });
    frame_->On(u"LockExecPlugin", [this](std::vector<com::Variant>&, VARIANT*) {
        log.push_back("Lock");
        return S_OK;
    });
    frame_->On(u"UnlockExecPlugin", [this](std::vector<com::Variant>&, VARIANT*) {
        log.push_back("Unlock");
        return S_OK;
    });
    frame_->On(u"Advise", [this](std::vector<com::Variant>& args, VARIANT*) {
        if (args.size() < 2) return DISP_E_BADPARAMCOUNT;
        com::DispPtr sink(com::ToDispatch(args[0]));
        if (!sink) return E_INVALIDARG;
        const uint32_t cookie = nextCookie_++;
        sinks_[cookie] = sink;
        if (args[1].vt == (VT_BYREF | VT_UI4)) *static_cast<uint32_t*>(args[1].byref) = cookie;
        return S_OK;
    });
    frame_->On(u"UnAdvise", [this](std::vector<com::Variant>& args, VARIANT*) {
        if (args.empty()) return DISP_E_BADPARAMCOUNT;
        sinks_.erase(com::ToUI4(args[0]));
        return S_OK;
    });
}

TestFrame::~TestFrame() { sinks_.clear(); }

int TestFrame::Count(const std::string& entry) const {
    int n = 0;
    for (const std::string& e : log) n += e == entry ? 1 : 0;
    return n;
}

void TestFrame::Fire(const char16_t* name) {
    // A copy: a sink may un-advise while the event runs.
    std::map<uint32_t, com::DispPtr> sinks = sinks_;
    for (auto& [cookie, sink] : sinks) {
        LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        if (FAILED(sink->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) continue;
        DISPPARAMS dp{nullptr, nullptr, 0, 0};
        com::Variant result;
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &result, nullptr,
                     nullptr);
    }
}

TestCa MakeTestCa(const std::string& dir) {
    TestCa ca;
    if (::mkdir(dir.c_str(), 0700) != 0) return ca;
    const std::string caKey = dir + "/ca.key";
    ca.caFile = dir + "/ca.pem";
    ca.keyFile = dir + "/server.key";
    ca.certFile = dir + "/server.pem";
    const std::string csr = dir + "/server.csr";
    const std::string ext = dir + "/server.ext";
    {
        std::ofstream f(ext);
        f << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"
             "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
    }
    ca.ok = RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-keyout", caKey, "-out", ca.caFile, "-days", "2", "-subj",
                        "/CN=Veloranet Connect Test CA", "-addext",
                        "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign"}) &&
            RunOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", ca.keyFile, "-out", csr, "-subj", "/CN=127.0.0.1"}) &&
            RunOpenssl({"x509", "-req", "-in", csr, "-CA", ca.caFile, "-CAkey", caKey,
                        "-CAcreateserial", "-out", ca.certFile, "-days", "2", "-extfile", ext});
    return ca;
}

}  // namespace connecttest
