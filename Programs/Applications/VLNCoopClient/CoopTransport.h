// The client side of the local cooperation connection: making sure the map program runs, and
// one request-answer exchange with its cooperation server on 127.0.0.1.
//
// Request, written by the client (lines end in a bare line feed, text in CP932):
//   POST <Method> HTTP/1.0
//   Content-Type:text/xml
//   Content-Length:<body bytes>
//   <empty line>
//   <?xml version="1.0" encoding="Shift_JIS" ?>
//   <Request>...</Request>                      (the request item in the item tree XML form)
//
// Answer: a first line (not looked at), header lines up to an empty line, then the XML
// document whose root element Response is read back into an item. The answer ends after
// Content-Length body bytes, or where the server closes the connection.
//
// Every exchange has its own connection; nothing outlives one call. Waits: the connection and
// the sending have a time-out; the answer is waited for in one-second steps, asking the
// caller's cancel question after each step, up to an overall limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace coopclient {

inline constexpr char kInstanceMutexName[] = "Norvik Corporation:VLNMain";
inline constexpr char kSocketServerName[] = "NORVIK Veloranet SocketServer";
inline constexpr char kStarterFileName[] = "VLnet";
// Bounds of what the client reads back.
inline constexpr size_t kMaxHeaderLine = 1023;
inline constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// Asked while a call waits: sets *cancel to 0, then lets the caller's side set it.
class CSocketCallback {
public:
    virtual ~CSocketCallback() = default;
    virtual void QueryCancel(LONG* cancel) = 0;
};

// The waits, with the times of the protocol as defaults; tests shorten them.
struct Timing {
    int passes = 60;             // looks for the server's presence
    int passMs = 1000;           // sleep between two looks
    int startGraceMs = 3000;     // a started program must hold its mutex by then
    int connectMs = 5000;        // connecting and sending
    int answerStepMs = 1000;     // step of the answer wait (cancel asked after each)
    int answerLimitMs = 300000;  // the whole answer wait
};

// The System folder of the install tree this code belongs to (created when missing): the one
// VLN_INSTALL_ROOT names, else the one above the file holding it. False when unknown.
bool StarterFolder(std::string* system);

// Whether the machine has a network connection, as the system reports it.
bool HasInternetConnection();

// 1 when the server's presence exists (starting the map program through the starter in the
// install folder's System folder first when its single-instance mutex is free), 0 when it
// could not be reached, the starter could not be started, or owner cancelled.
int EnsureMainProgram(CSocketCallback* owner, const Timing& timing = {});

// The message for a request item; E_INVALIDARG when a text of it holds a character XML 1.0
// cannot (a control but tab, LF and CR, U+FFFE, U+FFFF, a lone surrogate); E_FAIL when the
// item has no property, cannot be written as XML, or its first property (the method) is not a
// one-line CP932 text. Characters CP932 lacks are written as character references.
HRESULT WriteRequest(IDispatch* request, std::string* message);

// Reads an answer into an item: S_OK or E_FAIL.
class CClientRecvEdit {
public:
    virtual ~CClientRecvEdit() = default;
    HRESULT ReadResponse(const std::string& received, IDispatch** answer);
};

// The TCP connection of one exchange.
class CSocketClient {
public:
    CSocketClient() = default;
    virtual ~CSocketClient();
    CSocketClient(const CSocketClient&) = delete;
    CSocketClient& operator=(const CSocketClient&) = delete;

    HRESULT Init(uint16_t port);
    void SetCancelSource(CSocketCallback* source) { cancel_ = source; }
    // Connects (to a listener of this user only), sends the message and receives the answer:
    // S_OK, E_FAIL, or VLN_E_CANCELED.
    HRESULT TransactRequest(const std::string& message, std::string* received,
                            const Timing& timing = {});

private:
    void CloseSocket();
    int fd_ = -1;
    uint16_t port_ = 0;
    CSocketCallback* cancel_ = nullptr;
};

// One request-answer exchange.
class CCoopClient : public CSocketCallback {
public:
    CCoopClient() = default;
    void QueryCancel(LONG* cancel) override;
    ~CCoopClient() override = default;

    // A null owner keeps the old one.
    void SetOwner(CSocketCallback* owner) {
        if (owner) owner_ = owner;
    }
    void SetTiming(const Timing& timing) { timing_ = timing; }
    // S_OK with the answer item, E_INVALIDARG (a text XML cannot hold; nothing sent), E_FAIL
    // (also when the listener on the port is another user's), or VLN_E_CANCELED.
    HRESULT SendRequest(IDispatch* request, IDispatch** answer);

private:
    CSocketCallback* owner_ = nullptr;
    Timing timing_;
};

}  // namespace coopclient
