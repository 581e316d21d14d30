/*
 * Keeps the program's session with the login service and tells the frame when it goes on or off
 * line. state_ names the one request in flight: going on or off line sends it, and OnComplete
 * takes the reply and either lets a follow-up run or reports the outcome. While on line, a
 * one-shot timer renews the session or, after too many idle ticks, logs out. Boxes and waits run
 * nested loops in which the frame may call in again, so entry points hold a reference to the
 * object. The account values are loaded from a key file when the frame connects.
 */
#include "Programs/Applications/VLNConnect/ConnectObject.h"

#include <algorithm>
#include <string>

#include "Programs/Applications/VLNConnect/LoginForms.h"
#include "core/Item.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/ui/msgbox.h"

namespace vlnconnect {

namespace {

using core::DispArgs;

constexpr char16_t kDefaultDiagnosticsUrl[] = u"http://www.norvik.invalid/";
constexpr char16_t kInternetCaption[] = u"インターネット接続";

// What the connectivity test says when the site answered but the login service did not.
constexpr char16_t kServiceUnreachableAdvice[] =
    u"ネットワーク設定が正常に完了しておりません。\n\n"
    u"プロキシサーバーの設定と、HTTPS (TLS) による通信が\n"
    u"ファイアウォール等で妨げられていないことを\n確認して下さい。";

std::u16string Number(int32_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// A put always has its value (the name table answers a put without one).
HRESULT PutText(DISPPARAMS* p, std::u16string* target) {
    *target = com::ToStr(*DispArgs(p).PutValue());
    return S_OK;
}

}  // namespace

// The default also stands in for a value that is empty or has 1024 characters or more.
std::u16string ReadDiagnosticsUrl() {
    reg::Key key;
    std::u16string value;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kProductKey, reg::Access::kRead, &key) ==
            reg::Status::kOk &&
        key.QueryString(u"DiagnosticsURL", &value) == reg::Status::kOk && !value.empty() &&
        value.size() < 1024) {
        return value;
    }
    return kDefaultDiagnosticsUrl;
}

