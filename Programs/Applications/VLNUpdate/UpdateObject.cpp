/*
 * Gives a script page the list of packages to install and the download of the chosen ones. The
 * list request runs asynchronously in CUpdateInfo and ends in ListComplete, which builds the
 * result container and calls the script back. A download needs ConnectFrame first, since that
 * creates the worker; RequestDownload then starts it and stays in a modal loop until EndDownload.
 * The worker reports from its own thread by posting payloads to window_, and OnMessage applies
 * them to the dialog on the GUI thread.
 */
#include "Programs/Applications/VLNUpdate/UpdateObject.h"

#include <memory>
#include <system_error>

#include "Programs/Applications/VLNUpdate/DownloadProgressDlg.h"
#include "Programs/Applications/VLNUpdate/UpdateIds.h"
#include "Programs/Applications/VLNUpdate/common/Packages.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"

namespace vlnupdate {

namespace {

using core::DispArgs;

constexpr char16_t kSettingsKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Update";
constexpr char16_t kDefaultHost[] = u"update.norvik.invalid";
constexpr char16_t kDefaultUri[] = u"/download/Update/UpdateInfo100.xml";
constexpr char16_t kCaption[] = u"プログラム更新";
constexpr size_t kMaxSetting = 259;

enum : uint32_t { kMsgStart = 1, kMsgProgress = 4, kMsgPackage = 6, kMsgNoSpace = 7 };

// One payload type serves all four messages. Each sender fills in the fields its message uses, and
// the others keep their defaults.
struct ProgressPayload : loop::Payload {
    int percent = 0;
    uint64_t count = 0, total = 0;
    std::u16string name, version, text;
};

// Accepts printable ASCII without spaces or backslashes that begins with a single slash.
// "/a/list.xml" passes, while "//a/list.xml" fails, because two leading slashes introduce a host
// in a URI reference.
bool PlainUri(std::u16string_view uri) {
    if (uri.empty() || uri[0] != u'/' || (uri.size() > 1 && uri[1] == u'/')) return false;
    for (char16_t c : uri) {
        if (c <= 0x20 || c == 0x7f || c == u'\\' || c > 0x7e) return false;
    }
    return true;
}

HRESULT PutCallback(DispArgs& a, com::DispPtr* target) {
    *target = com::DispPtr(com::ToDispatch(*a.PutValue()));
    return S_OK;
}

// The cut comes after the conversion, so max applies to the CP932 string and not to the UTF-16
// one.
std::string Narrow(const std::u16string& s, size_t max) {
    return text::TruncateCp932(text::ToCp932(s), max);
}

}  // namespace

UpdateSettings ReadUpdateSettings() {
    UpdateSettings s{kDefaultHost, kDefaultUri};
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kSettingsKey, reg::Access::kRead, &key) !=
        reg::Status::kOk) {
        return s;
    }
    std::u16string v;
    // Each value is judged by itself: one that is missing, empty or longer than kMaxSetting by its
    // CP932 length leaves its default in place without affecting the other.
    if (key.QueryString(u"Host", &v) == reg::Status::kOk && !v.empty() &&
        text::Cp932Length(v) <= kMaxSetting) {
        s.host = v;
    }
    if (key.QueryString(u"UpdateInfoURI", &v) == reg::Status::kOk && !v.empty() &&
        text::Cp932Length(v) <= kMaxSetting) {
        s.uri = v;
    }
    return s;
}

std::u16string UpdateInfoUrl(const UpdateSettings& s) {
    // The empty string makes CUpdateInfo::Request return -8 before anything is opened.
    if (!IsPlainHost(text::Utf16ToUtf8(s.host)) || !PlainUri(s.uri)) return {};
    return u"https://" + s.host + s.uri;
}

// ---------------------------------------------------------------------------------------------
// The list request
// ---------------------------------------------------------------------------------------------

CUpdateInfo::CUpdateInfo() {
    http_.SetAsync(TRUE);
    http_.SetSink(this);
    http_.SetAgent(u"Veloranet 10.0");
    http_.SetRequestHeader(u"Accept", u"*/*");
    http_.SetRequestHeader(u"Accept-Language", u"ja");
    http_.SetRequestHeader(u"Cache-Control", u"no-cache");
    http_.SetRequestHeader(u"Pragma", u"no-cache");
}

int CUpdateInfo::Request(const std::u16string& url, Done done) {
    // Stored before Send, so a completion reported while Send is still running finds it. If
    // starting fails it is dropped again, and the caller learns of the failure from the return
    // value.
    done_ = std::move(done);
    if (url.empty() || !http_.Open(url.c_str()) || !http_.Send()) {
        done_ = nullptr;
        return -8;
    }
    return 0;
}

