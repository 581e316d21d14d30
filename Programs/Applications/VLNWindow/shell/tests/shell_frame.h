// A frame for the main window's tests: the names the window object, the main window and the
// module's pages call on it, the real settings store, one plug-in record, and a log of the
// frame calls the windows make.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/Dispatch.h"
#include "core/Item.h"
#include "core/Profile.h"

namespace shell_test {

class CShellFrame : public core::IDispatchNoTIImpl<CShellFrame> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CShellFrame>* GetDispatchEntries();

    HRESULT Advise(DISPPARAMS* p, VARIANT* r);
    HRESULT UnAdvise(DISPPARAMS* p, VARIANT* r);
    HRESULT LockExecPlugin(DISPPARAMS* p, VARIANT* r);
    HRESULT UnlockExecPlugin(DISPPARAMS* p, VARIANT* r);
    // Map, PluginManager: the frame itself answers their names.
    HRESULT GetSelf(DISPPARAMS* p, VARIANT* r);
    HRESULT GetGlobal(DISPPARAMS* p, VARIANT* r);
    HRESULT GetProfile(DISPPARAMS* p, VARIANT* r);
    HRESULT GetHome(DISPPARAMS* p, VARIANT* r);
    HRESULT GetHelpURL(DISPPARAMS* p, VARIANT* r);
    HRESULT GetMagnify(DISPPARAMS* p, VARIANT* r);
    HRESULT CreateItem(DISPPARAMS* p, VARIANT* r);
    HRESULT Refresh(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPluginList(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPlugin(DISPPARAMS* p, VARIANT* r);
    // Logged with their arguments.
    HRESULT StartPlugin(DISPPARAMS* p, VARIANT*) { return Log("StartPlugin", p); }
    HRESULT StopPlugin(DISPPARAMS* p, VARIANT*) { return Log("StopPlugin", p); }
    HRESULT SetPosition(DISPPARAMS* p, VARIANT*) { return Log("SetPosition", p); }
    HRESULT SetRealScale(DISPPARAMS* p, VARIANT*) { return Log("SetRealScale", p); }
    HRESULT SetActiveSpot(DISPPARAMS* p, VARIANT*) { return Log("SetActiveSpot", p); }
    HRESULT QuitApplication(DISPPARAMS* p, VARIANT*) { return Log("QuitApplication", p); }
    HRESULT CheckAddSpot(DISPPARAMS*, VARIANT* r) { return core::SetResultI2(r, VARIANT_TRUE); }
    HRESULT ChangeMenuSize(DISPPARAMS* p, VARIANT*) { return Log("ChangeMenuSize", p); }

    // A plug-in record (its large icon written to iconFile) and its plug-in object, whose
    // GetURL answers url.
    void AddRecord(const std::u16string& id, int32_t funcType, const std::u16string& url,
                   const std::string& iconFile);
    bool Called(const std::string& call) const;
    // Drops every sink, record and item.
    void Shutdown();

    std::map<uint32_t, com::DispPtr> sinks;
    uint32_t nextCookie = 0;
    int32_t execLock = 0;
    com::Ptr<core::CProfile> profile;
    com::DispPtr global;
    com::DispPtr home;
    com::Ptr<core::CContainer> records;
    std::map<std::u16string, com::DispPtr> plugins;
    std::vector<std::string> log;

protected:
    CShellFrame();
    virtual ~CShellFrame() = default;
    template <class, class>
    friend class com::Object;

private:
    HRESULT Log(const char* name, DISPPARAMS* p);
};

}  // namespace shell_test
