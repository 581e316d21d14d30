// The Internet connection checks before a login, the connection monitor, and the
// connectivity test after a login that failed for a reason the login service did not give.
//
// The connection state comes from a backend: on Linux the GIO network monitor. Linux has no
// dial-up phone book and no automatic dialling, so the Linux backend reports no dial-up entry,
// no active dial-up connection and automatic dialling off, and every dial-up path takes its
// "no dial-up entry" branch. Tests use a backend of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Programs/Applications/VLNConnect/Callbacks.h"
#include "core/Http.h"
#include "platform/com/ptr.h"
#include "platform/loop/loop.h"

namespace vlnconnect {

// What the operating system tells of its connections.
class INetworkBackend {
public:
    virtual ~INetworkBackend() = default;
    // A network connection is up.
    virtual bool IsConnected() = 0;
    // The system is set to work off line.
    virtual bool IsWorkingOffline() = 0;
    // Dial-up phone book entries exist.
    virtual bool HasDialUpEntries() = 0;
    // A dial-up connection is active.
    virtual bool IsDialUpActive() = 0;
    // Automatic dialling is switched on.
    virtual bool IsAutodialEnabled() = 0;
    // Dials the default connection (may show the system's dialog); true when connected.
    virtual bool Dial() = 0;
    // Hangs the automatically dialled connection up; true when that worked.
    virtual bool HangUp() = 0;
};

// The Linux backend over GIO's network monitor.
std::unique_ptr<INetworkBackend> CreateGioNetworkBackend();

// Error codes of the connection checks.
inline constexpr int kNetDialFailed = -2001;
inline constexpr int kNetNoEntryNoAutodial = -2002;
inline constexpr int kNetNoEntryAutodial = -2003;
inline constexpr int kNetWorkingOffline = -2004;

// The monitor's timer and its period.
inline constexpr uintptr_t kMonitorTimerId = 101;
inline constexpr uint32_t kMonitorPeriodMs = 1000;

class CNetConnect {
public:
    // broadBand: the connection object's connection type (true = always-on), read at each
    // check.
    CNetConnect(std::unique_ptr<INetworkBackend> backend, const bool* broadBand);
    ~CNetConnect();
    CNetConnect(const CNetConnect&) = delete;
    CNetConnect& operator=(const CNetConnect&) = delete;

    void SetCallback(INetConnectCallback* callback) { callback_ = callback; }

    // Whether the Internet can be reached before a login; may dial. Sets the error code.
    bool CheckConnection();
    // Whether the connection is up at this moment. Sets the error code on off-line work.
    bool IsOnLineNow();
    bool IsDialUpActive() { return backend_->IsDialUpActive(); }
    bool HasDialUpEntries() { return backend_->HasDialUpEntries(); }
    bool IsAutodialEnabled() { return backend_->IsAutodialEnabled(); }
    // Not always-on and a dial-up connection is active.
    virtual bool IsDialUpConnection();
    // Hangs a dial-up connection up (nothing for an always-on connection).
    void HangUp();
    bool StartMonitor();
    void StopMonitor();
    bool MonitorRunning() const { return monitor_ != nullptr; }
    // The monitor's window (for tests that deliver its timer).
    loop::WindowId MonitorWindow() const { return monitor_ ? monitor_->id() : loop::WindowId(); }

    int ErrorCode() const { return error_; }
    static std::u16string ErrorText(int code);

    // The pause after a hang-up (tests replace it).
    void SetPause(std::function<void(uint32_t ms)> pause) { pause_ = std::move(pause); }

private:
    intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

    std::unique_ptr<INetworkBackend> backend_;
    const bool* broadBand_;
    INetConnectCallback* callback_ = nullptr;
    int error_ = 0;
    std::unique_ptr<loop::MessageWindow> monitor_;
    std::function<void(uint32_t)> pause_;
};

// Result codes of the connectivity test.
inline constexpr int kDiagOk = 0;
inline constexpr int kDiagNotStarted = -2005;
inline constexpr int kDiagOtherStatus = -2006;
// The message that carries the result to the test's own window.
inline constexpr uint32_t kDiagResultMessage = loop::kUserMessage + 100;

class CDiagnostics : private core::IHttpReadyStateSink {
public:
    CDiagnostics();
    ~CDiagnostics();
    CDiagnostics(const CDiagnostics&) = delete;
    CDiagnostics& operator=(const CDiagnostics&) = delete;

    void SetCallback(IDiagnosticsCallback* callback) { callback_ = callback; }
    // Sends the test request; the result always comes from the message loop.
    void Start(const std::u16string& url);
    // The test request's status, kept when the request ended.
    int GetStatus() const { return status_; }
    int ResultCode() const { return code_; }
    const std::u16string& ResultText() const { return text_; }
    bool Running() const { return running_; }
    static std::u16string ResultTextOf(int code);

private:
    int OnReadyStateChange() override;
    intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);
    void PostResult(int code);

    core::CHttp http_;
    loop::MessageWindow window_;
    IDiagnosticsCallback* callback_ = nullptr;
    int code_ = 0;
    int status_ = 0;
    std::u16string text_;
    bool running_ = false;
};

}  // namespace vlnconnect
