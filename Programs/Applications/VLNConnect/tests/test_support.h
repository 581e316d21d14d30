// Test support of the connection module: calls by name, a frame object that records what the
// module asks of it, a test certificate authority made with the openssl command, and a fake
// connection-state backend.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Programs/Applications/VLNConnect/NetConnect.h"
#include "core/Profile.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace connecttest {

// Calls a name of obj with arguments in source order.
HRESULT Call(IDispatch* obj, const char16_t* name, const std::vector<com::Variant>& args = {},
             VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD);
// Calls by dispatch identifier.
HRESULT CallId(IDispatch* obj, DISPID id, const std::vector<com::Variant>& args = {},
               VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD);
HRESULT Put(IDispatch* obj, const char16_t* name, const com::Variant& value);
com::Variant Get(IDispatch* obj, const char16_t* name);

inline com::Variant Str(std::u16string_view s) { return com::Variant(s); }

// The frame as the connection module sees it: the recording frame (core/testing) with its
// Profile (a real settings store) and Global (Longitude, Latitude, RealScale), MainWindow
// answering GetHWND and MessageBox through the UI service, SetOnLine and SetOffLine (firing
// OnChangedOnLine and OnChangedOffLine to the sinks), Advise, UnAdvise, LockExecPlugin and
// UnlockExecPlugin. log receives "SetOnLine", "SetOffLine", "Lock", "Unlock" and
// "box:<caption>" in order.
class TestFrame {
public:
    TestFrame();
    ~TestFrame();
    IDispatch* Dispatch() const { return recording_.Dispatch(); }
    core::CProfile* Profile() const { return recording_.profile.Get(); }
    // The position Global answers.
    void SetPosition(int32_t lon, int32_t lat, int32_t scale);
    size_t SinkCount() const { return sinks_.size(); }
    // Forgets the sinks (breaks the frame-sink reference cycle at the end of a test).
    void DropSinks() { sinks_.clear(); }
    int Count(const std::string& entry) const;

    std::vector<std::string> log;
    std::function<void()> onSetOffLine;

private:
    void Fire(const char16_t* name);

    vln::testing::RecordingFrame recording_;
    std::map<uint32_t, com::DispPtr> sinks_;
    uint32_t nextCookie_ = 1;
};

// A certificate authority and a server certificate for 127.0.0.1, made with openssl in the
// folder dir (created; the caller's scratch folder removes it).
struct TestCa {
    bool ok = false;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};
TestCa MakeTestCa(const std::string& dir);

// Connection state as a test wants it.
class FakeNetwork : public vlnconnect::INetworkBackend {
public:
    struct State {
        bool connected = true;
        bool offline = false;
        bool entries = false;
        bool dialUpActive = false;
        bool autodial = false;
        bool dialWorks = false;
        bool hangUpWorks = false;
        int dials = 0;
        int hangUps = 0;
    };
    explicit FakeNetwork(std::shared_ptr<State> state) : s_(std::move(state)) {}
    bool IsConnected() override { return s_->connected; }
    bool IsWorkingOffline() override { return s_->offline; }
    bool HasDialUpEntries() override { return s_->entries; }
    bool IsDialUpActive() override { return s_->dialUpActive; }
    bool IsAutodialEnabled() override { return s_->autodial; }
    bool Dial() override {
        ++s_->dials;
        return s_->dialWorks;
    }
    bool HangUp() override {
        ++s_->hangUps;
        return s_->hangUpWorks;
    }

private:
    std::shared_ptr<State> s_;
};

}  // namespace connecttest
