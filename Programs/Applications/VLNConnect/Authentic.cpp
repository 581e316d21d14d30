/*
 * Sends the requests to the login service and runs the timer that tells the owner when to renew
 * the session. The four request methods build a query from their configured address and pass it to
 * Send. The answer arrives in OnReadyStateChange, which closes the request and hands status and
 * text to the callback. All requests share one http_ object and all renewals one timer, so the
 * owner runs one request at a time and sets the timer again after each tick.
 */
#include "Programs/Applications/VLNConnect/Authentic.h"

#include <algorithm>

#include "Programs/Applications/VLNConnect/LoginForms.h"
#include "platform/registry/registry.h"

namespace vlnconnect {

namespace {

constexpr char16_t kServiceRoot[] = u"https://navi.norvik.invalid";
constexpr size_t kMaxUrlValue = 1023;  // a 1024-character value buffer

bool IsHttpsUrl(std::u16string_view url) {
    constexpr std::u16string_view kScheme = u"https://";
    if (url.size() <= kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char16_t c = url[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

}  // namespace

int32_t RenewalPeriodSeconds(int32_t intervalSeconds) {
    // Computed in 64 bits, since subtracting from the smallest int32_t would overflow. An interval
    // of 600 gives 540 and 121 gives 61, while 120 gives 60, which is not above the limit, and so
    // falls back to 600.
    const int64_t period = static_cast<int64_t>(intervalSeconds) - 60;
    return period > 60 ? static_cast<int32_t>(period) : 600;
}

std::u16string StatusText(int status) {
    switch (status) {
        case 0:
            return u"正常に終了しました。";
        case 2:
            return u"一定回数間違いがあったためロックしました。\nしばらくしてからもう一度お試しください。";
        case 3:
            return u"このIDは現在利用停止中です。";
        case 5:
            return u"このIDは現在利用中です。\nしばらくしてからもう一度お試しください。";
        default: {
            const std::string n = std::to_string(status);
            // The digits and the minus sign are ASCII, so each char widens to the same UTF-16
            // character.
            return u"サーバーとの通信に失敗しました。 [" + std::u16string(n.begin(), n.end()) +
                   u"]";
        }
    }
}

LoginUrls DefaultLoginUrls() {
    const std::u16string root(kServiceRoot);
    return {root + u"/vlnx/vlnx_startup.cgi", root + u"/vlnx/vlnx_attest.cgi",
            root + u"/vlnx/vlnx_relogin.cgi", root + u"/vlnx/vlnx_logout.cgi"};
}

LoginUrls ReadLoginUrls() {
    LoginUrls urls = DefaultLoginUrls();
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kProductKey, reg::Access::kRead, &key) !=
        reg::Status::kOk) {
        return urls;
    }
    const std::pair<const char16_t*, std::u16string*> values[] = {
        {u"URLAuth1", &urls.startup},
        {u"URLAuth2", &urls.attest},
        {u"URLAuth3", &urls.relogin},
        {u"URLAuth4", &urls.logout}};
    // Each override stands alone: one that is missing, too long or not https leaves its own
    // default in place, and the others still apply.
    for (const auto& [name, target] : values) {
        std::u16string value;
        if (key.QueryString(name, &value) != reg::Status::kOk) continue;
        if (value.size() > kMaxUrlValue || !IsHttpsUrl(value)) continue;
        *target = std::move(value);
    }
    return urls;
}

CAuthentic::CAuthentic()
    : window_([this](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
          return OnMessage(msg, wparam, lparam);
      }) {}

CAuthentic::~CAuthentic() {
    KillRenewalTimer();
    // The sink goes before Close, so that closing a request in flight cannot call back into an
    // object being destroyed.
    http_.SetSink(nullptr);
    http_.Close();
}

int CAuthentic::Startup(std::u16string_view memberId, std::u16string_view password) {
    std::u16string query;
    if (!BuildStartupQuery(urls_.startup, memberId, password, &query)) return 0;
    return Send(query);
}

int CAuthentic::Attest(std::u16string_view key, std::u16string_view password) {
    std::u16string query;
    if (!BuildSessionQuery(urls_.attest, key, password, &query)) return 0;
    return Send(query);
}

int CAuthentic::Relogin(std::u16string_view key, std::u16string_view password) {
    std::u16string query;
    if (!BuildSessionQuery(urls_.relogin, key, password, &query)) return 0;
    return Send(query);
}

int CAuthentic::Logout(std::u16string_view key, std::u16string_view password) {
    std::u16string query;
    if (!BuildSessionQuery(urls_.logout, key, password, &query)) return 0;
    return Send(query);
}

int CAuthentic::Send(const std::u16string& query) {
    // Only the service's own HTTPS programs are asked: the credentials never go out in the
    // clear.
    if (!IsHttpsUrl(query)) return 0;
    http_.SetAsync(TRUE);
    http_.SetPriority(-2);
    // Set before Open, so that the state changes of this request already reach OnReadyStateChange.
    http_.SetSink(this);
    http_.SetAgent(u"Veloranet 10.0");
    http_.SetRequestHeader(u"Accept", u"*/*");
    http_.SetRequestHeader(u"Accept-Language", u"ja");
    http_.SetRequestHeader(u"Cache-Control", u"no-cache");
    http_.SetRequestHeader(u"Pragma", u"no-cache");
    if (!http_.Open(query.c_str())) return 0;
    if (!http_.Send()) return 0;
    return 1;
}

void CAuthentic::Cancel() { http_.Close(); }

int CAuthentic::OnReadyStateChange() {
    if (http_.GetReadyState() != core::kReadyCompleted) return 0;
    const int status = static_cast<int>(http_.GetStatus());
    const com::Bstr text = http_.GetResponseText();
    // The text is copied and the request closed before the callback runs, because the callback may
    // send the next request through the same http_; a Close after it would end that new request.
    const std::u16string reply(text.View());
    http_.Close();
    if (callback_) callback_->OnComplete(status, reply);
    return 0;
}

void CAuthentic::SetRenewalTimer(int32_t intervalSeconds) {
    KillRenewalTimer();
    const int32_t period = RenewalPeriodSeconds(intervalSeconds);
    // The product is formed in 64 bits, as periods above 2147483 seconds exceed int32_t in
    // milliseconds, and is then cut to the longest timer the loop takes. timerPeriod_ keeps the
    // period before the cut.
    const int64_t ms = std::min<int64_t>(static_cast<int64_t>(period) * 1000, loop::kMaxTimerMs);
    if (loop::SetTimer(window_.id(), kRenewalTimerId, static_cast<uint32_t>(ms))) {
        timerRunning_ = true;
        timerPeriod_ = period;
    }
}

void CAuthentic::KillRenewalTimer() {
    if (!timerRunning_) return;
    loop::KillTimer(window_.id(), kRenewalTimerId);
    timerRunning_ = false;
    timerPeriod_ = 0;
}

intptr_t CAuthentic::OnMessage(uint32_t msg, uintptr_t wparam, intptr_t) {
    if (msg == loop::kTimerMessage && wparam == kRenewalTimerId) {
        // One-shot: stopped before the owner hears of it. A tick delivered after the timer
        // was stopped is not a renewal.
        if (!timerRunning_) return 0;
        // Stopping first leaves the callback free to set a new timer, which a later stop would
        // remove again.
        KillRenewalTimer();
        if (callback_) callback_->OnTimer();
    }
    return 0;
}

}  // namespace vlnconnect
