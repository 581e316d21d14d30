/*
 * Decides whether a login may go ahead, watches the connection with a timer, and runs a single
 * HTTP request as a connectivity test. CNetConnect asks its backend for the system's state, weighs
 * it by the shared always-on flag, and starts the monitor when a connection that is not always-on
 * is accepted. The monitor stops itself before it reports a loss. CDiagnostics turns each outcome
 * into a message posted to its own window, whose handler closes the request and then calls back.
 */
#include "Programs/Applications/VLNConnect/NetConnect.h"

#include <gio/gio.h>

namespace vlnconnect {

namespace {

class GioNetworkBackend final : public INetworkBackend {
public:
    bool IsConnected() override {
        // The default monitor belongs to GIO, so it is not released here. "Available" means that
        // the system has a route to a network, not that a given server answers.
        GNetworkMonitor* monitor = g_network_monitor_get_default();
        return monitor && g_network_monitor_get_network_available(monitor);
    }
    // The desktop has no system-wide off-line work setting.
    bool IsWorkingOffline() override { return false; }
    // No dial-up phone book, connections or automatic dialling on this system.
    bool HasDialUpEntries() override { return false; }
    bool IsDialUpActive() override { return false; }
    bool IsAutodialEnabled() override { return false; }
    bool Dial() override { return false; }
    bool HangUp() override { return false; }
};

}  // namespace

std::unique_ptr<INetworkBackend> CreateGioNetworkBackend() {
    return std::make_unique<GioNetworkBackend>();
}

CNetConnect::CNetConnect(std::unique_ptr<INetworkBackend> backend, const bool* broadBand)
    : backend_(std::move(backend)), broadBand_(broadBand) {
    // g_usleep counts microseconds and blocks the calling thread; the 3000 ms after a hang-up
    // become 3,000,000.
    pause_ = [](uint32_t ms) { g_usleep(static_cast<gulong>(ms) * 1000); };
}

CNetConnect::~CNetConnect() { StopMonitor(); }

bool CNetConnect::CheckConnection() {
    error_ = 0;
    if (backend_->IsWorkingOffline()) {
        error_ = kNetWorkingOffline;
        return false;
    }
    const bool connected = backend_->IsConnected();
    const bool entries = backend_->HasDialUpEntries();
    const bool autodial = backend_->IsAutodialEnabled();
    // For an always-on connection the phone book entries and automatic dialling decide, and no
    // monitor is started on this path.
    if (*broadBand_) {
        if (entries || !autodial) {
            error_ = 0;
            return true;
        }
        error_ = kNetNoEntryAutodial;
        return false;
    }
    bool answer = false;
    if (entries) {
        answer = backend_->Dial();
        error_ = answer ? 0 : kNetDialFailed;
    } else {
        answer = connected;
        // The code is set whatever the answer is, so it has to be read together with the return
        // value.
        error_ = autodial ? kNetNoEntryAutodial : kNetNoEntryNoAutodial;
    }
    // Repeated checks do not pile up timers, since StartMonitor first stops a running monitor.
    if (answer) StartMonitor();
    return answer;
}

bool CNetConnect::IsOnLineNow() {
    if (backend_->IsWorkingOffline()) {
        error_ = kNetWorkingOffline;
        return false;
    }
    if (backend_->IsConnected()) return true;
    return backend_->IsDialUpActive();
}

bool CNetConnect::IsDialUpConnection() { return !*broadBand_ && backend_->IsDialUpActive(); }

void CNetConnect::HangUp() {
    if (*broadBand_) return;
    // The monitor goes first, so that its next tick does not report this deliberate hang-up as a
    // lost connection.
    StopMonitor();
    if (backend_->HangUp() && pause_) pause_(3000);
}

bool CNetConnect::StartMonitor() {
    StopMonitor();
    // The window stays local until its timer runs. If either fails, it is destroyed on return and
    // MonitorRunning() stays false.
    auto window = std::make_unique<loop::MessageWindow>(
        [this](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
            return OnMessage(msg, wparam, lparam);
        });
    if (!window->IsAlive()) return false;
    if (!loop::SetTimer(window->id(), kMonitorTimerId, kMonitorPeriodMs)) return false;
    monitor_ = std::move(window);
    return true;
}

void CNetConnect::StopMonitor() {
    if (!monitor_) return;
    // The timer is tied to the window's id, so it is removed while that window still exists.
    loop::KillTimer(monitor_->id(), kMonitorTimerId);
    monitor_.reset();
}

intptr_t CNetConnect::OnMessage(uint32_t msg, uintptr_t wparam, intptr_t) {
    if (msg == loop::kTimerMessage && wparam == kMonitorTimerId) {
        if (!IsOnLineNow()) {
            StopMonitor();  // destroys the window whose handler runs; nothing of it is used after
            // Called after the monitor is gone, so one loss is reported once and the callback may
            // start a new monitor.
            if (callback_) callback_->OnDisconnected();
        }
    }
    return 0;
}

std::u16string CNetConnect::ErrorText(int code) {
    switch (code) {
        case kNetDialFailed:
            return u"ダイヤルアップ接続が失敗しました。";
        case kNetNoEntryNoAutodial:
            return u"ネットワークの設定が見つかりません。確認して下さい。";
        case kNetNoEntryAutodial:
            return u"ネットワーク設定が正常に完了しておりません。\n\n"
                   u"ネットワークの接続設定を開き、\nインターネットに接続できることを確認してください。";
        case kNetWorkingOffline:
            return u"ネットワークに接続出来ません。\n\n"
                   u"システムのネットワーク設定を\n'オンライン'に変更して下さい。";
        default:
            return u"正常です。";
    }
}

CDiagnostics::CDiagnostics()
    : window_([this](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
          return OnMessage(msg, wparam, lparam);
      }) {}

CDiagnostics::~CDiagnostics() {
    // The flag and the sink are cleared before closing, so a state change raised by Close() does
    // not reach an object that is being destroyed.
    running_ = false;
    http_.SetSink(nullptr);
    http_.Close();
}

void CDiagnostics::Start(const std::u16string& url) {
    running_ = true;
    http_.SetAsync(TRUE);
    // The sink is in place before Open() and Send(), so no state change of this request is missed.
    // A failed start is posted as well, so the callback does not run inside Start().
    http_.SetSink(this);
    http_.SetAgent(u"Veloranet 10.0");
    http_.SetRequestHeader(u"Accept", u"*/*");
    http_.SetRequestHeader(u"Accept-Language", u"ja");
    http_.SetRequestHeader(u"Cache-Control", u"no-cache");
    http_.SetRequestHeader(u"Pragma", u"no-cache");
    http_.SetVerb(u"GET");
    if (!http_.Open(url.c_str()) || !http_.Send()) PostResult(kDiagNotStarted);
}

int CDiagnostics::OnReadyStateChange() {
    if (http_.GetReadyState() == core::kReadyCompleted && running_) {
        status_ = static_cast<int>(http_.GetStatus());
        // Only 200 counts as success: a 204 or a 404 proves that a server answered, yet gives
        // kDiagOtherStatus.
        PostResult(status_ == 200 ? kDiagOk : kDiagOtherStatus);
    }
    return 0;
}

void CDiagnostics::PostResult(int code) {
    if (code == kDiagNotStarted) status_ = static_cast<int>(http_.GetStatus());
    // The value 2 marks the message as a test result, and OnMessage ignores any other. The code
    // travels in lparam, which is signed and so holds the negative codes.
    loop::Post(window_.id(), kDiagResultMessage, 2, code);
}

intptr_t CDiagnostics::OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg != kDiagResultMessage || wparam != 2) return 0;
    // The request is closed and the result stored before the callback runs, so the callback can
    // read ResultText() or call Start() again.
    running_ = false;
    http_.SetSink(nullptr);
    http_.Close();
    code_ = static_cast<int>(lparam);
    text_ = ResultTextOf(code_);
    if (callback_) callback_->OnResult(code_);
    return 0;
}

std::u16string CDiagnostics::ResultTextOf(int code) {
    switch (code) {
        case kDiagOk:
            return u"ネットワークは正常です。";
        case kDiagNotStarted:
            return u"通信が失敗しました。ネットワークの設定を確認して下さい。";
        case kDiagOtherStatus:
            return u"サーバーに接続出来ませんでした。";
        default:
            return u"不明なエラーです。";
    }
}

}  // namespace vlnconnect
