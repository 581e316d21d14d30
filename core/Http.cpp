/*
 * Runs one HTTP request per Open, either on the caller's thread or on a worker, and keeps its
 * result for the getters. The setters fill fields that outlast Close; Send freezes them into a
 * plan, Run performs it and stores a result code, and a 200 body becomes a memory stream. Open
 * must come before Send, and a further Send needs a new Open. Close aborts and waits before it
 * clears what Run writes, and Open and the destructor both go through it. Text crosses to the
 * network side as CP932.
 */
#include "core/Http.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "platform/text/codepage.h"

namespace core {

namespace {

constexpr char16_t kDefaultVerb[] = u"GET";
constexpr char kDefaultContentType[] = " application/x-www-form-urlencoded";

std::u16string_view View(LPCOLESTR s) {
    return s ? std::u16string_view(s, WideLen(s)) : std::u16string_view();
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A URL split into the parts the request uses; user name and password are checked against
// their limits and dropped.
struct CrackedUrl {
    bool secure = false;
    std::string host;  // as written, IPv6 literals with their brackets
    int port = 0;
    std::string object;  // path and query
};

// Expects a fresh out, as secure is only ever set and object is appended to. On false, out may be
// partly filled and must not be used.
bool CrackUrl(std::string_view url, CrackedUrl* out) {
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0 || sep >= kUrlMaxScheme) return false;
    const std::string_view scheme = url.substr(0, sep);
    if (EqualsNoCaseAscii(scheme, "https")) {
        out->secure = true;
    } else if (!EqualsNoCaseAscii(scheme, "http")) {
        return false;
    }
    std::string_view rest = url.substr(sep + 3);
    const size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    // The last "@" divides, so "u:p@q@h" gives user "u", password "p@q" and host "h".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const size_t colon = userInfo.find(':');
        const std::string_view user = userInfo.substr(0, colon);
        const std::string_view password =
            colon == std::string_view::npos ? std::string_view() : userInfo.substr(colon + 1);
        if (user.size() >= kUrlMaxUserInfo || password.size() >= kUrlMaxUserInfo) return false;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // Colons inside brackets belong to the address: "[::1]:8080" gives host "[::1]" and port
    // "8080". Searching for the last colon, as the other branch does, would split "[::1]" wrongly.
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
        }
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || host.size() >= kUrlMaxHost) return false;
    out->port = out->secure ? 443 : 80;
    // An empty port, as in "h:", keeps the scheme's default. from_chars must use up the whole
    // text, so "80a" is refused, as are 0 and 65536.
    if (!port.empty()) {
        int value = 0;
        auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || p != port.data() + port.size() || value < 1 || value > 65535) {
            return false;
        }
        out->port = value;
    }

    // The path runs to "?" (or "#"); the extra information is the rest. A fragment is not
    // sent, but counts against the limit of the extra information.
    const size_t extraStart = rest.find_first_of("?#");
    const std::string_view path = rest.substr(0, extraStart);
    const std::string_view extra =
        extraStart == std::string_view::npos ? std::string_view() : rest.substr(extraStart);
    if (path.size() >= kUrlMaxPath || extra.size() >= kUrlMaxQuery ||
        path.size() + extra.size() >= kUrlMaxObject) {
        return false;
    }
    // "/a?b#c" has path "/a" and extra "?b#c"; the query is "?b", so "/a?b" is sent. With extra
    // "#c" the query is empty.
    const std::string_view query = extra.substr(0, extra.find('#'));
    out->host = std::string(host);
    std::string object = path.empty() ? std::string("/") : std::string(path);
    object.append(query);
    // Blanks are sent escaped, as the request line cannot carry them.
    for (char c : object) {
        if (c == ' ') {
            out->object += "%20";
        } else {
            out->object.push_back(c);
        }
    }
    return true;
}

}  // namespace

CHttp::CHttp() : verb_(kDefaultVerb) {}

