// The HTTP request object that every request to the services goes through.
//
// A caller sets the request up (verb, headers, body, agent, sink, asynchronous flag, worker
// priority), opens it with a URL and sends it, either on its own thread (the call returns when
// the answer is in) or on a worker thread whose end reaches the sink on the caller's thread
// with ready state 4. It then reads the status, the response headers and the body of a 200
// answer. Make, use and destroy the object on one GUI thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/MemoryStream.h"
#include "core/Thread.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"
#include "platform/net/http.h"

namespace core {

// Told of every change of the ready state that Open (1) and the end of an asynchronous
// request (4) make; reads what it needs from the CHttp. The result is ignored.
class IHttpReadyStateSink {
public:
    virtual int OnReadyStateChange() = 0;

protected:
    ~IHttpReadyStateSink() = default;
};

// Results that GetStatus answers in place of an HTTP status.
inline constexpr LONG kHttpNotOpened = -1;        // no request opened yet
inline constexpr LONG kHttpRunning = -100;        // opened, or the run has not finished
inline constexpr LONG kHttpConnectFailed = -101;  // no connection to the host
inline constexpr LONG kHttpRequestFailed = -102;  // the request could not be made (bad URL ...)
inline constexpr LONG kHttpSendFailed = -103;     // the request could not be sent, no answer
inline constexpr LONG kHttpStatusFailed = -104;   // the status of the answer could not be read
inline constexpr LONG kHttpNoRequest = 503;       // completed, but no request to ask

// Ready states.
inline constexpr LONG kReadyClosed = 0;
inline constexpr LONG kReadyOpened = 1;
inline constexpr LONG kReadyCompleted = 4;

// Limits of the parts of a URL (bytes of its CP932 form); a URL that reaches one is refused
// with kHttpRequestFailed.
inline constexpr size_t kUrlMaxScheme = 10;
inline constexpr size_t kUrlMaxHost = 128;
inline constexpr size_t kUrlMaxUserInfo = 64;
inline constexpr size_t kUrlMaxPath = 1024;
inline constexpr size_t kUrlMaxQuery = 1024;
inline constexpr size_t kUrlMaxObject = 1024;  // path and query together
// Longest response header name GetResponseHeader looks up (CP932 bytes, exclusive).
inline constexpr size_t kMaxResponseHeaderName = 4096;

class CHttp : public CThread, public CThreadCallback {
public:
    CHttp();
    ~CHttp() override;

    // Settings; they survive Close and apply to every later request. Do not change them
    // between Send and the end of an asynchronous request.
    void SetVerb(LPCOLESTR verb);             // default "GET"
    void SetAsync(BOOL async);                // default synchronous
    void SetSink(IHttpReadyStateSink* sink);  // not reference-counted
    void SetBody(const VARIANT& body);        // only a string body is sent (as CP932)
    void SetAgent(LPCOLESTR agent);           // User-Agent; none when empty
    // Appends a header, or replaces the value of one of the same name (case-sensitive);
    // headers are sent in that order as "name:value".
    void SetRequestHeader(LPCOLESTR name, LPCOLESTR value);

    // Closes the previous request, then makes ready for a new one to url; answers 1 (0 when
    // the network layer cannot be used). Ready state 1, sink told.
    BOOL Open(LPCOLESTR url);
    // Sends the opened request: synchronous, answers 1 when the request completed (any
    // HTTP status) and 0 when it failed; asynchronous, answers 1 when the worker started.
    // Answers 0 without an opened request, and for a second Send of the same Open.
    BOOL Send();
    // Cancels a running request and waits for its worker; the sink hears nothing of it.
    // Ready state 0, the response stream is released.
    void Close();

    LONG GetReadyState() const { return readyState_; }
    // A negative result (see the constants above) while it stands; else the HTTP status of
    // the request, or 503 when there is no request (closed, or none made).
    LONG GetStatus() const;
    // The body of the last 200 answer from the stream's position to its end, as wide text
    // (from CP932); the stream is rewound afterwards. Empty when there is none.
    com::Bstr GetResponseText();
    // The value of a header of the answer (name without case, the first of that name), as
    // wide text; empty when there is no request, no such header, or the name is too long.
    com::Bstr GetResponseHeader(LPCOLESTR name) const;
    // The body of the last 200 answer; null when there is none.
    com::Ptr<CMemoryStream> GetResponseStream() const;

    // CThread: the request itself (on the worker when asynchronous).
    int Run() override;
    // CThreadCallback: the worker ended (on the GUI thread).
    void OnThreadEnd(int result) override;

protected:
    // Keeps the body of a 200 answer as the response stream.
    virtual void ReadResponse();

private:
    // What one request sends, fixed at Send so the worker never reads the settings.
    struct Plan {
        bool valid = false;
        net::Request request;
    };
    Plan MakePlan() const;
    bool Finished() const { return !HasThread(); }

    com::Bstr verb_;
    BOOL async_ = FALSE;
    IHttpReadyStateSink* sink_ = nullptr;
    com::Variant body_;
    com::Bstr agent_;
    LONG readyState_ = kReadyClosed;
    std::atomic<LONG> result_{kHttpNotOpened};
    std::vector<std::pair<std::u16string, std::u16string>> headers_;
    com::Bstr url_;

    bool opened_ = false;  // Open succeeded and Close has not been called since
    bool sent_ = false;    // Send was called for this Open
    Plan plan_;
    std::shared_ptr<net::AbortHandle> abort_;
    // Written by the run, read on the GUI thread once the run is over.
    bool haveRequest_ = false;
    net::Response response_;
    com::Ptr<CMemoryStream> responseStream_;
};

}  // namespace core
