// HTTP requests over libcurl: one easy handle per request, driven by a multi handle of its own
// so that an abort from another thread can wake the transfer at once.
#include "platform/net/http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace net {

namespace {

// Upper bound of the header block of one answer.
constexpr size_t kMaxHeaderBytes = 256 * 1024;

// curl_global_init runs once and its outcome is kept, so after a failure Initialize returns false
// without trying again.
std::once_flag g_initOnce;
bool g_initOk = false;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    // strchr also finds the terminating zero of its string, so without the test of c a NUL byte
    // would pass.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool IsBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool Append(Slist& list, const std::string& line) {
    curl_slist* n = curl_slist_append(list.get(), line.c_str());
    if (!n) return false;
    // For a list that is not empty, n is the head that list already holds; reset without release
    // first would free the nodes just extended.
    list.release();
    list.reset(n);
    return true;
}

}  // namespace

const char* StageName(Stage stage) {
    switch (stage) {
        case Stage::Complete:
            return "complete";
        case Stage::Setup:
            return "setup";
        case Stage::Connect:
            return "connect";
        case Stage::Send:
            return "send";
        case Stage::Status:
            return "status";
        case Stage::Body:
            return "body";
    }
    return "?";
}

bool Initialize() {
    std::call_once(g_initOnce,
                   [] { g_initOk = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return g_initOk;
}

bool IsValidHeaderName(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

// The explicit length 3 puts the zero byte into the searched set. Refusing CR and LF keeps a value
// from starting another header line.
bool IsValidHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void ResponseHeaders::Add(std::string name, std::string value) {
    items_.push_back(Header{std::move(name), std::move(value)});
}

std::optional<std::string> ResponseHeaders::Find(std::string_view name) const {
    for (const Header& h : items_) {
        if (EqualsNoCase(h.name, name)) return h.value;
    }
    return std::nullopt;
}

// The flag is set before the handle is looked at, and Drive attaches its handle before it tests
// the flag. So an abort that finds multi_ null is caught by Drive's first test, and a later one
// wakes curl_multi_poll. The mutex keeps Drive from detaching the handle during the wakeup.
void AbortHandle::Abort() {
    aborted_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(mutex_);
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void AbortHandle::Attach(void* multi) {
    std::lock_guard<std::mutex> lock(mutex_);
    multi_ = multi;
}

// One request in flight: the curl handles and what the callbacks learn.
class Transfer {
public:
    Transfer(const Request& request, AbortHandle* abort, Response& response,
             const BodySink* sink = nullptr)
        : request_(request), abort_(abort), response_(response), sink_(sink) {}
    // The easy handle leaves the multi handle before either is destroyed. The header lists, being
    // members, are freed after this body, when curl no longer uses them.
    ~Transfer() {
        if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
        if (multi_) curl_multi_cleanup(multi_);
        if (easy_) curl_easy_cleanup(easy_);
    }

    void Run();

private:
    bool Fail(Stage stage, std::string message) {
        response_.stage = stage;
        response_.error = std::move(message);
        return false;
    }
    bool Prepare();
    CURLcode Drive();
    void Classify(CURLcode code);

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int OnConnected(void* self, char*, char*, int, int);
    static CURLcode OnSslContext(CURL*, void* sslctx, void* self);

    size_t HeaderLine(std::string_view line);
    size_t BodyData(const char* data, size_t n);

    const Request& request_;
    AbortHandle* abort_;
    Response& response_;
    const BodySink* sink_;     // receives the body in place of response_.body, when set
    bool sinkStopped_ = false;
    ResponseHeaders sinkHead_;  // the final answer's headers, as the sink sees them
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    Slist headers_;
    Slist proxyHeaders_;
    std::vector<net::Header> head_;  // headers of the answer being read
    char errorBuffer_[CURL_ERROR_SIZE] = {};

    bool connected_ = false;   // the connection (and TLS) stands, the request goes out
    bool statusSeen_ = false;  // a status line of the final answer came
    bool headDone_ = false;    // the final answer's header block is complete
    bool skipBody_ = false;    // ended on purpose after the head (body_only_for_200)
    bool bodyTooLarge_ = false;
    bool headTooLarge_ = false;
    // Summed over the whole transfer, interim answers included; a new status line does not reset
    // it.
    size_t headerBytes_ = 0;
};

// Checks the request, builds the header lists and sets up the handles; a failure is recorded as
// Setup. curl does not copy the body or the lists, so they must stay unchanged until the transfer
// ends. Timeouts are raised to at least 1 ms, because curl gives 0 a special meaning.
bool Transfer::Prepare() {
    const Settings& s = request_.settings;
    if (!IsValidHeaderName(request_.method)) return Fail(Stage::Setup, "invalid method");
    if (request_.method == "HEAD" && request_.has_body) {
        return Fail(Stage::Setup, "a HEAD request carries no body");
    }
    if (!IsValidHeaderValue(request_.user_agent)) return Fail(Stage::Setup, "invalid agent");
    if (request_.url.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return Fail(Stage::Setup, "invalid URL");
    }

    // The caller's headers as given; a blank value is written "Name;", the form in which
    // curl sends "Name:" instead of dropping the header.
    bool given[3] = {false, false, false};
    static const char* const kSuppressed[3] = {"Accept", "Expect", "Content-Type"};
    for (const net::Header& h : request_.headers) {
        if (!IsValidHeaderName(h.name)) return Fail(Stage::Setup, "invalid header name");
        if (!IsValidHeaderValue(h.value)) {
            return Fail(Stage::Setup, "invalid value of header " + h.name);
        }
        for (int i = 0; i < 3; ++i) {
            if (EqualsNoCase(h.name, kSuppressed[i])) given[i] = true;
        }
        // X-A with value 1 becomes "X-A:1"; X-A with two spaces becomes "X-A;", which drops the
        // spaces.
        const std::string line = IsBlank(h.value) ? h.name + ";" : h.name + ":" + h.value;
        if (!Append(headers_, line)) return Fail(Stage::Setup, "out of memory");
    }
    // "Name:" entries stop curl from adding its own header of that name.
    for (int i = 0; i < 3; ++i) {
        // Without these entries curl would add an Accept header and, in POST mode, a form
        // Content-Type; for larger bodies it may also send Expect and wait for an interim answer.
        if (!given[i] && !Append(headers_, std::string(kSuppressed[i]) + ":")) {
            return Fail(Stage::Setup, "out of memory");
        }
    }

    // Likewise for the one header curl adds to requests through an HTTP proxy.
    if (!Append(proxyHeaders_, "Proxy-Connection:")) return Fail(Stage::Setup, "out of memory");

    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) return Fail(Stage::Setup, "cannot create a transfer");

    CURL* e = easy_;
    bool ok = true;
    auto set = [&ok](CURLcode c) { ok = ok && c == CURLE_OK; };
    set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_));
    set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(e, CURLOPT_URL, request_.url.c_str()));
    set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get()));
    set(curl_easy_setopt(e, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE));
    set(curl_easy_setopt(e, CURLOPT_PROXYHEADER, proxyHeaders_.get()));
    set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    if (!request_.user_agent.empty()) {
        set(curl_easy_setopt(e, CURLOPT_USERAGENT, request_.user_agent.c_str()));
    }

    // HEAD needs NOBODY, or curl would wait for a body that does not come. Other bodies go through
    // POST mode with an explicit size, so zero bytes in them are sent too. A POST without a body
    // takes that branch with size 0.
    const std::string& m = request_.method;
    if (m == "HEAD") {
        set(curl_easy_setopt(e, CURLOPT_NOBODY, 1L));
    } else if (request_.has_body || m == "POST") {
        set(curl_easy_setopt(e, CURLOPT_POST, 1L));
        set(curl_easy_setopt(
            e, CURLOPT_POSTFIELDSIZE_LARGE,
            static_cast<curl_off_t>(request_.has_body ? request_.body.size() : 0)));
        set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, request_.has_body ? request_.body.data() : ""));
        // Replaces just the method word: a PUT with a body is sent in POST mode under the name
        // PUT.
        if (m != "POST") set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str()));
    } else if (m == "GET") {
        set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
    } else {
        set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str()));
    }

    set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, s.connect_timeout_ms)));
    set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, s.total_timeout_ms)));
    if (s.low_speed_bytes > 0 && s.low_speed_seconds > 0) {
        set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, s.low_speed_bytes));
        set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, s.low_speed_seconds));
    }
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!s.extra_ca_file.empty()) {
        set(curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Transfer::OnSslContext));
        set(curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this));
    }

    set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader));
    set(curl_easy_setopt(e, CURLOPT_HEADERDATA, this));
    set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody));
    set(curl_easy_setopt(e, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress));
    set(curl_easy_setopt(e, CURLOPT_XFERINFODATA, this));
    set(curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::OnConnected));
    set(curl_easy_setopt(e, CURLOPT_PREREQDATA, this));
    if (!ok) return Fail(Stage::Setup, "the transfer cannot be set up");
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
        return Fail(Stage::Setup, "the transfer cannot be started");
    }
    return true;
}