// The worker runs on this object's members, so it must have ended before they are destroyed.
CHttp::~CHttp() { Close(); }

void CHttp::SetVerb(LPCOLESTR verb) { verb_ = com::Bstr(verb); }

void CHttp::SetAsync(BOOL async) { async_ = async; }

void CHttp::SetSink(IHttpReadyStateSink* sink) { sink_ = sink; }

void CHttp::SetBody(const VARIANT& body) { body_ = com::Variant(body); }

void CHttp::SetAgent(LPCOLESTR agent) { agent_ = com::Bstr(agent); }

void CHttp::SetRequestHeader(LPCOLESTR name, LPCOLESTR value) {
    const std::u16string_view n = View(name);
    for (auto& header : headers_) {
        if (header.first == n) {
            header.second = std::u16string(View(value));
            return;
        }
    }
    headers_.emplace_back(std::u16string(n), std::u16string(View(value)));
}

// TRUE does not mean that the URL is usable: it is parsed only in Send.
BOOL CHttp::Open(LPCOLESTR url) {
    url_ = com::Bstr(url);
    Close();
    // After Close: a run that Close ended has stored its own result by now.
    result_.store(kHttpRunning);
    if (!net::Initialize()) return FALSE;
    opened_ = true;
    SetCallback(this);
    readyState_ = kReadyOpened;
    if (sink_) sink_->OnReadyStateChange();
    return TRUE;
}

// The answer differs by mode: a synchronous TRUE means a status arrived, 404 included, while an
// asynchronous TRUE means only that the worker started, even for a URL that Run then refuses.
BOOL CHttp::Send() {
    if (!opened_ || sent_) return FALSE;
    sent_ = true;
    // Built before the worker starts, so a setter called during the run changes only a later
    // request.
    plan_ = MakePlan();
    abort_ = std::make_shared<net::AbortHandle>();
    if (async_) {
        if (FAILED(Start())) {
            result_.store(kHttpSendFailed);
            return FALSE;
        }
        return TRUE;
    }
    return Run() >= 0 ? TRUE : FALSE;
}

void CHttp::Close() {
    // Forget the callback first, so that the end of a worker reaches no one.
    SetCallback(nullptr);
    if (abort_) abort_->Abort();
    Wait();
    // Only after Wait: Run holds the bare pointer from abort_.get() and writes response_ until it
    // ends.
    abort_.reset();
    opened_ = false;
    sent_ = false;
    haveRequest_ = false;
    response_ = net::Response();
    readyState_ = kReadyClosed;
    responseStream_ = nullptr;
}

CHttp::Plan CHttp::MakePlan() const {
    Plan plan;
    CrackedUrl url;
    if (!CrackUrl(text::ToCp932(url_.View()), &url)) return plan;

    net::Request& r = plan.request;
    r.method = text::ToCp932(verb_.View());
    // The port is written only when it is not the scheme's own, so Host names it only then.
    const bool defaultPort = url.port == (url.secure ? 443 : 80);
    r.url = (url.secure ? "https://" : "http://") + url.host +
            (defaultPort ? std::string() : ":" + std::to_string(url.port)) + url.object;
    r.user_agent = text::ToCp932(agent_.View());
    bool haveContentType = false;
    for (const auto& [name, value] : headers_) {
        if (name == u"Content-Type") haveContentType = true;
        r.headers.push_back(net::Header{text::ToCp932(name), text::ToCp932(value)});
    }
    if (!body_.IsEmpty()) {
        if (!haveContentType) r.headers.push_back(net::Header{"Content-Type", kDefaultContentType});
        if (body_.vt == VT_BSTR && SysStringLen(body_.bstrVal) > 0) {
            r.has_body = true;
            r.body = text::ToCp932(body_.StrView());
        }
    }
    r.settings.body_only_for_200 = true;
    plan.valid = true;
    return plan;
}

