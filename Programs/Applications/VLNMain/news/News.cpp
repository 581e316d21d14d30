/*
 * Fetches a news list over HTTP, keeps a copy on disk and turns its entries into items for script
 * pages. CNews::StartRequest composes the URL and passes it to CGetNews, whose OnReadyStateChange
 * saves a 200 answer and calls back into CNews::OnGetNews. That method reads the list from the
 * answer's stream, or from the saved copy after a 304, and tells the frame through OnCompleteNews.
 * The flag running_ allows one request at a time, while lastModified_ and the saved copy together
 * decide what If-Modified-Since says. ConnectFrame must come before a request if the frame is to
 * hear of its end.
 */
#include "Programs/Applications/VLNMain/news/News.h"

#include "Programs/Applications/VLNMain/news/NewsMarkup.h"
#include "core/Utility.h"
#include "core/XmlDom.h"
#include "platform/com/object.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace vlnmain {

namespace {

constexpr size_t kMaxNewsBytes = 260;  // settings and the list URL, CP932 bytes
// 16 MiB (16,777,216 bytes), the most ReadNewsList loads from the saved copy.
constexpr uint64_t kMaxNewsFileBytes = 16u << 20;

// A registry text of the news key; nothing when it is missing or 260 bytes or longer.
bool ReadSetting(const char16_t* name, std::string* out) {
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kNewsKey, reg::Access::kRead, &key) !=
        reg::Status::kOk)
        return false;
    std::u16string value;
    if (key.QueryString(name, &value) != reg::Status::kOk) return false;
    // The length is checked after the conversion, so a two-byte character counts twice: 130 of
    // them make 260 bytes and are refused.
    std::string bytes = text::ToCp932(value);
    if (bytes.size() >= kMaxNewsBytes) return false;
    *out = std::move(bytes);
    return true;
}

