// The client of the login service: startup, attest, relogin and logout requests (HTTPS GET,
// parameters in the query) and the session renewal timer.
#pragma once

#include <cstdint>
#include <string>

#include "Programs/Applications/VLNConnect/Callbacks.h"
#include "core/Http.h"
#include "platform/loop/loop.h"

namespace vlnconnect {

// The module's registry key (HKEY_CURRENT_USER for the login and diagnostics addresses,
// HKEY_LOCAL_MACHINE for the account page).
inline constexpr char16_t kProductKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLnet";

inline constexpr uintptr_t kRenewalTimerId = 100;

// The renewal period for a renewal interval from the service: interval - 60 seconds when
// that is more than 60 seconds, else 600 seconds.
int32_t RenewalPeriodSeconds(int32_t intervalSeconds);

// The texts of the reply statuses.
std::u16string StatusText(int status);

// The service's four programs.
struct LoginUrls {
    std::u16string startup;
    std::u16string attest;
    std::u16string relogin;
    std::u16string logout;
};

// The default programs, on the service's host.
LoginUrls DefaultLoginUrls();
// The defaults with the HKEY_CURRENT_USER overrides "URLAuth1" to "URLAuth4" of kProductKey
// applied; an override that is not an
// https:// address is not taken.
LoginUrls ReadLoginUrls();

class CAuthentic : private core::IHttpReadyStateSink {
public:
    CAuthentic();
    ~CAuthentic();
    CAuthentic(const CAuthentic&) = delete;
    CAuthentic& operator=(const CAuthentic&) = delete;

    void SetCallback(IAuthenticCallback* callback) { callback_ = callback; }
    void SetUrls(const LoginUrls& urls) { urls_ = urls; }
    const LoginUrls& Urls() const { return urls_; }

    // Each answers 1 when the request was sent, 0 otherwise (no completion follows then).
    int Startup(std::u16string_view memberId, std::u16string_view password);
    int Attest(std::u16string_view key, std::u16string_view password);
    int Relogin(std::u16string_view key, std::u16string_view password);
    int Logout(std::u16string_view key, std::u16string_view password);

    // Ends the request in flight without its completion (the callback hears nothing).
    void Cancel();

    // Starts the one-shot renewal timer for this renewal interval (a running one is stopped).
    void SetRenewalTimer(int32_t intervalSeconds);
    void KillRenewalTimer();
    bool RenewalTimerRunning() const { return timerRunning_; }
    // The period of the running renewal timer, in seconds (0 when none runs).
    int32_t RenewalTimerPeriod() const { return timerRunning_ ? timerPeriod_ : 0; }
    // The hidden window that receives the timer (for tests that deliver it).
    loop::WindowId TimerWindow() const { return window_.id(); }

private:
    int Send(const std::u16string& query);
    int OnReadyStateChange() override;
    intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

    LoginUrls urls_;
    core::CHttp http_;
    loop::MessageWindow window_;
    IAuthenticCallback* callback_ = nullptr;
    bool timerRunning_ = false;
    int32_t timerPeriod_ = 0;
};

}  // namespace vlnconnect
