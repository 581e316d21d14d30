// The connection object: the frame's NetConnect. It holds the user's account values, logs in
// to the on-line service, renews the session, and switches the system on line and off line,
// telling the frame of every change through its SetOnLine and SetOffLine.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Programs/Applications/VLNConnect/Authentic.h"
#include "Programs/Applications/VLNConnect/Callbacks.h"
#include "Programs/Applications/VLNConnect/InputKeyDlg.h"
#include "Programs/Applications/VLNConnect/codec/KeyCodec.h"
#include "Programs/Applications/VLNConnect/NetConnect.h"
#include "core/Dispatch.h"

namespace vlnconnect {

// The request in flight.
enum class RequestState { kNone = 0, kAttest = 1, kRelogin = 2, kLogout = 3, kDiagnostics = 4,
                          kStartup = 6 };

// The maker's web site that the connectivity test asks: HKEY_CURRENT_USER value
// "DiagnosticsURL" of the product key, else this default.
std::u16string ReadDiagnosticsUrl();

class CVLNConnectObject : public core::CConnectFrameSink<CVLNConnectObject>,
                          public core::IDispatchNoTIImpl<CVLNConnectObject>,
                          public IAuthenticCallback,
                          public IDiagnosticsCallback,
                          public INetConnectCallback,
                          public IInputKeyDlgCallback {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CVLNConnectObject>* GetDispatchEntries();

    // Name table handlers.
    HRESULT ConnectFrame(DISPPARAMS* p, VARIANT* r);
    HRESULT DisconnectFrame(DISPPARAMS* p, VARIANT* r);
    HRESULT OnQuitApplication(DISPPARAMS* p, VARIANT* r);
    HRESULT RequestOnLine(DISPPARAMS* p, VARIANT* r);
    HRESULT RequestOffLine(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedOnLine(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedOffLine(DISPPARAMS* p, VARIANT* r);
    HRESULT TryReentry(DISPPARAMS* p, VARIANT* r);
    HRESULT GetKey(DISPPARAMS* p, VARIANT* r);
    HRESULT PutKey(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPassword(DISPPARAMS* p, VARIANT* r);
    HRESULT PutPassword(DISPPARAMS* p, VARIANT* r);
    HRESULT GetAuthKey(DISPPARAMS* p, VARIANT* r);
    HRESULT PutAuthKey(DISPPARAMS* p, VARIANT* r);
    HRESULT GetAuthPassword(DISPPARAMS* p, VARIANT* r);
    HRESULT PutAuthPassword(DISPPARAMS* p, VARIANT* r);
    HRESULT GetOnLine(DISPPARAMS* p, VARIANT* r);
    HRESULT GetBroadBand(DISPPARAMS* p, VARIANT* r);
    HRESULT PutBroadBand(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLoginStatus(DISPPARAMS* p, VARIANT* r);
    HRESULT GetTypeCode(DISPPARAMS* p, VARIANT* r);
    HRESULT GetProductCode(DISPPARAMS* p, VARIANT* r);

    // Callbacks of the owned objects.
    void OnComplete(int status, std::u16string_view text) override;
    void OnTimer() override;
    void OnResult(int code) override;
    void OnDisconnected() override;
    void OnClose(int result) override;

    // For tests and the module's own use.
    CAuthentic& Authentic() { return auth_; }
    CNetConnect& NetConnect() { return net_; }
    CInputKeyDlg* LoginDialog() { return dialog_.get(); }
    RequestState State() const { return state_; }
    int32_t IdleCount() const { return idleCount_; }
    int32_t IdleLimit() const { return idleLimit_; }
    int32_t RenewalInterval() const { return interval_; }
    void SetDiagnosticsUrl(std::u16string url) { diagnosticsUrl_ = std::move(url); }
    void SetRandomSource(keycodec::RandomSource random) { random_ = std::move(random); }
    // The most the quit waits for the service, all requests together (default 5 seconds).
    void SetQuitDeadline(std::chrono::milliseconds limit) { quitDeadline_ = limit; }

protected:
    // backend null: the system's (GIO) connection state.
    explicit CVLNConnectObject(std::unique_ptr<INetworkBackend> backend = nullptr);
    virtual ~CVLNConnectObject();
    template <class, class>
    friend class com::Object;

private:
    bool StartOnLine();
    // Sends the startup request with the member ID and password; false (state none) when it
    // cannot be sent.
    bool StartLogin();
    bool StartOffLine(bool async);
    void GoOnLine();
    void GoOffLine();
    void WriteConnectSection();
    void ReadConnectSection();
    void OpenLoginDialog(std::u16string_view caption, std::u16string_view text);
    // Reply handling; answers the next request state and sets *outcome.
    RequestState HandleLoginReply(RequestState state, int status, std::u16string_view text,
                                  int* outcome);
    void HandleLogoutReply(int status, std::u16string_view text);
    void StartDiagnostics();
    void ReadPosition(std::array<int32_t, 3>* position) const;
    int32_t ShowMessage(std::u16string_view text, std::u16string_view caption,
                        uint32_t flags) const;
    void CallFrame(const char16_t* name) const;
    void WriteKeys();
    // Runs the loop until no request is in flight; with a deadline, at most until then, when
    // the request is cancelled (false).
    bool WaitWhileInFlight(
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

    std::u16string key_;
    std::u16string password_;
    std::u16string authKey_;
    std::u16string authPassword_;
    bool onLine_ = false;
    bool broadBand_ = false;
    int32_t loginStatus_ = -1;
    int32_t interval_ = 600;
    int32_t idleLimit_ = 10;
    int32_t idleCount_ = 0;
    std::array<int32_t, 3> lastPosition_{0, 0, 0};
    RequestState state_ = RequestState::kNone;
    bool quitting_ = false;
    std::u16string typeCode_ = u"011";
    std::u16string productCode_ = u"011";
    std::u16string diagnosticsUrl_;
    keycodec::RandomSource random_;
    std::chrono::milliseconds quitDeadline_{5000};

    CAuthentic auth_;
    CNetConnect net_;
    std::unique_ptr<CInputKeyDlg> dialog_;
    bool dialogLocked_ = false;  // LockExecPlugin called for the open dialog
    std::unique_ptr<CDiagnostics> diagnostics_;
};

}  // namespace vlnconnect
