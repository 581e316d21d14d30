/*
 * Drives dispatch objects by name and plays the frame that such an object talks to. A name is
 * resolved to its identifier, the arguments are put into the order Invoke wants, and the call goes
 * out through one shared helper. The frame's scripted methods write to a log and keep advised
 * sinks by cookie; going on or off line fires an event to those sinks, so control re-enters the
 * tested object before its own call to the frame has returned. Apart from that, three runs of
 * openssl make a short-lived certificate authority and a server certificate signed by it.
 */
#include "Programs/Applications/VLNConnect/tests/test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/Dispatch.h"
#include "core/Item.h"
#include "platform/proc/proc.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"

namespace connecttest {

namespace {

// Invoke takes arguments last first: for {a, b, c}, rg[0] is c and rg[2] is a. The copy is
// bitwise, without new references or string copies, so args keeps ownership; it must outlive the
// result, and the copies must not be cleared.
std::vector<VARIANT> ToRg(const std::vector<com::Variant>& args) {
    std::vector<VARIANT> rg(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        std::memcpy(&rg[i], static_cast<const VARIANT*>(&args[args.size() - 1 - i]),
                    sizeof(VARIANT));
    }
    return rg;
}

// True only when openssl started, ended within 60 seconds and exited with code 0.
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
    // A property put has to mark its value as the named argument DISPID_PROPERTYPUT. The
    // identifier is a local variable, which lives until Invoke returns.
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
    // A name the object doesn't know ends here, with the lookup's error and without any Invoke.
    if (FAILED(hr)) return hr;
    return CallId(obj, id, args, result, flags);
}

HRESULT Put(IDispatch* obj, const char16_t* name, const com::Variant& value) {
    return Call(obj, name, {value}, nullptr, DISPATCH_PROPERTYPUT);
}

com::Variant Get(IDispatch* obj, const char16_t* name) {
    com::Variant v;
    // The result code is dropped, so a failed read shows only as a value other than the expected
    // one.
    Call(obj, name, {}, &v, DISPATCH_PROPERTYGET);
    return v;
}

// The handlers capture this, so the object must stay alive and in place as long as anyone can call
// the frame.
TestFrame::TestFrame() {
    using Args = std::vector<com::Variant>;
    SetPosition(0, 0, 0);
    vln::testing::CScriptObject& mainWindow = *recording_.mainWindow;
    mainWindow.SetMethod(u"GetHWND", [](const Args&, VARIANT* result) { return core::SetResultI4(result, 0); });
    mainWindow.SetMethod(u"MessageBox", [this](const Args& args, VARIANT* result) {
        if (args.size() < 3) return DISP_E_BADPARAMCOUNT;
        const std::u16string caption = com::ToStr(args[1]);
        // Logged before the box is shown, and with the caption only; the message text isn't
        // recorded.
        log.push_back("box:" + text::Utf16ToUtf8(caption));
        const int answer = ui::MessageBox(ui::WindowRef(), com::ToStr(args[0]), caption, com::ToUI4(args[2]));
        return core::SetResultI4(result, answer);
    });
    vln::testing::CScriptObject& frame = *recording_.frame;
    frame.SetMethod(u"SetOnLine", [this](const Args&, VARIANT*) {
        // The entry comes before the event, so whatever the sinks cause to be logged follows it.
        log.push_back("SetOnLine");
        Fire(u"OnChangedOnLine");
        return S_OK;
    });
    frame.SetMethod(u"SetOffLine", [this](const Args&, VARIANT*) {
        log.push_back("SetOffLine");
        // Runs between the log entry and the event, so a test can change the state that the sinks
        // will find.
        if (onSetOffLine) onSetOffLine();
        Fire(u"OnChangedOffLine");
        return S_OK;
    });
    frame.SetMethod(u"LockExecPlugin", [this](const Args&, VARIANT*) {
        log.push_back("Lock");
        return S_OK;
    });
    frame.SetMethod(u"UnlockExecPlugin", [this](const Args&, VARIANT*) {
        log.push_back("Unlock");
        return S_OK;
    });
    frame.SetMethod(u"Advise", [this](const Args& args, VARIANT*) {
        if (args.size() < 2) return DISP_E_BADPARAMCOUNT;
        com::DispPtr sink(com::ToDispatch(args[0]));
        if (!sink) return E_INVALIDARG;
        // Cookies count up from 1 and aren't given out again after UnAdvise, so an old cookie
        // can't remove a newer sink.
        const uint32_t cookie = nextCookie_++;
        sinks_[cookie] = sink;
        // The cookie is written back only through a by-reference unsigned 32-bit argument. With
        // any other type the sink is registered, but the caller doesn't learn its cookie.
        if (args[1].vt == (VT_BYREF | VT_UI4)) *static_cast<uint32_t*>(args[1].byref) = cookie;
        return S_OK;
    });
    frame.SetMethod(u"UnAdvise", [this](const Args& args, VARIANT*) {
        if (args.empty()) return DISP_E_BADPARAMCOUNT;
        // An unknown cookie removes nothing and still gives S_OK.
        sinks_.erase(com::ToUI4(args[0]));
        return S_OK;
    });
}

void TestFrame::SetPosition(int32_t lon, int32_t lat, int32_t scale) {
    const std::pair<const char16_t*, int32_t> values[] = {{u"Longitude", lon}, {u"Latitude", lat}, {u"RealScale", scale}};
    for (const auto& [name, value] : values) {
        com::Variant v(value);
        core::PutItemProperty(recording_.global, name, &v);
    }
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
    // A sink removed by an earlier one during this round is still called, as the copy holds it.
    // Sinks that don't know the event's name are skipped.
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
    // An existing folder also makes mkdir fail; the result then has ok false and empty paths.
    if (::mkdir(dir.c_str(), 0700) != 0) return ca;
    const std::string caKey = dir + "/ca.key";
    ca.caFile = dir + "/ca.pem";
    ca.keyFile = dir + "/server.key";
    ca.certFile = dir + "/server.pem";
    const std::string csr = dir + "/server.csr";
    const std::string ext = dir + "/server.ext";
    {
        // The block closes the stream, so the extension file is completely written before openssl
        // reads it.
        std::ofstream f(ext);
        f << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"
             "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
    }
    // The third run signs the second run's request with the authority from the first, so the order
    // is fixed. The first failure skips the rest and leaves ok false, although the paths are
    // already filled in.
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