// Runs the transfer on the calling thread: curl_multi_perform does the work and calls the
// callbacks, and curl_multi_poll sleeps in between.
CURLcode Transfer::Drive() {
    if (abort_) abort_->Attach(multi_);
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        if (abort_ && abort_->Aborted()) break;
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            // Stands if curl reports no finished message for easy_, so a missing result cannot
            // pass as success.
            result = CURLE_FAILED_INIT;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_)
                    result = msg->data.result;
            }
            break;
        }
        if (abort_ && abort_->Aborted()) break;
        // Returns early on socket activity, a curl timer or the wakeup from Abort; 1000 ms is just
        // the longest sleep.
        if (curl_multi_poll(multi_, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    // Must happen before the destructor destroys multi_, so that a late Abort finds null instead
    // of a dead handle.
    if (abort_) abort_->Attach(nullptr);
    return result;
}

// Turns curl's result and the callbacks' flags into stage, error and status. The sink and size
// flags are tested first, because curl reports each such stop as the same write error. After them
// the furthest point reached decides: head complete, status line seen, connected, or none of
// these.
void Transfer::Classify(CURLcode code) {
    Response& r = response_;
    // An abort that comes after the transfer succeeded, or after the body was skipped on purpose,
    // does not turn the answer into a failure.
    if (abort_ && abort_->Aborted() && !(code == CURLE_OK || skipBody_)) {
        r.aborted = true;
        code = CURLE_ABORTED_BY_CALLBACK;
    }
    // Returning 0 from HeaderLine makes curl report CURLE_WRITE_ERROR. With body_only_for_200 and
    // a 404 answer that is the intended end, so the stage is Complete and the status stays 404.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && skipBody_)) {
        r.stage = Stage::Complete;
        return;
    }
    std::string message = r.aborted ? "aborted" : curl_easy_strerror(code);
    if (!r.aborted && errorBuffer_[0]) message += std::string(": ") + errorBuffer_;

    if (sinkStopped_) {
        Fail(Stage::Body, "the receiver of the body stopped");
    } else if (headTooLarge_) {
        Fail(Stage::Status, "the header block exceeds its limit");
    } else if (bodyTooLarge_) {
        Fail(Stage::Body,
             "the body exceeds " + std::to_string(request_.settings.max_body_bytes) + " bytes");
    } else if (headDone_) {
        Fail(Stage::Body, message);
    } else if (statusSeen_) {
        Fail(Stage::Status, message);
    } else if (connected_) {
        // These codes mean that bytes came back which curl could not read as an answer; other
        // errors at this point count as Send.
        const bool unreadable = code == CURLE_WEIRD_SERVER_REPLY ||
                                code == CURLE_UNSUPPORTED_PROTOCOL ||
                                code == CURLE_BAD_CONTENT_ENCODING;
        Fail(unreadable ? Stage::Status : Stage::Send, message);
    } else {
        // These codes point to the request or the library itself; failed name lookups, refused
        // connections and TLS errors count as Connect.
        const bool setup = code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL ||
                           code == CURLE_BAD_FUNCTION_ARGUMENT || code == CURLE_FAILED_INIT ||
                           code == CURLE_NOT_BUILT_IN || code == CURLE_OUT_OF_MEMORY;
        Fail(setup ? Stage::Setup : Stage::Connect, message);
    }
    // An interim answer leaves its code behind: if the connection is lost after 100 Continue,
    // status is still 100 here and must become 0.
    if (!statusSeen_) r.status = 0;
}