void CUpdateInfo::Abort() {
    // Cleared before Close, so a state change raised by closing finds no callback to run.
    done_ = nullptr;
    http_.Close();
}

int CUpdateInfo::OnReadyStateChange() {
    if (http_.GetReadyState() != core::kReadyCompleted || !done_) return 0;
    // The callback is moved to a local and the member emptied, so it runs once for a request and
    // done_ can be set again while it runs.
    Done done = std::move(done_);
    done_ = nullptr;
    const LONG status = http_.GetStatus();
    // 200 becomes 0 and 404 becomes 1; another status passes through, so 503 is reported as 503.
    int result = status == 200 ? 0 : (status == 404 ? 1 : static_cast<int>(status));
    if (result == 0) {
        std::string bytes;
        if (com::Ptr<core::CMemoryStream> stream = http_.GetResponseStream()) {
            char buffer[4096];
            ULONG got = 0;
            // A read may deliver less than the buffer holds, so the loop goes on until a read
            // fails or yields nothing.
            while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) {
                bytes.append(buffer, got);
            }
            // Back to the start, so a later reader of the same stream gets the whole answer.
            stream->Seek(0, 0, nullptr);
        }
        // An answer that cannot be parsed gives -2, the same code BuildResult uses for its own
        // failures.
        if (!ParsePackageList(bytes, &packages_)) result = -2;
    }
    done(result);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The object
// ---------------------------------------------------------------------------------------------

std::span<const core::DispRow<CUpdateObject>> CUpdateObject::DispRows() {
    using O = CUpdateObject;
    constexpr MemberKind M = MemberKind::Method;
    constexpr MemberKind P = MemberKind::Property;
    // The last two columns are the handler for a call or read and the one for an assignment. The
    // two callback properties have only the second, so a script can set them but not read them.
    static const core::DispRow<O> kRows[] = {
        {1, u"RequestUpdateInfoList", M, 0, &O::DispRequestUpdateInfoList, nullptr},
        {2, u"RequestDownload", M, 2, &O::DispRequestDownload, nullptr},
        {3, u"UpdateInfoListResult", P, 0, &O::DispUpdateInfoListResult, nullptr},
        {4, u"OnLoadUpdateInfoListComplete", P, 0, nullptr, &O::DispOnLoadUpdateInfoListComplete},
        {5, u"OnDownloadComplete", P, 0, nullptr, &O::DispOnDownloadComplete},
        {6, u"GetURL", M, 0, &O::DispGetURL, nullptr},
        {7, u"ConnectFrame", M, 1, &O::DispConnectFrame, nullptr},
        {8, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
        {9, u"OnQuitApplication", M, 0, &O::DispOnQuitApplication, nullptr},
        {10, u"Cancel", M, 0, &O::DispCancel, nullptr},
        {11, u"Exec", P, 0, &O::DispExec, nullptr},
        {12, u"CancelExec", P, 0, &O::DispCancelExec, nullptr},
    };
    return kRows;
}

HRESULT CUpdateObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, IID_IUpdateObject) ? S_OK : E_NOINTERFACE;
}

CUpdateObject::CUpdateObject()
    : settings_(ReadUpdateSettings()),
      window_([this](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
          return OnMessage(msg, wparam, lparam);
      }) {
    result_ = core::NewContainer();
}

CUpdateObject::~CUpdateObject() {
    // Abort drops the callback that holds a raw pointer to this object. The worker also calls into
    // this object, so it is cancelled and waited for before the members are destroyed.
    if (info_) info_->Abort();
    if (download_) {
        download_->Cancel();
        if (download_->HasThread()) download_->Wait();
    }
    dialog_.reset();
}

void CUpdateObject::CallFrame(const char16_t* name) {
    com::DispPtr frame = m_pFrame;
    if (frame) frame.Invoke0(name);
}

int32_t CUpdateObject::MessageBox(const std::u16string& text, uint32_t style) {
    return core::CFrameDispatch(m_pFrame.Get()).MessageBox(text, kCaption, style);
}

void CUpdateObject::CallBack(const com::DispPtr& callback, int32_t status) {
    if (!callback) return;
    // The parameter refers to the member itself, which the script may replace during the call; the
    // copy keeps pointing at the callback being run.
    com::DispPtr target = callback;
    com::Variant arg(status);
    target.Invoke1(DISPID_VALUE, &arg);
}

