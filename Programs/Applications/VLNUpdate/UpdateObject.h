// The update module's object (plug-in "Update"): the service's package list against the
// installed program groups, and the download of the chosen packages.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Programs/Applications/VLNUpdate/Download.h"
#include "Programs/Applications/VLNUpdate/UpdateList.h"
#include "core/Dispatch.h"
#include "core/Http.h"
#include "core/Item.h"
#include "platform/loop/loop.h"

namespace vlnupdate {

class CDownloadProgressDlg;

struct UpdateSettings {
    std::u16string host;  // may carry a port
    std::u16string uri;
};
// Host and UpdateInfoURI, replaced by the values under HKCU ...\10.0\Update when present and
// usable.
UpdateSettings ReadUpdateSettings();
// "https://" + Host + UpdateInfoURI; empty when either could lead elsewhere (a scheme, user
// part or path in Host; a URI that is not a plain absolute path).
std::u16string UpdateInfoUrl(const UpdateSettings& settings);

// The request of the package list, on its own CHttp.
class CUpdateInfo : public core::IHttpReadyStateSink {
public:
    using Done = std::function<void(int status)>;
    CUpdateInfo();
    // 0 started; -8 the request could not be opened or sent.
    int Request(const std::u16string& url, Done done);
    void Abort();
    // The packages of the last 200 answer.
    const std::vector<Package>& Packages() const { return packages_; }
    int OnReadyStateChange() override;

private:
    core::CHttp http_;
    Done done_;
    std::vector<Package> packages_;
};

class CUpdateObject : public core::CConnectFrameSink<CUpdateObject>,
                      public core::CDispatchImpl<CUpdateObject>,
                      public core::CThreadCallback,
                      public IDownloadProgress {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static std::span<const core::DispRow<CUpdateObject>> DispRows();

    int32_t RequestUpdateInfoList();
    int32_t RequestDownload(IDispatch* list, int32_t displaySize);
    void Cancel();

    // The page's result codes for the worker's.
    static int32_t MapDownloadResult(int result);

    // CThreadCallback (GUI thread)
    void OnThreadEnd(int result) override;
    // IDownloadProgress (worker thread): handed to the GUI thread.
    void OnStart(uint64_t displaySize) override;
    void OnPackage(size_t index, const DownloadPackage& package) override;
    void OnProgress(int percent, uint64_t count, uint64_t displaySize) override;
    void OnNoSpace(const std::string& message) override;
    void OnEnd() override {}

    CDownloadProgressDlg* ProgressDialog() const { return dialog_.get(); }
    CDownload* Worker() const { return download_.get(); }
    void SetSettings(const UpdateSettings& s) { settings_ = s; }

protected:
    CUpdateObject();
    virtual ~CUpdateObject();
    template <class, class>
    friend class com::Object;

private:
    HRESULT DispRequestUpdateInfoList(core::DispArgs& a, VARIANT* r);
    HRESULT DispRequestDownload(core::DispArgs& a, VARIANT* r);
    HRESULT DispUpdateInfoListResult(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnLoadUpdateInfoListComplete(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnDownloadComplete(core::DispArgs& a, VARIANT* r);
    HRESULT DispGetURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispOnQuitApplication(core::DispArgs& a, VARIANT* r);
    HRESULT DispCancel(core::DispArgs& a, VARIANT* r);
    HRESULT DispExec(core::DispArgs& a, VARIANT* r);
    HRESULT DispCancelExec(core::DispArgs& a, VARIANT* r);

    void ListComplete(int status);
    int32_t BuildResult();
    void CallFrame(const char16_t* name);
    int32_t MessageBox(const std::u16string& text, uint32_t style);
    void CallBack(const com::DispPtr& callback, int32_t status);
    intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);
    void EndDownload(int result);

    UpdateSettings settings_;
    std::unique_ptr<CUpdateInfo> info_;
    com::Ptr<core::CContainer> result_;
    com::DispPtr onListComplete_, onDownloadComplete_;
    bool exec_ = false;
    bool cancelExec_ = false;
    std::unique_ptr<CDownload> download_;
    std::unique_ptr<CDownloadProgressDlg> dialog_;
    std::unique_ptr<loop::ModalLoop> modal_;
    loop::MessageWindow window_;
    bool downloading_ = false;
};

}  // namespace vlnupdate