void Transfer::Run() {
    if (!Initialize()) {
        Fail(Stage::Setup, "the HTTP library cannot be initialised");
        return;
    }
    if (!Prepare()) return;
    Classify(Drive());
    // Also done when the transfer failed, so headers read before a broken body still reach the
    // caller.
    for (net::Header& h : head_) response_.headers.Add(std::move(h.name), std::move(h.value));
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->HeaderLine(std::string_view(data, size * count));
}

// curl passes one header line per call, line end included. Returning 0 ends the transfer with a
// write error, and the flag set beforehand tells Classify why.
size_t Transfer::HeaderLine(std::string_view line) {
    const size_t n = line.size();
    headerBytes_ += n;
    if (headerBytes_ > kMaxHeaderBytes) {
        headTooLarge_ = true;
        return 0;
    }
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        // A new status line: an interim answer (1xx) or the final one starts over.
        head_.clear();
        response_.status = 0;
        headDone_ = false;
        statusSeen_ = true;
        const size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            int code = 0;
            size_t i = sp + 1;
            int digits = 0;
            // For "HTTP/1.1 404 Not Found" code goes 4, 40, 404. Fewer than three digits leave
            // status at 0, and stopping after three keeps it below 1000.
            while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 3) {
                code = code * 10 + (line[i] - '0');
                ++i;
                ++digits;
            }
            if (digits == 3) response_.status = code;
        }
        return n;
    }
    std::string_view content = Trim(line);
    if (content.empty()) {
        if (!statusSeen_) return n;
        if (response_.status >= 100 && response_.status < 200) {
            statusSeen_ = false;  // an interim answer ended; the final one follows
            return n;
        }
        headDone_ = true;
        if (request_.settings.body_only_for_200 && response_.status != 200) {
            skipBody_ = true;
            return 0;
        }
        return n;
    }
    // The pieces are joined by one space: a value ending in "GMT" and the line " folded" give "GMT
    // folded". With no header before it, the line is parsed as an ordinary one.
    if ((line.front() == ' ' || line.front() == '\t') && !head_.empty()) {
        // An obsolete folded continuation of the previous header.
        head_.back().value += ' ';
        head_.back().value += content;
        return n;
    }
    // Splits at the first colon, so "X-T: 10:30" gives X-T and 10:30. A line without a colon is
    // dropped; repeated names stay separate entries.
    const size_t colon = content.find(':');
    if (colon == std::string_view::npos) return n;
    head_.push_back(net::Header{std::string(Trim(content.substr(0, colon))),
                                std::string(Trim(content.substr(colon + 1)))});
    return n;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->BodyData(data, size * count);
}