// Returns 0 once the request is under way, and the outcome follows through onListComplete_. If it
// cannot start, no callback comes, so exec_ and the frame's StartProcess are undone here before
// the code is returned.
int32_t CUpdateObject::RequestUpdateInfoList() {
    exec_ = true;
    cancelExec_ = false;
    CallFrame(u"StartProcess");
    info_ = std::make_unique<CUpdateInfo>();
    const int started =
        info_->Request(UpdateInfoUrl(settings_), [this](int status) { ListComplete(status); });
    if (started != 0) {
        exec_ = false;
        CallFrame(u"StopProcess");
    }
    return started;
}

// Turns the parsed packages into script objects in result_. Returns 0 when there is something to
// install, 1 when there is nothing and -2 on failure.
int32_t CUpdateObject::BuildResult() {
    std::string install;
    if (!vfs::InstallFolder(&install)) return -2;
    std::error_code ec;
    // The error is not examined, because reading the file just below decides the result.
    vfs::CreateDirectories(install + "/Version", ec);
    std::vector<std::pair<std::u16string, std::u16string>> installed;
    if (!ReadInstalledGroups(install + "/Version/CurrentVersion.xml", &installed)) return -2;
    const std::vector<UpdateItem> items = BuildUpdateList(info_->Packages(), installed);
    result_ = core::NewContainer();
    if (!result_) return -2;
    for (const UpdateItem& it : items) {
        com::DispPtr item;
        if (FAILED(core::CreateItemObject(&item))) return -2;
        auto put = [&](const char16_t* name, com::Variant v) {
            core::PutItemProperty(item.Get(), name, &v);
        };
        put(u"Name", com::Variant(std::u16string_view(it.name)));
        put(u"Version", com::Variant(std::u16string_view(it.version)));
        put(u"Date", com::Variant(std::u16string_view(it.date)));
        put(u"Size", com::Variant(std::u16string_view(it.size)));
        put(u"Description", com::Variant(std::u16string_view(it.description)));
        put(u"Status", com::Variant(it.status));
        com::Ptr<core::CContainer> pathList = core::NewContainer();
        if (!pathList) return -2;
        // The script sees PathList as a container of objects with Host and Path, one for each
        // group to fetch.
        for (const auto& [host, path] : it.paths) {
            com::DispPtr p;
            if (FAILED(core::CreateItemObject(&p))) return -2;
            com::Variant h{std::u16string_view(host)}, pa{std::u16string_view(path)};
            core::PutItemProperty(p.Get(), u"Host", &h);
            core::PutItemProperty(p.Get(), u"Path", &pa);
            pathList->Add(p.Get());
        }
        put(u"PathList", com::Variant(pathList->Dispatch()));
        result_->Add(item.Get());
    }
    // The page gets the same 1 when the service answers 404, since that status is passed on
    // without coming here.
    return items.empty() ? 1 : 0;
}

void CUpdateObject::ListComplete(int status) {
    if (cancelExec_) return;
    // The script callback may release the last outside reference, so this one keeps the object
    // alive to the end of the method.
    com::Ptr<CUpdateObject> keep(this);
    if (status == 0) status = BuildResult();
    // The page redraws its buttons from Exec in the callback: the request has ended by then.
    exec_ = false;
    CallFrame(u"StopProcess");
    CallBack(onListComplete_, status);
}

// Acts once, and only on a list request in progress. A running download is not touched; that is
// stopped from the dialog's button or by DisconnectFrame.
void CUpdateObject::Cancel() {
    if (!exec_ || cancelExec_) return;
    cancelExec_ = true;
    if (info_) info_->Abort();
}

// Translates worker results to the page's codes. A cancel becomes the positive 2, the named
// failures become negative values, and a result without a case is returned unchanged.
int32_t CUpdateObject::MapDownloadResult(int result) {
    switch (result) {
        case kDownloadDone: return 0;
        case kDownloadCancelled: return 2;
        case kDownloadNoSpace: return -5;
        case kDownloadOldNotDeleted: return -6;
        case kDownloadConnection: return -8;
        case kDownloadNotFound: return -7;
        case kDownloadWrite: return -9;
        case kDownloadRead: return -10;
        case kDownloadRename: return -11;
        default: return result;
    }
}