int CHttp::Run() {
    result_.store(kHttpRunning);
    if (!plan_.valid) {
        result_.store(kHttpRequestFailed);
        return -1;
    }
    haveRequest_ = true;
    response_ = net::Perform(plan_.request, abort_.get());
    switch (response_.stage) {
        case net::Stage::Setup:
            // Setup failed before a request existed, so GetResponseHeader must not look for
            // headers.
            haveRequest_ = false;
            result_.store(kHttpRequestFailed);
            return -1;
        case net::Stage::Connect:
            result_.store(kHttpConnectFailed);
            return -1;
        case net::Stage::Send:
            result_.store(kHttpSendFailed);
            return -1;
        case net::Stage::Status:
            result_.store(kHttpStatusFailed);
            return -1;
        case net::Stage::Body:      // a body cut short is kept as far as it came
        case net::Stage::Complete:  // 407 included: there is no proxy password dialog
            break;
    }
    // Other statuses count as a successful run too, but leave no stream, so GetResponseText gives
    // "" for a 404.
    if (response_.status == 200) ReadResponse();
    result_.store(0);
    return 0;
}

// Moves the body from response_ into a stream. On failure responseStream_ stays null, which
// GetResponseText treats as no text.
void CHttp::ReadResponse() {
    responseStream_ = nullptr;
    CMemoryStream* stream = nullptr;
    if (FAILED(CreateMemoryStream(&stream))) return;
    com::Ptr<CMemoryStream> held(stream);
    const std::string& body = response_.body;
    if (!body.empty() &&
        FAILED(held->Write(body.data(), static_cast<ULONG>(body.size()), nullptr))) {
        return;
    }
    held->Seek(0, STREAM_SEEK_SET, nullptr);
    responseStream_ = std::move(held);
    response_.body.clear();
    response_.body.shrink_to_fit();
}

// Runs for failed requests too and ignores the exit code, so the sink has to ask GetStatus for the
// outcome. The state is changed first so that the sink sees it completed.
void CHttp::OnThreadEnd(int) {
    readyState_ = kReadyCompleted;
    if (sink_) sink_->OnReadyStateChange();
}

LONG CHttp::GetStatus() const {
    const LONG result = result_.load();
    // A negative code comes first; the response's own status is looked at only when none is stored
    // and the worker has ended.
    if (result < 0) return result;
    if (!Finished()) return kHttpRunning;
    if (!haveRequest_ || response_.status <= 0) return kHttpNoRequest;
    return response_.status;
}

com::Bstr CHttp::GetResponseText() {
    if (!Finished() || !responseStream_) return com::Bstr(u"");
    // Bytes are collected first and decoded once, as a two-byte CP932 character may lie across a
    // 5120-byte boundary.
    std::string bytes;
    char buffer[5120];
    for (;;) {
        ULONG read = 0;
        if (FAILED(responseStream_->Read(buffer, sizeof(buffer), &read)) || read == 0) break;
        bytes.append(buffer, read);
    }
    // Rewound so that a second call, or a reader of the shared stream, starts at byte 0 again.
    responseStream_->Seek(0, STREAM_SEEK_SET, nullptr);
    return com::Bstr(text::FromCp932(bytes));
}

com::Bstr CHttp::GetResponseHeader(LPCOLESTR name) const {
    if (!Finished() || !haveRequest_) return com::Bstr(u"");
    const std::string key = text::ToCp932(View(name));
    // Names at or above the limit are not looked up; the answer is the same "" as for a missing
    // header.
    if (key.empty() || key.size() >= kMaxResponseHeaderName) return com::Bstr(u"");
    const std::optional<std::string> value = response_.headers.Find(key);
    return com::Bstr(value ? text::FromCp932(*value) : std::u16string());
}

com::Ptr<CMemoryStream> CHttp::GetResponseStream() const {
    return Finished() ? responseStream_ : com::Ptr<CMemoryStream>();
}

}  // namespace core