// A header value ends at its first control character, so it can never start another header.
std::u16string HeaderValue(std::u16string_view v) {
    // Keeps what stands before the first control character: "Tue", a line break and "X: 1" give
    // just "Tue". The date needs this because scripts can set it through LastModified.
    size_t n = 0;
    while (n < v.size() && v[n] >= 0x20 && v[n] != 0x7F) ++n;
    return std::u16string(v.substr(0, n));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CGetNews
// ---------------------------------------------------------------------------------------------

int CGetNews::Request(const std::u16string& url, const std::u16string& ifModifiedSince) {
    http_.SetPriority(-2);
    http_.SetVerb(u"GET");
    http_.SetAsync(TRUE);
    // Open and Send only start the work. The end comes to OnReadyStateChange of this object, which
    // must therefore outlive the request or cancel it.
    http_.SetSink(this);
    http_.SetAgent(u"Veloranet 10.0");
    http_.SetRequestHeader(u"Accept", u"*/*");
    http_.SetRequestHeader(u"Accept-Language", u"ja");
    http_.SetRequestHeader(u"Cache-Control", u"no-cache");
    http_.SetRequestHeader(u"Pragma", u"no-cache");
    http_.SetRequestHeader(u"Content-Type", u"application/x-www-form-urlencoded");
    const std::u16string since = HeaderValue(ifModifiedSince);
    if (!since.empty()) http_.SetRequestHeader(u"If-Modified-Since", since.c_str());
    if (!http_.Open(url.c_str())) return -1;
    if (!http_.Send()) return -2;
    return 0;
}

int CGetNews::OnReadyStateChange() {
    // Earlier states are passed over, so the callback runs only for a completed request.
    if (http_.GetReadyState() != core::kReadyCompleted) return 0;
    // 200 becomes 0 and 304 becomes 1; any other value, such as 404, goes to the callback as it
    // is.
    int code = http_.GetStatus();
    if (code == 200)
        code = kNewsRead;
    else if (code == 304)
        code = kNewsNotModified;
    if (code == kNewsRead) {
        // The answer as it came; a failed write leaves any older copy whole.
        std::string bytes;
        if (com::Ptr<core::CMemoryStream> stream = http_.GetResponseStream()) {
            ULONGLONG size = 0;
            stream->GetSize(&size);
            bytes.resize(static_cast<size_t>(size));
            stream->Seek(0, 0, nullptr);
            ULONG got = 0;
            if (size) stream->Read(bytes.data(), static_cast<ULONG>(size), &got);
            // Cut to what Read delivered, so a short read leaves no zero bytes at the end of the
            // file. An empty answer gives an empty string.
            bytes.resize(got);
            // OnGetNews parses the same stream later, so it is left at its start.
            stream->Seek(0, 0, nullptr);
        }
        std::error_code ec;
        // With no path the list can still be read from the stream; the code only says that no copy
        // was kept.
        if (file_.empty()) {
            code = kNewsNotSaved;
        } else {
            if (vfs::Exists(file_)) vfs::SetReadOnly(file_, false, ec);
            if (!vfs::WriteFileAtomic(file_, bytes, ec)) code = kNewsNotSaved;
        }
    }
    if (callback_) callback_->OnGetNews(code);
    return 0;
}

std::u16string CGetNews::GetLastModified() const {
    return http_.GetResponseHeader(u"Last-Modified").Str();
}

// The container is built locally and moved to out as the last step, so on every failure out is
// null and never a partly filled list.
int CGetNews::ReadNewsList(const VARIANT& source, com::Ptr<core::CContainer>& out) {
    out = nullptr;
    xml::Document doc;
    if (source.vt == VT_BSTR) {
        // The cached copy is an answer of the site: parsed with the limits of network input.
        std::string bytes;
        std::error_code ec;
        const std::string path = text::Utf16ToUtf8(com::ToStr(source));
        if (path.empty() || !vfs::ReadFile(path, &bytes, ec, kMaxNewsFileBytes) ||
            !doc.LoadBytes(bytes, xml::Origin::Network))
            return kNewsNotXml;
    } else if (!core::XmlLoadDocument(source, doc)) {
        return kNewsNotXml;
    }
    core::XmlNodeList entries;
    core::XmlSelectNodes(doc.AsNode(), u"NewsList/News", entries);
    if (entries.empty()) return kNewsNoEntries;
    com::Ptr<core::CContainer> container = core::NewContainer();
    if (!container) return kNewsNotXml;
    for (const xml::Node& entry : entries) {
        com::DispPtr item = core::NewItem();
        if (!item) return kNewsNotXml;
        for (const char16_t* name : {u"Date", u"Icon", u"Body"}) {
            com::Variant value(SanitizeNewsMarkup(core::XmlGetNodeText(entry, name)));
            core::PutItemProperty(item.Get(), name, &value);
        }
        container->Add(item.Get());
    }
    out = std::move(container);
    return kNewsRead;
}

// ---------------------------------------------------------------------------------------------
// CNews
// ---------------------------------------------------------------------------------------------

CNews::CNews() {
    std::string host;
    if (ReadSetting(u"HostURL", &host)) {
        hostOverride_ = "http://" + host;
        // StartRequest leaves this address alone while an override is set; otherwise it asks the
        // frame anew for each request.
        contentsAddress_ = hostOverride_;
    }
    std::string path;
    if (ReadSetting(u"FileURI", &path)) listPath_ = path;
    std::string temp;
    // Without a Temp folder newsFile_ stays empty, and every request then sends kNewsEpoch.
    if (core::GetTempFolder(&temp, true)) newsFile_ = temp + "/" + kNewsFileName;
    request_.SetCallback(this);
}

// A request still under way would otherwise call back into a destroyed object.
CNews::~CNews() { request_.Cancel(); }

HRESULT CNews::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CNews>* CNews::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using N = CNews;
    // The position of a row fixes its DISPID, so a new row belongs just before the end mark;
    // inserting one higher up would renumber those after it.
    static const core::DispatchEntry<CNews> kRows[] = {
        {&N::DispGetNews, nullptr, M, u"GetNews"},                     // 1000
        {&N::DispCancel, nullptr, M, u"Cancel"},                       // 1001
        {&N::GetNewsResult, nullptr, P, u"NewsResult"},                // 1002
        {&N::GetNewsVisible, &N::PutNewsVisible, P, u"bNewsVisible"},  // 1003
        {nullptr, &N::PutLastModified, P, u"LastModified"},            // 1004
        {&N::OnQuitApplication, nullptr, M, u"OnQuitApplication"},     // 1005
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

bool CNews::ConnectFrame(IDispatch* frame) {
    // Connecting again first drops the old frame and its events.
    if (m_pFrame) DisconnectFrame();
    if (!CConnectFrameSink::ConnectFrame(frame)) return false;
    AdviseFrame();
    return true;
}

bool CNews::DisconnectFrame() {
    // Events are given up while the frame is still held; the base class lets go of it afterwards.
    UnAdviseFrame();
    m_dwCookie = 0;
    return CConnectFrameSink::DisconnectFrame();
}

HRESULT CNews::GetNews(int32_t* status) {
    // S_OK says only that status was filled in; a request that could not start shows there as -1
    // or -2.
    if (!status) return E_POINTER;
    *status = StartRequest();
    return S_OK;
}

int CNews::StartRequest() {
    // A call during a running request starts nothing and still answers 0; the one OnCompleteNews
    // serves both callers.
    if (running_) return 0;
    running_ = true;
    if (hostOverride_.empty()) {
        contentsAddress_.clear();
        com::Variant v;
        if (m_pFrame && SUCCEEDED(m_pFrame.GetPropertyByName(u"ContentsURL", &v)))
            contentsAddress_ = text::ToCp932(com::ToStr(v));
    }
    // The stored date counts only while the saved copy exists. Sent without one, it could bring a
    // 304 with no list to read.
    const std::u16string since =
        newsFile_.empty() || !vfs::Exists(newsFile_) ? std::u16string(kNewsEpoch) : lastModified_;
    request_.SetCallback(this);
    request_.SetFile(newsFile_);
    // The site root of the frame ends in "/" already; no second one before the list path.
    const bool slash = !contentsAddress_.empty() && contentsAddress_.back() == '/';
    const std::string url = contentsAddress_ + (slash ? "" : "/") + listPath_;
    // The limit covers the whole URL. With the default list path of 20 bytes, an address of 238
    // bytes without a final slash gives 238 + 1 + 20 = 259 and passes; one byte more is answered
    // with -2 and nothing is sent.
    int r = url.size() >= kMaxNewsBytes ? -2 : request_.Request(text::FromCp932(url), since);
    if (r != 0) running_ = false;
    return r;
}

void CNews::Cancel() {
    if (!running_) return;
    request_.Cancel();
    running_ = false;
}

void CNews::OnGetNews(int code) {
    bool changed = false;
    // A negative code is a failed request: the list read earlier stays in result_, and the code
    // goes to the frame unchanged.
    if (code >= 0) {
        result_ = nullptr;
        if (code == kNewsNotModified) {
            com::Variant path(text::Utf8ToUtf16(newsFile_));
            // Replaces code 1 with the outcome of the reading, so the frame sees 0 with changed
            // false when the saved copy is good.
            code = CGetNews::ReadNewsList(path, result_);
            // An unusable copy is deleted so that the next request sends kNewsEpoch and fetches
            // the whole list. Were it kept, each further 304 would lead back to it.
            if (code != kNewsRead && !newsFile_.empty()) {
                std::error_code ec;
                vfs::SetReadOnly(newsFile_, false, ec);
                vfs::RemoveFile(newsFile_, ec);
            }
        } else {
            lastModified_ = request_.GetLastModified();
            com::Ptr<core::CMemoryStream> stream = request_.GetResponseStream();
            int read = kNewsNotXml;
            if (stream) {
                stream->Seek(0, 0, nullptr);
                com::Variant source(static_cast<IUnknown*>(stream.Get()));
                read = CGetNews::ReadNewsList(source, result_);
            }
            if (read != kNewsRead) {
                code = read;
            } else {
                changed = true;
                // Code 3 survives a good reading: the frame then gets 3 with changed true, meaning
                // new entries are there but no copy was saved.
                if (code != kNewsNotSaved) code = kNewsRead;
            }
        }
    }
    // The request is over before the frame hears of it, so the frame may ask again at once.
    running_ = false;
    if (m_pFrame) {
        com::Variant a(static_cast<int32_t>(code));
        com::Variant b(changed);
        m_pFrame.Invoke2(u"OnCompleteNews", &a, &b);
    }
}

HRESULT CNews::DispGetNews(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, StartRequest());
}

HRESULT CNews::DispCancel(DISPPARAMS*, VARIANT*) {
    Cancel();
    return S_OK;
}

HRESULT CNews::GetNewsResult(DISPPARAMS*, VARIANT* r) {
    // Pages get a null object until a list has been read, and again after a reading that failed.
    IDispatch* d = result_ ? static_cast<IDispatch*>(result_.Get()) : nullptr;
    return core::SetResultDispatch(r, d);
}

HRESULT CNews::GetNewsVisible(DISPPARAMS*, VARIANT* r) {
    return core::SetResult(r, com::Variant(visible_));
}

HRESULT CNews::PutNewsVisible(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);  // the row's put has its value
    visible_ = com::ToBool(*a.PutValue());
    return S_OK;
}