// Returns -1 when a download is running, no frame has been connected, the list cannot be read or
// the worker does not start, and -4 without write access. 0 comes only after the modal loop has
// ended; the outcome itself goes to onDownloadComplete_, which EndDownload calls before this
// method returns.
int32_t CUpdateObject::RequestDownload(IDispatch* list, int32_t displaySize) {
    if (downloading_ || !download_) return -1;
    // User account control has no counterpart: its test answers off. The rights test: this
    // user may write where the download and the installation write.
    std::string install;
    bool rights = vfs::InstallFolder(&install);
    if (rights) {
        std::error_code ec;
        // Created first, so the write test below has a folder to look at.
        vfs::CreateDirectories(DownloadFolder(install), ec);
        for (const std::string& f : {install, install + "/System", install + "/Temp",
                                     DownloadFolder(install)}) {
            rights = rights && vfs::CanWrite(f);
        }
    }
    if (!rights) {
        MessageBox(u"プログラムの更新には管理者権限が必要です。管理者権限のあるユーザーでログインしなおしてください。",
                   ui::MB_ICONERROR);
        return -4;
    }
    download_->Reset();
    download_->SetFolder(DownloadFolder(install));
    com::DispPtr array(list);
    int32_t length = 0;
    if (array) {
        com::Variant v;
        // The list is read like a script array: a length of 2 reads the properties "0" and "1". If
        // length cannot be read, it stays 0 and no package is added.
        if (SUCCEEDED(array.GetPropertyByName(u"length", &v))) length = com::ToI4(v);
    }
    for (int32_t i = 0; i < length; ++i) {
        com::Variant v;
        const std::u16string index = text::Utf8ToUtf16(std::to_string(i));
        if (FAILED(array.GetPropertyByName(index.c_str(), &v))) return -1;
        com::DispPtr element(com::ToDispatch(v));
        if (!element) return -1;
        std::u16string host, path, name, version;
        element.GetStr(u"Host", &host);
        element.GetStr(u"Path", &path);
        element.GetStr(u"Name", &name);
        element.GetStr(u"Version", &version);
        if (!download_->AddPackage({text::ToCp932(host), text::ToCp932(path), Narrow(name, 63),
                                    Narrow(version, 31)})) {
            return -1;
        }
    }
    // A negative size is passed as 0; cast directly, -1 would become 18446744073709551615.
    download_->SetDisplaySize(displaySize > 0 ? static_cast<uint64_t>(displaySize) : 0);
    // Made before Start, because OnMessage drops progress that arrives without a dialog. The
    // button only asks the worker to stop, and the dialog stays until EndDownload.
    dialog_ = std::make_unique<CDownloadProgressDlg>([this] {
        if (download_) download_->Cancel();
    });
    dialog_->Create();
    if (FAILED(download_->Start())) {
        dialog_.reset();
        return -1;
    }
    // Must be set before the loop runs, since EndDownload ignores a call while it is false and the
    // loop would then not be ended.
    downloading_ = true;
    // Messages and script callbacks are handled inside Run, so this reference holds the object
    // until the loop has returned.
    com::Ptr<CUpdateObject> keep(this);
    modal_ = std::make_unique<loop::ModalLoop>();
    loop::ModalLoop* modal = modal_.get();
    modal->Run();
    return 0;
}

void CUpdateObject::OnThreadEnd(int result) { EndDownload(result); }

// Reached from the worker's end and from DisconnectFrame. downloading_ lets only the first of them
// through, so the script hears of each download once.
void CUpdateObject::EndDownload(int result) {
    if (!downloading_) return;
    com::Ptr<CUpdateObject> keep(this);
    downloading_ = false;
    if (download_ && download_->HasThread()) download_->Wait();
    dialog_.reset();
    // When this call comes from inside the loop, Run cannot return before it does, so the callback
    // below still runs within RequestDownload.
    if (modal_) modal_->End();
    CallBack(onDownloadComplete_, MapDownloadResult(result));
}

// Worker thread: everything is handed to the GUI thread.
void CUpdateObject::OnStart(uint64_t displaySize) {
    auto p = std::make_unique<ProgressPayload>();
    p->total = displaySize;
    loop::PostPayload(window_.id(), kMsgStart, 0, std::move(p));
}

void CUpdateObject::OnPackage(size_t, const DownloadPackage& package) {
    auto p = std::make_unique<ProgressPayload>();
    // The worker holds names and versions in CP932, as RequestDownload converted them. They are
    // turned back into strings owned by the payload, which is handled later on another thread.
    p->name = text::FromCp932(package.name);
    p->version = text::FromCp932(package.version);
    loop::PostPayload(window_.id(), kMsgPackage, 0, std::move(p));
}

void CUpdateObject::OnProgress(int percent, uint64_t count, uint64_t displaySize) {
    auto p = std::make_unique<ProgressPayload>();
    p->percent = percent;
    p->count = count;
    p->total = displaySize;
    loop::PostPayload(window_.id(), kMsgProgress, 0, std::move(p));
}

