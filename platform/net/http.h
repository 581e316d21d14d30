// HTTP and HTTPS requests, one at a time on the calling thread.
//
// Every request uses a connection of its own (nothing is reused or cached between requests)
// and speaks HTTP/1.1. What goes on the wire is what the caller describes:
//  - the request line with the caller's method and the path and query of the URL;
//  - "Host" (unless the caller gives its own), "User-Agent" only when an agent is given, and
//    "Content-Length" when a body is sent (unless the caller gives its own);
//  - then the caller's headers, exactly in the caller's order, each as "Name:value" with
//    nothing added between the colon and the value.
// No other header is added: no "Accept", no "Expect: 100-continue", no default Content-Type,
// no compression offer. Redirects are not followed (the 3xx answer is the result) and no
// cookies are kept.
//
// Certificates of HTTPS servers are verified against the system's CA bundle and, when a
// settings file names one, an extra CA file. A request that names no extra CA file uses the
// one the environment variable VLN_EXTRA_CA_FILE names, when it is set and not empty (so a
// test or a demo can trust the stand-in's own certificate authority without switching any
// check off). A proxy is taken from the environment
// (http_proxy, https_proxy, no_proxy) as libcurl reads it.
//
// Perform() may be called from any thread; an AbortHandle lets another thread end a running
// request promptly.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// Where a request stopped.
enum class Stage {
    Complete,  // the whole answer was received
    Setup,     // the request could not be made (bad URL, method or header, or set-up failure)
    Connect,   // no connection to the host (or proxy) could be made, TLS handshake included
    Send,      // connected, but the request could not be sent or no answer came back
    Status,    // an answer came, but its status line and headers could not be read
    Body,      // status and headers were read, the body was cut short or exceeded its cap
};
const char* StageName(Stage stage);

// Settings of one request. The defaults suit requests to the system's services.
struct Settings {
    // Time allowed for connecting (name resolution and TLS handshake included).
    long connect_timeout_ms = 20000;
    // The transfer fails when it moves fewer than low_speed_bytes bytes a second for
    // low_speed_seconds seconds (this also ends a server that never answers).
    long low_speed_bytes = 1;
    long low_speed_seconds = 60;
    // The whole transfer, connecting included, ends after this time however steadily bytes
    // move (a server that trickles keeps the low-speed rule content for ever). Values below
    // 1 ms count as 1 ms: no transfer goes without a deadline.
    long total_timeout_ms = 120000;
    // A PEM file of CA certificates trusted in addition to the system's bundle; empty for the
    // one VLN_EXTRA_CA_FILE names (see DefaultExtraCaFile), or none.
    std::string extra_ca_file;
    // Largest body kept; a longer body ends the request with Stage::Body and the first
    // max_body_bytes bytes.
    size_t max_body_bytes = 64u * 1024u * 1024u;
    // When set, the body of an answer other than 200 is not read: the request ends, complete,
    // as soon as its headers are in.
    bool body_only_for_200 = false;
};

// A request header as the caller gives it; sent as name + ":" + value.
struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET";
    // http:// or https:// URL; other schemes are refused (Stage::Setup).
    std::string url;
    std::vector<Header> headers;
    // Empty: no User-Agent header.
    std::string user_agent;
    // Sent when has_body is set (an empty body then still sends "Content-Length: 0").
    bool has_body = false;
    std::string body;
    Settings settings;
};

// Headers of an answer in the order received; names are looked up without case.
class ResponseHeaders {
public:
    void Add(std::string name, std::string value);
    void Clear() { items_.clear(); }
    // The value of the first header of that name, or nothing.
    std::optional<std::string> Find(std::string_view name) const;
    const std::vector<Header>& Items() const { return items_; }
    bool Empty() const { return items_.empty(); }

private:
    std::vector<Header> items_;
};

// Ends a running request from another thread. One handle serves one request at a time; it
// may be aborted before the request starts (the request then ends at once), while it runs,
// or after it ended (no effect on that request). Thread-safe.
class AbortHandle {
public:
    AbortHandle() = default;
    AbortHandle(const AbortHandle&) = delete;
    AbortHandle& operator=(const AbortHandle&) = delete;

    void Abort();
    bool Aborted() const { return aborted_.load(std::memory_order_acquire); }

private:
    friend class Transfer;
    // Called by the running request: the transfer engine to wake on Abort (null when the
    // request ends).
    void Attach(void* multi);

    std::atomic<bool> aborted_{false};
    std::mutex mutex_;
    void* multi_ = nullptr;
};

struct Response {
    Stage stage = Stage::Setup;
    // Set when the request ended because its AbortHandle was aborted.
    bool aborted = false;
    // A short description of the failure for diagnostics (never holds header values).
    std::string error;
    // HTTP status of the final answer; 0 when none was read.
    int status = 0;
    ResponseHeaders headers;
    // The body as far as it was read (empty when body_only_for_200 skipped it).
    std::string body;

    bool Ok() const { return stage == Stage::Complete; }
};

// Sends the request and waits for the answer on the calling thread. abort may be null.
Response Perform(const Request& request, AbortHandle* abort = nullptr);

// Receives the body of the final answer piece by piece as it arrives (on the calling thread),
// with that answer's status and headers; answers false to end the transfer, which then ends
// with Stage::Body.
using BodySink = std::function<bool(int status, const ResponseHeaders& headers,
                                    const char* data, size_t size)>;

// As Perform, but the body goes to sink instead of Response::body (which stays empty), so a
// large download needs no memory for it and its progress can be followed; max_body_bytes
// does not apply.
Response PerformToSink(const Request& request, const BodySink& sink, AbortHandle* abort = nullptr);

// The extra CA file of requests that name none: the value of VLN_EXTRA_CA_FILE, or empty.
std::string DefaultExtraCaFile();

// Whether a header name may be sent (an HTTP token: letters, digits and !#$%&'*+-.^_`|~).
bool IsValidHeaderName(std::string_view name);
// Whether a header value may be sent (no CR, LF or NUL).
bool IsValidHeaderValue(std::string_view value);

// Prepares the HTTP library for use; Perform calls it itself. Thread-safe, once per process;
// false when the library cannot be initialised.
bool Initialize();

}  // namespace net