HRESULT CNews::PutLastModified(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);  // the row's put has its value
    lastModified_ = com::ToStr(*a.PutValue());
    return S_OK;
}

HRESULT CNews::OnQuitApplication(DISPPARAMS*, VARIANT*) {
    com::DispPtr item = core::NewItem();
    if (!item || !m_pFrame) return E_FAIL;
    // Written as text, in the numeric form of an automation boolean, where true is -1.
    com::Variant visible(std::u16string(visible_ ? u"-1" : u"0"));
    // This class writes the date but does not read it back from the settings; it returns only
    // through the LastModified property.
    com::Variant update(lastModified_);
    if (FAILED(core::PutItemProperty(item.Get(), u"NewsVisible", &visible)) ||
        FAILED(core::PutItemProperty(item.Get(), u"NewsUpdate", &update)))
        return E_FAIL;
    com::Variant profile;
    if (FAILED(m_pFrame.GetPropertyByName(u"Profile", &profile))) return E_FAIL;
    com::DispPtr store(com::ToDispatch(profile));
    if (!store) return E_FAIL;
    com::Variant section(std::u16string(u"Main"));
    com::Variant itemArg(item.Get());
    return SUCCEEDED(store.Invoke2(u"Write", &section, &itemArg)) ? S_OK : E_FAIL;
}

com::Ptr<CNews> CreateFrameNews() { return com::Make<CNews>(); }

}  // namespace vlnmain