void CUpdateObject::OnNoSpace(const std::string& message) {
    auto p = std::make_unique<ProgressPayload>();
    // This message is UTF-8, unlike the package fields.
    p->text = text::Utf8ToUtf16(message);
    loop::PostPayload(window_.id(), kMsgNoSpace, 0, std::move(p));
}

intptr_t CUpdateObject::OnMessage(uint32_t msg, uintptr_t, intptr_t lparam) {
    ProgressPayload* p = loop::PayloadCast<ProgressPayload>(lparam);
    if (!p) return 0;
    // Handled ahead of the dialog check, so the error is shown even if the dialog has gone. The
    // other messages are dropped in that case, which covers progress still queued after
    // EndDownload.
    if (msg == kMsgNoSpace) {
        MessageBox(p->text, ui::MB_ICONERROR);
        return 0;
    }
    if (!dialog_) return 0;
    switch (msg) {
        case kMsgStart: dialog_->OnStart(p->total); break;
        case kMsgPackage: dialog_->OnPackage(p->name, p->version); break;
        case kMsgProgress: dialog_->OnProgress(p->percent, p->count, p->total); break;
        default: break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Script names
// ---------------------------------------------------------------------------------------------

HRESULT CUpdateObject::DispRequestUpdateInfoList(DispArgs&, VARIANT* r) {
    const int32_t status = RequestUpdateInfoList();
    // The request has been made by now; a null r only means that the caller wants no result.
    return r ? core::SetResultI4(r, status) : S_OK;
}

HRESULT CUpdateObject::DispRequestDownload(DispArgs& a, VARIANT* r) {
    const int32_t status = RequestDownload(a.Obj(0).Get(), a.Long(1));
    return r ? core::SetResultI4(r, status) : S_OK;
}

HRESULT CUpdateObject::DispUpdateInfoListResult(DispArgs&, VARIANT* r) {
    return core::SetResultDispatch(r, result_ ? result_->Dispatch() : nullptr);
}

HRESULT CUpdateObject::DispOnLoadUpdateInfoListComplete(DispArgs& a, VARIANT*) {
    return PutCallback(a, std::addressof(onListComplete_));
}

HRESULT CUpdateObject::DispOnDownloadComplete(DispArgs& a, VARIANT*) {
    return PutCallback(a, std::addressof(onDownloadComplete_));
}

HRESULT CUpdateObject::DispGetURL(DispArgs&, VARIANT* r) {
    std::u16string url;
    core::GetResourceURL("VLNUpdate", "Update.html", &url);
    return core::SetResultStr(r, url);
}

HRESULT CUpdateObject::DispConnectFrame(DispArgs& a, VARIANT* r) {
    com::DispPtr frame = a.Obj(0);
    // A null frame answers false and leaves the present connection as it is.
    if (!frame) return r ? core::SetResult(r, com::Variant(false)) : S_OK;
    // A second connect first undoes the former one, in reverse order of the steps below. The
    // worker is kept across reconnects and is created only when there is none.
    if (m_pFrame) {
        UnAdviseFrame();
        CConnectFrameSink::DisconnectFrame();
    }
    CConnectFrameSink::ConnectFrame(frame.Get());
    AdviseFrame();
    if (!download_) {
        download_ = std::make_unique<CDownload>();
        download_->SetCallback(this);
        download_->SetProgress(this);
    }
    return r ? core::SetResult(r, com::Variant(true)) : S_OK;
}

HRESULT CUpdateObject::DispDisconnectFrame(DispArgs&, VARIANT* r) {
    // The worker is stopped and destroyed before EndDownload, which then finds download_ null,
    // closes the dialog, ends the loop and reports 2 to the script. Another download needs a new
    // ConnectFrame.
    if (download_) {
        download_->Cancel();
        if (download_->HasThread()) download_->Wait();
        download_.reset();
    }
    EndDownload(kDownloadCancelled);
    if (m_pFrame) {
        UnAdviseFrame();
        CConnectFrameSink::DisconnectFrame();
    }
    return r ? core::SetResult(r, com::Variant(true)) : S_OK;
}

HRESULT CUpdateObject::DispOnQuitApplication(DispArgs&, VARIANT*) {
    Cancel();
    return S_OK;
}

HRESULT CUpdateObject::DispCancel(DispArgs&, VARIANT*) {
    Cancel();
    return S_OK;
}

HRESULT CUpdateObject::DispExec(DispArgs&, VARIANT* r) {
    return core::SetResult(r, com::Variant(exec_));
}

HRESULT CUpdateObject::DispCancelExec(DispArgs&, VARIANT* r) {
    // Stays true after a cancel until the next RequestUpdateInfoList clears it.
    return core::SetResult(r, com::Variant(cancelExec_));
}

}  // namespace vlnupdate
