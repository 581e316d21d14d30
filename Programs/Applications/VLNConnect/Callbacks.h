// The interfaces through which the connection object's helpers call it back. Plain abstract
// classes; the connection object implements all four.
#pragma once

#include <string_view>

namespace vlnconnect {

class IAuthenticCallback {
public:
    // A request to the login service has ended: the HTTP status (or a negative request error)
    // and the reply text.
    virtual void OnComplete(int status, std::u16string_view text) = 0;
    // The renewal timer fired (it is one-shot and already stopped).
    virtual void OnTimer() = 0;

protected:
    ~IAuthenticCallback() = default;
};

class IDiagnosticsCallback {
public:
    // The connectivity test has ended with this result code.
    virtual void OnResult(int code) = 0;

protected:
    ~IDiagnosticsCallback() = default;
};

class INetConnectCallback {
public:
    // The connection monitor found the Internet connection gone.
    virtual void OnDisconnected() = 0;

protected:
    ~INetConnectCallback() = default;
};

class IInputKeyDlgCallback {
public:
    // The login dialog closed: 1 after OK, 2 after Cancel.
    virtual void OnClose(int result) = 0;

protected:
    ~IInputKeyDlgCallback() = default;
};

}  // namespace vlnconnect