// Since the position of a row is its identifier, a row put in between would renumber all members
// after it: Key is at index 9 and so has 1009. A row with a null put function is a property
// without a setter.
const core::DispatchEntry<CVLNConnectObject>* CVLNConnectObject::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using O = CVLNConnectObject;
    // The row index gives the dispatch identifier (1000 + index); unnamed rows hold the
    // identifiers this object does not use.
    static const core::DispatchEntry<O> kRows[] = {
        {&O::ConnectFrame, nullptr, M, u"ConnectFrame"},            // 1000
        {&O::DisconnectFrame, nullptr, M, u"DisconnectFrame"},      // 1001
        {&O::OnQuitApplication, nullptr, M, u"OnQuitApplication"},  // 1002
        {&O::RequestOnLine, nullptr, M, u"RequestOnLine"},          // 1003
        {&O::RequestOffLine, nullptr, M, u"RequestOffLine"},        // 1004
        {&O::OnChangedOnLine, nullptr, M, u"OnChangedOnLine"},      // 1005
        {&O::OnChangedOffLine, nullptr, M, u"OnChangedOffLine"},    // 1006
        {nullptr, nullptr, M, u""},                                 // 1007
        {&O::TryReentry, nullptr, M, u"TryReentry"},                // 1008
        {&O::GetKey, &O::PutKey, P, u"Key"},                        // 1009
        {&O::GetPassword, &O::PutPassword, P, u"Password"},         // 1010
        {&O::GetAuthKey, &O::PutAuthKey, P, u"AuthKey"},            // 1011
        {&O::GetAuthPassword, &O::PutAuthPassword, P, u"AuthPassword"},  // 1012
        {&O::GetOnLine, nullptr, P, u"bOnLine"},                    // 1013
        {nullptr, nullptr, M, u""},                                 // 1014
        {nullptr, nullptr, M, u""},                                 // 1015
        {nullptr, nullptr, M, u""},                                 // 1016
        {&O::GetBroadBand, &O::PutBroadBand, P, u"bBroadBand"},     // 1017
        {nullptr, nullptr, M, u""},                                 // 1018
        {nullptr, nullptr, M, u""},                                 // 1019
        {nullptr, nullptr, M, u""},                                 // 1020
        {&O::GetLoginStatus, nullptr, P, u"LoginStatus"},           // 1021
        {nullptr, nullptr, M, u""},                                 // 1022
        {&O::GetTypeCode, nullptr, P, u"TypeCode"},                 // 1023
        {&O::GetProductCode, nullptr, P, u"ProductCode"},           // 1024
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

// A null backend selects the GIO one. net_ is given the address of broadBand_, so the flag has to
// stay in place for as long as net_ may read it.
CVLNConnectObject::CVLNConnectObject(std::unique_ptr<INetworkBackend> backend)
    : diagnosticsUrl_(ReadDiagnosticsUrl()),
      random_(keycodec::TimeSeededRandom()),
      net_(backend ? std::move(backend) : CreateGioNetworkBackend(), &broadBand_) {
    auth_.SetCallback(this);
    auth_.SetUrls(ReadLoginUrls());
    net_.SetCallback(this);
}

CVLNConnectObject::~CVLNConnectObject() {
    // The dialog and the diagnostics go first and the other two helpers lose their callback, so
    // that none of them calls into the object while its members are being destroyed.
    dialog_.reset();
    diagnostics_.reset();
    auth_.SetCallback(nullptr);
    net_.SetCallback(nullptr);
}

// --- Frame connection -----------------------------------------------------------------------

HRESULT CVLNConnectObject::ConnectFrame(DISPPARAMS* p, VARIANT* r) {
    com::DispPtr frame = DispArgs(p).Obj(0);
    // The frame methods answer 16-bit numbers in the manner of script Booleans: -1 for success, 0
    // for failure.
    if (!frame) return core::SetResultI2(r, 0);
    // Comes before ReadConnectSection, which reaches the profile through the frame pointer.
    CConnectFrameSink::ConnectFrame(frame.Get());
    AdviseFrame();
    ReadConnectSection();
    // The account values of the last run, for the start-up login.
    std::string path;
    keycodec::KeyValues values;
    if (keycodec::KeyFilePath(&path)) {
        // There are three cases: a readable file fills all four values, an unreadable one is put
        // aside, and with no file at all the values stay as they are.
        if (keycodec::ReadKeyFile(path, &values)) {
            key_ = values.memberId;
            password_ = values.password;
            authKey_ = values.authKey;
            authPassword_ = values.authPassword;
        } else if (vfs::Exists(path)) {
            // A file that is not a key file: kept aside, the start goes on without stored
            // account values (the login asks for them), and the user is told once. The frame
            // has no main window yet, so the box has no owner.
            std::string keptAs;
            // The notice names the new file, so it is shown only if the old one could really be
            // kept.
            if (core::KeepDamagedFile(path, &keptAs)) {
                ui::MessageBox(ui::WindowRef(), core::DamagedFileNotice(keptAs),
                               u"Norvik Veloranet", ui::MB_OK | ui::MB_ICONWARNING);
            }
        }
    }
    return core::SetResultI2(r, -1);
}

HRESULT CVLNConnectObject::DisconnectFrame(DISPPARAMS*, VARIANT* r) {
    if (!m_pFrame) return core::SetResultI2(r, 0);
    // Unadvised first, while the frame pointer is still held.
    UnAdviseFrame();
    CConnectFrameSink::DisconnectFrame();
    return core::SetResultI2(r, -1);
}

void CVLNConnectObject::ReadConnectSection() {
    // The flag is off unless the profile says otherwise, also when there is no frame or no profile
    // to ask.
    broadBand_ = false;
    com::Variant profile;
    if (!m_pFrame || FAILED(m_pFrame.GetPropertyByName(u"Profile", &profile))) return;
    com::DispPtr store(com::ToDispatch(profile));
    if (!store) return;
    com::Variant name(std::u16string_view(u"Connect"));
    com::Variant section;
    store.Invoke1(u"Read", &name, &section);
    com::DispPtr item(com::ToDispatch(section));
    // A failed Read leaves section empty and so counts as a missing section, which is then written
    // with the current values.
    if (!item) {
        WriteConnectSection();
        return;
    }
    com::Variant value;
    if (SUCCEEDED(item.GetPropertyByName(u"BroadBand", &value))) {
        // Only the text "-1" turns the flag on; "1" or "True" would read as off.
        broadBand_ = com::ToStr(value) == u"-1";
    }
}

void CVLNConnectObject::WriteConnectSection() {
    com::Variant profile;
    if (!m_pFrame || FAILED(m_pFrame.GetPropertyByName(u"Profile", &profile))) return;
    com::DispPtr store(com::ToDispatch(profile));
    if (!store) return;
    com::Variant name(std::u16string_view(u"Connect"));
    com::Variant section;
    store.Invoke1(u"Read", &name, &section);
    com::DispPtr item(com::ToDispatch(section));
    // An existing section is changed in place, so that values in it other than these three
    // survive. A new item is made only where there was none.
    if (!item) item = core::NewItem();
    if (!item) return;
    const com::Variant broadBand(std::u16string_view(broadBand_ ? u"-1" : u"0"));
    const com::Variant typeCode{std::u16string_view(typeCode_)};
    const com::Variant productCode{std::u16string_view(productCode_)};
    item.PutPropertyByName(u"BroadBand", &broadBand);
    item.PutPropertyByName(u"TypeCode", &typeCode);
    item.PutPropertyByName(u"ProductCode", &productCode);
    com::Variant itemValue(item.Get());
    store.Invoke2(u"Write", &name, &itemValue);
}

// --- Frame calls ----------------------------------------------------------------------------

void CVLNConnectObject::CallFrame(const char16_t* name) const {
    if (m_pFrame) m_pFrame.Invoke0(name);
}

void CVLNConnectObject::GoOnLine() {
    // A renewal that succeeds while on line ends here, so the frame hears SetOnLine once per
    // change and not at each renewal. The flag is set before the call, so a frame that asks back
    // sees the new state.
    if (onLine_) return;
    onLine_ = true;
    CallFrame(u"SetOnLine");
}

void CVLNConnectObject::GoOffLine() {
    // Unlike GoOnLine, this tells the frame even if the object was off line already: that is how
    // the frame learns that an attempt to go on line has failed.
    onLine_ = false;
    CallFrame(u"SetOffLine");
}

int32_t CVLNConnectObject::ShowMessage(std::u16string_view text, std::u16string_view caption,
                                       uint32_t flags) const {
    return core::CFrameDispatch(m_pFrame.Get()).MessageBox(text, caption, flags);
}

// Values that cannot be read stay 0. Without a Global object every reading is therefore the same,
// which OnTimer counts as idle.
void CVLNConnectObject::ReadPosition(std::array<int32_t, 3>* position) const {
    *position = {0, 0, 0};
    com::Variant global;
    if (!m_pFrame || FAILED(m_pFrame.GetPropertyByName(u"Global", &global))) return;
    com::DispPtr g(com::ToDispatch(global));
    if (!g) return;
    const char16_t* names[3] = {u"Longitude", u"Latitude", u"RealScale"};
    for (int i = 0; i < 3; ++i) {
        com::Variant v;
        if (SUCCEEDED(g.GetPropertyByName(names[i], &v))) (*position)[i] = com::ToI4(v);
    }
}

void CVLNConnectObject::WriteKeys() {
    std::string path;
    if (!keycodec::KeyFilePath(&path)) return;
    // The braced values follow the field order of the key file: member ID, password, then the
    // session pair. A failed write is passed over, since this runs at quit.
    keycodec::WriteKeyFile(path, {key_, password_, authKey_, authPassword_}, random_);
}

// Runs a nested loop until the request in flight has ended, and answers whether it has. Without a
// deadline it waits as long as the loop runs. With one, a request still open at that time is given
// up and the answer is false.
bool CVLNConnectObject::WaitWhileInFlight(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (state_ == RequestState::kNone) return true;
    const com::DispPtr hold(Dispatch());  // the frame may release the object meanwhile
    if (!deadline) {
        loop::RunModal([this] { return state_ == RequestState::kNone; });
        return state_ == RequestState::kNone;
    }
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(*deadline - steady_clock::now()).count();
    // A deadline already past skips the loop and goes straight to giving up.
    bool expired = left <= 0;
    loop::MessageWindow guard([&expired](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
        if (msg == loop::kTimerMessage) expired = true;
        return 0;
    });
    if (!expired) {
        // At least 10 ms: with 3 ms left the timer is still set for 10.
        loop::SetTimer(guard.id(), 1, static_cast<uint32_t>(std::max<long long>(left, 10)));
        loop::RunModal([&] { return expired || state_ == RequestState::kNone; });
    }
    // Asked before giving up, so a reply that came in together with the timer still counts as an
    // end.
    if (state_ == RequestState::kNone) return true;
    // The service keeps us waiting: the request is given up; the diagnostics of an
    // unexplained answer likewise.
    auth_.Cancel();
    diagnostics_.reset();
    // Cancel brings no completion, so nothing else would clear the state, and later requests would
    // be refused.
    state_ = RequestState::kNone;
    return false;
}

// --- On line and off line -------------------------------------------------------------------

bool CVLNConnectObject::StartOnLine() {
    // False means only that another request is in flight. An attempt that fails at once still
    // answers true; the frame hears of it through SetOffLine.
    if (state_ != RequestState::kNone) return false;
    auth_.KillRenewalTimer();
    if (net_.CheckConnection()) {
        int sent = 0;
        // A stored session pair is tried first, even if only one half of it is set. Only without
        // it are the member ID and password sent.
        if (!authKey_.empty() || !authPassword_.empty()) {
            // The state is set before the request goes out, so that its completion finds the right
            // one. Attest also starts the idle count afresh from the current map position.
            state_ = RequestState::kAttest;
            idleCount_ = 0;
            ReadPosition(&lastPosition_);
            WriteConnectSection();
            sent = auth_.Attest(authKey_, authPassword_);
        } else {
            sent = StartLogin();
        }
        // An unsent request brings no completion, so the state is cleared and the outcome reported
        // here.
        if (!sent) {
            state_ = RequestState::kNone;
            GoOffLine();
        }
    } else {
        const int code = net_.ErrorCode();
        // Code 0 gives no box: there is no error to explain, and the frame is only told that it is
        // off line.
        if (code != 0 && !quitting_) {
            ShowMessage(CNetConnect::ErrorText(code), kInternetCaption, ui::MB_ICONERROR);
        }
        GoOffLine();
    }
    return true;
}

// Logs in with the member ID and password, for StartOnLine and for the retry after a session the
// service does not know. On failure it clears the state itself, and the caller reports the
// outcome.
bool CVLNConnectObject::StartLogin() {
    state_ = RequestState::kStartup;
    WriteConnectSection();
    if (auth_.Startup(key_, password_)) return true;
    state_ = RequestState::kNone;
    return false;
}

bool CVLNConnectObject::StartOffLine(bool async) {
    if (state_ != RequestState::kNone) return false;
    auth_.KillRenewalTimer();
    bool sent = false;
    // Without a network there is nobody to log out from, and the object simply goes off line.
    if (net_.IsOnLineNow()) {
        state_ = RequestState::kLogout;
        sent = auth_.Logout(authKey_, authPassword_) != 0;
    }
    if (!sent) {
        state_ = RequestState::kNone;
        GoOffLine();
    } else if (!async) {
        // The caller asked for a synchronous call, so this returns only after OnComplete has
        // handled the reply. No deadline applies here.
        WaitWhileInFlight();
    }
    return true;
}

HRESULT CVLNConnectObject::RequestOnLine(DISPPARAMS*, VARIANT* r) {
    const com::DispPtr hold(Dispatch());  // the frame may release the object meanwhile
    return core::SetResultI2(r, StartOnLine() ? -1 : 0);
}

HRESULT CVLNConnectObject::RequestOffLine(DISPPARAMS* p, VARIANT* r) {
    DispArgs args(p);
    bool async = true;
    if (const VARIANT* v = args.Raw(0)) {
        // An argument left out arrives as empty or as the "parameter not found" error; both keep
        // the asynchronous default.
        const bool missing = v->vt == VT_EMPTY || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
        if (!missing) async = com::ToBool(*v);
    }
    const com::DispPtr hold(Dispatch());  // the frame may release the object meanwhile
    return core::SetResultI2(r, StartOffLine(async) ? -1 : 0);
}

// Nothing to do on this change, but the frame's call still needs its row in the table.
HRESULT CVLNConnectObject::OnChangedOnLine(DISPPARAMS*, VARIANT*) { return S_OK; }

HRESULT CVLNConnectObject::OnChangedOffLine(DISPPARAMS*, VARIANT*) {
    if (net_.IsDialUpConnection()) {
        if (ShowMessage(u"インターネットへの接続を終了します。", u"ダイヤルアップ接続",
                              ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES) {
            net_.HangUp();
        }
    }
    // The monitor stops whether or not the user agreed to hang up.
    net_.StopMonitor();
    return S_OK;
}

HRESULT CVLNConnectObject::OnQuitApplication(DISPPARAMS*, VARIANT*) {
    const com::DispPtr hold(Dispatch());  // the frame may release the object meanwhile
    // Set before anything waits: from here on the login dialog, the error boxes and the
    // diagnostics are held back, so none of them can keep the program open.
    quitting_ = true;
    // The request in flight and the logout together wait at most the quit deadline; the
    // closing program is never kept alive by a slow service. A logout given up keeps the
    // session pair, which the next start tries first.
    const auto deadline = std::chrono::steady_clock::now() + quitDeadline_;
    if (!WaitWhileInFlight(deadline)) GoOffLine();
    // Both waits share one deadline, so the logout gets only the time the first wait has left
    // over. If that wait gave up, GoOffLine has cleared onLine_ and no logout is tried.
    if (onLine_ && StartOffLine(/*async=*/true) && !WaitWhileInFlight(deadline)) GoOffLine();
    // Written last, so that a session pair cleared by an answered logout is cleared in the file as
    // well.
    WriteKeys();
    return S_OK;
}

HRESULT CVLNConnectObject::TryReentry(DISPPARAMS*, VARIANT*) {
    OpenLoginDialog(u"Velora 会員ID・パスワードの入力",
                    u"お手持ちのVelora 会員IDとパスワードを入力してください。");
    return S_OK;
}

// --- Replies --------------------------------------------------------------------------------

void CVLNConnectObject::OnComplete(int status, std::u16string_view text) {
    const com::DispPtr hold(Dispatch());  // the frame may release the object meanwhile
    // Starts from the present condition, so a completion that matches no known request leaves the
    // object on or off line as it was.
    int outcome = onLine_ ? 1 : 0;
    // Taken as a copy, because handling the reply changes state_ and may run nested loops in which
    // it changes again.
    const RequestState state = state_;
    RequestState next = RequestState::kNone;
    switch (state) {
        case RequestState::kAttest:
        case RequestState::kRelogin:
        case RequestState::kStartup:
            next = HandleLoginReply(state, status, text, &outcome);
            break;
        case RequestState::kLogout:
            HandleLogoutReply(status, text);
            outcome = 0;
            state_ = RequestState::kNone;
            break;
        default:
            state_ = RequestState::kNone;
            break;
    }
    // With a follow-up under way, a new login or the diagnostics, the frame hears nothing yet; the
    // end of the follow-up reports the outcome.
    if (next == RequestState::kNone) {
        if (outcome == 1) {
            GoOnLine();
        } else {
            GoOffLine();
        }
    }
    // The timer fires once, so each reply that leaves the object on line has to set it again. This
    // keeps the chain of renewals going.
    if (onLine_) auth_.SetRenewalTimer(interval_);
}

RequestState CVLNConnectObject::HandleLoginReply(RequestState state, int status,
                                                 std::u16string_view text, int* outcome) {
    // These values stand if the service answers 200 with a text that cannot be read: status 9
    // leads to the error box below.
    loginStatus_ = 9;
    interval_ = 600;
    if (status == 200 && !text.empty()) {
        const std::vector<ReplyField>& form =
            state == RequestState::kStartup ? StartupReplyForm() : AttestReplyForm();
        std::vector<ReplyValue> values;
        const size_t read = ScanReply(text, form, &values);
        // One field read means a reply with a status alone, as for a refusal; all fields read
        // means a full reply. Any other count, say 2 from a text broken off, keeps status 9. The
        // indexes into values follow the order of the form.
        if (read == 1) {
            loginStatus_ = values[0].number;
        } else if (read == form.size()) {
            loginStatus_ = values[0].number;
            if (state == RequestState::kStartup) {
                authKey_ = values[1].text;
                authPassword_ = values[2].text;
                interval_ = values[4].number;
                idleLimit_ = values[8].number;
            } else if (state == RequestState::kAttest) {
                interval_ = values[2].number;
                idleLimit_ = values[6].number;
            } else {
                // A renewal takes over only the idle limit. interval_ keeps the 600 set above, so
                // the next renewal comes after 540 seconds.
                idleLimit_ = values[6].number;
            }
        }
    } else if (status != 200) {
        // An HTTP status or a negative request error takes the place of the service's own status;
        // a 404, for instance, ends in the default case and starts the diagnostics.
        loginStatus_ = status;
    }

    // The request has ended: a box or dialog below runs a nested loop, in which the frame may
    // ask for the next request or wait for this one to end.
    state_ = RequestState::kNone;
    switch (loginStatus_) {
        case 0:
            *outcome = 1;
            break;
        case 1:
            OpenLoginDialog(u"入力されたVelora会員ID、パスワードでは利用できません。",
                            u"Velora 会員IDまたはパスワードが正しくありません。"
                            u"もう一度入力してください。");
            *outcome = 0;
            break;
        case 2:
        case 3:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
            *outcome = 0;
            if (!quitting_) ShowMessage(StatusText(loginStatus_), u"認証", ui::MB_ICONERROR);
            break;
        case 4:
            *outcome = 0;
            // The service does not know the session (it was logged out or has expired): the
            // pair is dead. Log in afresh with the member ID and password, so the start goes
            // on line without asking again; a refused ID or password opens the dialog there.
            if (state == RequestState::kAttest || state == RequestState::kRelogin) {
                authKey_.clear();
                authPassword_.clear();
                // Returning kStartup keeps OnComplete from reporting off line while the new login
                // runs. A startup reply with status 4 does not come here, so the retry cannot
                // repeat itself.
                if (!quitting_ && StartLogin()) return RequestState::kStartup;
            }
            break;
        default:
            *outcome = 0;
            // At quit no diagnostics start, and the object goes off line at once.
            if (quitting_) break;
            StartDiagnostics();
            return RequestState::kDiagnostics;
    }
    return RequestState::kNone;
}

void CVLNConnectObject::HandleLogoutReply(int status, std::u16string_view text) {
    loginStatus_ = 9;
    interval_ = 600;
    // The service has answered the logout: whatever it says, the session is over and its
    // pair must not be offered again (neither later in this run nor from the key file).
    if (status == 200) {
        // Any other HTTP status keeps the pair, since the logout may never have reached the
        // service, and the next start can try the session again.
        authKey_.clear();
        authPassword_.clear();
    }
    if (status == 200 && !text.empty()) {
        std::vector<ReplyValue> values;
        if (ScanReply(text, LogoutReplyForm(), &values) == 1) loginStatus_ = values[0].number;
    } else if (status != 200) {
        loginStatus_ = status;
    }
}

void CVLNConnectObject::StartDiagnostics() {
    // The diagnostics count as a request in flight: new requests are refused and WaitWhileInFlight
    // waits for them too.
    state_ = RequestState::kDiagnostics;
    // The old test is destroyed before its successor is made, so two of them never exist together.
    diagnostics_.reset();
    diagnostics_ = std::make_unique<CDiagnostics>();
    diagnostics_->SetCallback(this);
    diagnostics_->Start(diagnosticsUrl_);
}

// Ends the chain begun by a failed login: explains the result in a box and only then reports off
// line. diagnostics_ is not destroyed here, because it is the caller; it goes with the next test
// or with the object.
void CVLNConnectObject::OnResult(int code) {
    const com::DispPtr hold(Dispatch());  // the frame may release the object meanwhile
    std::u16string text;
    int32_t number = code;
    // The site answered, so the line works and the fault lies on the way to the login service. The
    // box then ends in [05,-2009] instead of the diagnostics code.
    if (code == kDiagOk) {
        text = kServiceUnreachableAdvice;
        number = -2009;
    } else if (code == kDiagOtherStatus) {
        text = CDiagnostics::ResultTextOf(code);
        // Here the box shows the HTTP status the site gave. Codes not named in these branches show
        // their number without a text.
        number = diagnostics_ ? diagnostics_->GetStatus() : code;
    } else if (code == kDiagNotStarted) {
        text = CDiagnostics::ResultTextOf(code);
    }
    // Cleared before the box, whose nested loop may let the frame ask for the next request.
    state_ = RequestState::kNone;
    if (!quitting_) {
        ShowMessage(text + u" [05," + Number(number) + u"]\n", kInternetCaption,
                    ui::MB_ICONERROR);
    }
    auth_.KillRenewalTimer();
    GoOffLine();
}

// --- Renewal --------------------------------------------------------------------------------

void CVLNConnectObject::OnTimer() {
    const com::DispPtr hold(Dispatch());  // the frame may release the object meanwhile
    std::array<int32_t, 3> position;
    ReadPosition(&position);
    // The map position stands for the user's activity. With a limit of 3, the first two ticks at
    // an unchanged position renew the session and the third logs out; a move sets the count back
    // to 0.
    if (position == lastPosition_) {
        ++idleCount_;
    } else {
        lastPosition_ = position;
        idleCount_ = 0;
    }
    // The tick has been counted, but no second request may start. The timer is set again by the
    // reply to the one in flight, if that leaves the object on line.
    if (state_ != RequestState::kNone) return;
    bool sent = false;
    // A limit of 0 or less switches the idle logout off.
    if (idleLimit_ <= 0 || idleCount_ < idleLimit_) {
        state_ = RequestState::kRelogin;
        sent = auth_.Relogin(authKey_, authPassword_) != 0;
    } else {
        state_ = RequestState::kLogout;
        sent = auth_.Logout(authKey_, authPassword_) != 0;
        // The logout goes out before the box opens, so the session ends without waiting for the
        // user. Its reply may arrive while the box is open, and OnComplete then handles it.
        ShowMessage(u"一定時間操作されなかったのでオフラインに切替えました。", u"Norvik Veloranet",
                    ui::MB_OK);
    }
    if (!sent) {
        state_ = RequestState::kNone;
        GoOffLine();
    }
}

void CVLNConnectObject::OnDisconnected() {
    const com::DispPtr hold(Dispatch());  // the frame may release the object meanwhile
    // Stopped before the box, or a renewal could fire on the lost connection while the box is
    // open.
    auth_.KillRenewalTimer();
    if (!quitting_) ShowMessage(u"回線が切断されました。", kInternetCaption, ui::MB_ICONINFORMATION);
    GoOffLine();
}

// --- Login dialog ---------------------------------------------------------------------------

void CVLNConnectObject::OpenLoginDialog(std::u16string_view caption, std::u16string_view text) {
    if (quitting_) return;
    // Every lock taken here is owed back once: by OnClose when the dialog ends, by the branch
    // below when a new dialog replaces it, or at the end if Show fails.
    CallFrame(u"LockExecPlugin");
    if (dialog_) {
        // The open dialog goes without a callback: its lock is given back here.
        if (dialog_->IsOpen() && dialogLocked_) CallFrame(u"UnlockExecPlugin");
        dialog_.reset();
    }
    dialogLocked_ = true;
    dialog_ = std::make_unique<CInputKeyDlg>(key_, password_);
    dialog_->SetTexts(caption, text);
    dialog_->SetCallback(this);
    // A dialog that was not shown brings no OnClose, so the lock is returned here.
    if (!dialog_->Show()) {
        dialogLocked_ = false;
        CallFrame(u"UnlockExecPlugin");
    }
}

void CVLNConnectObject::OnClose(int result) {
    const com::DispPtr hold(Dispatch());  // the frame may release the object meanwhile
    dialogLocked_ = false;
    CallFrame(u"UnlockExecPlugin");
    // After Cancel the stored values and the session pair stay as they were, and no login starts.
    if (result != 1 || !dialog_) return;
    // The pair belongs to the login before. If it stayed, StartOnLine would attest the old session
    // instead of using the new ID and password.
    authKey_.clear();
    authPassword_.clear();
    key_ = dialog_->GetMemberID();
    password_ = dialog_->GetPassword();
    std::string path;
    if (!keycodec::KeyFilePath(&path)) return;
    // The new values must be stored before the login starts; if the write fails, no login is
    // tried.
    if (!keycodec::WriteKeyFile(path, {key_, password_, authKey_, authPassword_}, random_)) return;
    StartOnLine();
}

// --- Properties -----------------------------------------------------------------------------

HRESULT CVLNConnectObject::GetKey(DISPPARAMS*, VARIANT* r) { return core::SetResultStr(r, key_); }

HRESULT CVLNConnectObject::PutKey(DISPPARAMS* p, VARIANT*) {
    std::u16string value;
    HRESULT hr = PutText(p, &value);
    if (FAILED(hr)) return hr;
    // A session pair belongs to its member ID, so another ID drops it. Putting the same ID again
    // keeps the session, and so does a change of the password.
    if (value != key_) {
        authKey_.clear();
        authPassword_.clear();
    }
    key_ = std::move(value);
    return S_OK;
}

HRESULT CVLNConnectObject::GetPassword(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, password_);
}
HRESULT CVLNConnectObject::PutPassword(DISPPARAMS* p, VARIANT*) { return PutText(p, &password_); }
HRESULT CVLNConnectObject::GetAuthKey(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, authKey_);
}
HRESULT CVLNConnectObject::PutAuthKey(DISPPARAMS* p, VARIANT*) { return PutText(p, &authKey_); }
HRESULT CVLNConnectObject::GetAuthPassword(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, authPassword_);
}
HRESULT CVLNConnectObject::PutAuthPassword(DISPPARAMS* p, VARIANT*) {
    return PutText(p, &authPassword_);
}
HRESULT CVLNConnectObject::GetOnLine(DISPPARAMS*, VARIANT* r) {
    return core::SetResult(r, com::Variant(onLine_));
}
HRESULT CVLNConnectObject::GetBroadBand(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI2(r, broadBand_ ? -1 : 0);
}
HRESULT CVLNConnectObject::PutBroadBand(DISPPARAMS* p, VARIANT*) {
    broadBand_ = com::ToBool(*DispArgs(p).PutValue());
    // Stored in the profile at once. Without a frame nothing is written, and the next ConnectFrame
    // reads the flag anew from the profile.
    WriteConnectSection();
    return S_OK;
}
// Holds the status from the service's last reply, the HTTP status or request error if that was not
// 200, or 9 if the reply could not be read.
HRESULT CVLNConnectObject::GetLoginStatus(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, loginStatus_);
}
HRESULT CVLNConnectObject::GetTypeCode(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, typeCode_);
}
HRESULT CVLNConnectObject::GetProductCode(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, productCode_);
}

}  // namespace vlnconnect