// Takes one piece of the body; returning 0 for a piece with data makes curl stop. max_body_bytes
// limits just the stored body, so a sink must end an overlong one itself by returning false.
size_t Transfer::BodyData(const char* data, size_t n) {
    if (skipBody_) return 0;
    if (sink_) {
        // Filled with the first piece and reused for later ones. The headers are copied, not
        // moved, because Run still hands head_ to the response.
        if (sinkHead_.Empty() && !head_.empty()) {
            for (const net::Header& h : head_) sinkHead_.Add(h.name, h.value);
        }
        if (!(*sink_)(response_.status, sinkHead_, data, n)) {
            sinkStopped_ = true;
            return 0;
        }
        return n;
    }
    const size_t cap = request_.settings.max_body_bytes;
    std::string& body = response_.body;
    // With a cap of 4096, 4000 bytes held and 200 arriving, 96 are appended and the transfer
    // stops. A body of exactly the cap is accepted.
    if (body.size() + n > cap) {
        body.append(data, cap - body.size());
        bodyTooLarge_ = true;
        return 0;
    }
    body.append(data, n);
    return n;
}

// A nonzero result ends the transfer with CURLE_ABORTED_BY_CALLBACK, which catches an abort while
// curl_multi_perform is still at work.
int Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Transfer* t = static_cast<Transfer*>(self);
    return (t->abort_ && t->abort_->Aborted()) ? 1 : 0;
}

// curl calls this after the connection and any TLS handshake, just before sending the request;
// Classify uses the flag to tell Connect failures from later ones.
int Transfer::OnConnected(void* self, char*, char*, int, int) {
    static_cast<Transfer*>(self)->connected_ = true;
    return CURL_PREREQFUNC_OK;
}

// Adds the extra certificates to the context's store, beside those already there; peer and host
// checks stay on. The store belongs to the context and is not freed here. A file that cannot be
// loaded fails the connection instead of being passed over.
CURLcode Transfer::OnSslContext(CURL*, void* sslctx, void* self) {
    Transfer* t = static_cast<Transfer*>(self);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
    if (!store || X509_STORE_load_file(store, t->request_.settings.extra_ca_file.c_str()) != 1) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

// The body goes to sink piece by piece on the calling thread, and response.body stays empty.
// withCa is declared before transfer, which refers to it, and so outlives it.
Response PerformToSink(const Request& request, const BodySink& sink, AbortHandle* abort) {
    Response response;
    Request withCa(request);
    if (withCa.settings.extra_ca_file.empty()) withCa.settings.extra_ca_file = DefaultExtraCaFile();
    Transfer transfer(withCa, abort, response, &sink);
    transfer.Run();
    return response;
}

std::string DefaultExtraCaFile() {
    const char* value = std::getenv("VLN_EXTRA_CA_FILE");
    return value ? std::string(value) : std::string();
}

// A file named in the request wins over the environment. The request is copied just when the
// environment supplies one; otherwise the transfer reads the caller's object directly.
Response Perform(const Request& request, AbortHandle* abort) {
    Response response;
    if (request.settings.extra_ca_file.empty()) {
        std::string ca = DefaultExtraCaFile();
        if (!ca.empty()) {
            Request withCa(request);
            withCa.settings.extra_ca_file = std::move(ca);
            Transfer transfer(withCa, abort, response);
            transfer.Run();
            return response;
        }
    }
    Transfer transfer(request, abort, response);
    transfer.Run();
    return response;
}

}  // namespace net
