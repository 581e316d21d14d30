// The real-time object: its addresses from defaults, the frame and the registry, and the name
// map with its forwarding to the page's handlers.
#include <gtest/gtest.h>

#include <string>

#include "Programs/Applications/VLNRealTime/RealTimeObject.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/object.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"

namespace {

using vln::testing::CallName;
using vlnrealtime::CVLNRealTimeObject;

// The id starts as -1, so a lookup that writes nothing cannot be taken for a real DISPID. The cast
// is needed because the COM signature takes non-const names.
DISPID IdOf(IDispatch* d, const char16_t* name, HRESULT* hr = nullptr) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = -1;
    const HRESULT r = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (hr) *hr = r;
    return id;
}

// DISPPARAMS wants the arguments last to first: for (a, b), rgvarg[0] is b. The VARIANTs in rev
// are plain copies; args keeps owning their contents until the call has returned, so they are not
// cleared here.
HRESULT InvokeId(IDispatch* d, DISPID id, std::vector<com::Variant> args, VARIANT* result) {
    std::vector<VARIANT> rev(args.rbegin(), args.rend());
    DISPPARAMS p{rev.empty() ? nullptr : rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
    return d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, result, nullptr, nullptr);
}

std::u16string Get(IDispatch* d, const char16_t* name) {
    com::Variant r;
    EXPECT_EQ(CallName(d, name, {}, &r, DISPATCH_PROPERTYGET), S_OK);
    return com::ToStr(r);
}

// Gives each test its own scratch user environment and recording frame, so that settings written
// by one test do not reach the next.
class RealTime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        frame_.AcceptSinks();
        // The base address from which the object builds its contents page when the registry names
        // none.
        frame_.frame->SetProperty(u"ContentsURL", com::Variant(u"http://contents.example.invalid/"));
    }
    // Each caller disconnects the object itself before its test or block ends.
    com::Ptr<CVLNRealTimeObject> Connected() {
        com::Ptr<CVLNRealTimeObject> obj = com::Make<CVLNRealTimeObject>();
        EXPECT_EQ(CallName(obj->Dispatch(), u"ConnectFrame", {com::Variant(frame_.Dispatch())}), S_OK);
        return obj;
    }
    reg::Key Settings() {
        reg::Key key;
        EXPECT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, vlnrealtime::kRealTimeKey, &key), reg::Status::kOk);
        return key;
    }
    // Declared before the frame, so it is destroyed after it and the scratch environment outlasts
    // the frame.
    vln::testing::ScratchUserEnv env_{"realtime"};
    vln::testing::RecordingFrame frame_;
};

// Uses a new object for each state of the registry, since the settings are expected to take effect
// on an object connected after they were written.
TEST_F(RealTime, AddressesFollowTheDefaultsTheFrameAndTheRegistry) {
    {
        auto obj = Connected();
        IDispatch* d = obj->Dispatch();
        EXPECT_EQ(Get(d, u"IndexURL"), vlnrealtime::kDefaultIndexURL);
        EXPECT_EQ(Get(d, u"WeatherURL"), vlnrealtime::kDefaultWeatherURL);
        // The frame's base address with the fixed path realtime/contents10.html appended.
        EXPECT_EQ(Get(d, u"ContentsURL"), u"http://contents.example.invalid/realtime/contents10.html");
        com::Variant url;
        ASSERT_EQ(CallName(d, u"GetURL", {}, &url), S_OK);
        EXPECT_EQ(com::ToStr(url), u"res://app/VLNRealTime/RealTime.html");
        EXPECT_FALSE(frame_.Calls("Frame.Advise").empty());
        CallName(d, u"DisconnectFrame");
        EXPECT_FALSE(frame_.Calls("Frame.UnAdvise").empty());
    }
    reg::Key key = Settings();
    ASSERT_EQ(key.SetString(u"IndexURL", u"http://127.0.0.1:9/realtime/index10.html"), reg::Status::kOk);
    ASSERT_EQ(key.SetString(u"ContentsURL", u"http://c.invalid/own.html"), reg::Status::kOk);
    // A value of 260 bytes or more is ignored whole, never cut.
    ASSERT_EQ(key.SetString(u"WeatherURL", u"http://w.invalid/" + std::u16string(243, u'a')), reg::Status::kOk);
    {
        auto obj = Connected();
        IDispatch* d = obj->Dispatch();
        EXPECT_EQ(Get(d, u"IndexURL"), u"http://127.0.0.1:9/realtime/index10.html");
        // The registry's address is taken as it stands: it replaces the frame's base and gets no
        // path appended.
        EXPECT_EQ(Get(d, u"ContentsURL"), u"http://c.invalid/own.html");
        EXPECT_EQ(Get(d, u"WeatherURL"), vlnrealtime::kDefaultWeatherURL);
        CallName(d, u"DisconnectFrame");
    }
    // The prefix has 17 characters, so 242 more make 259, the longest value accepted; the 243 used
    // above made 260.
    ASSERT_EQ(key.SetString(u"WeatherURL", u"http://w.invalid/" + std::u16string(242, u'a')), reg::Status::kOk);
    auto obj = Connected();
    EXPECT_EQ(Get(obj->Dispatch(), u"WeatherURL"), u"http://w.invalid/" + std::u16string(242, u'a'));
    CallName(obj->Dispatch(), u"DisconnectFrame");
}

// Follows one name through its life: an id on first lookup, calls without a handler, then a
// handler added and replaced under the same id.
TEST_F(RealTime, UnknownNamesGetIdsFrom2000AndForwardToTheirHandlers) {
    auto obj = Connected();
    IDispatch* d = obj->Dispatch();
    EXPECT_EQ(IdOf(d, u"indexurl"), 5);  // the interface's names without case
    EXPECT_EQ(IdOf(d, u"OnChangedOnLine"), 2000);
    EXPECT_EQ(IdOf(d, u"OnQuitApplication"), 2001);
    // Asking again returns the id given before and uses up no new one, so 2002 is still free for
    // the checks below.
    EXPECT_EQ(IdOf(d, u"OnChangedOnLine"), 2000);
    MemberKind kind{};
    // A name that was merely looked up already counts as a method, before any handler exists for
    // it.
    ASSERT_EQ(obj->GetMemberKind(2000, &kind), S_OK);
    EXPECT_EQ(kind, MemberKind::Method);
    EXPECT_EQ(obj->GetMemberKind(2002, &kind), DISP_E_MEMBERNOTFOUND);

    com::Variant r;
    // No handler: accepted and ignored; a DISPID never handed out is unknown.
    EXPECT_EQ(InvokeId(d, 2001, {}, &r), S_OK);
    EXPECT_EQ(InvokeId(d, 2002, {}, &r), DISP_E_UNKNOWNNAME);

    // A handler gets the same arguments and answers for the call; the second of one name wins.
    auto first = vln::testing::MakeFunction("first", frame_.log);
    // Returns 7 so that the result shows which of the two handlers answered.
    auto second = vln::testing::MakeFunction("second", frame_.log, vln::testing::Returning(com::Variant(7)));
    ASSERT_EQ(CallName(d, u"AddHandler", {com::Variant(u"OnChangedOnLine"), com::Variant(first->Dispatch())}), S_OK);
    ASSERT_EQ(CallName(d, u"AddHandler", {com::Variant(u"OnChangedOnLine"), com::Variant(second->Dispatch())}), S_OK);
    // The id was handed out before either handler was added; it stands for the name, and the
    // handler is looked up at the time of the call.
    EXPECT_EQ(InvokeId(d, 2000, {com::Variant(1)}, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), 7);
    EXPECT_TRUE(frame_.Calls("first").empty());
    EXPECT_TRUE(frame_.Called("second(1)"));

    // The frame's events reach the page by name.
    frame_.Fire(u"OnChangedOnLine", {com::Variant(true)});
    // One call came from InvokeId above and one from the event just fired.
    EXPECT_EQ(frame_.Calls("second").size(), 2u);
    CallName(d, u"DisconnectFrame");
}

// The handler removes the object's stored reference to it and then the test's own, all within its
// call. Only a reference held by the running Invoke keeps its closure alive until it returns.
TEST_F(RealTime, AHandlerMayReplaceItselfWhileItRuns) {
    auto obj = Connected();
    IDispatch* d = obj->Dispatch();
    auto later = vln::testing::MakeFunction("later", frame_.log);
    // Declared apart from its assignment because the closure captures the variable by reference
    // and clears it.
    com::Ptr<vln::testing::CScriptObject> once;
    once = vln::testing::MakeFunction("once", frame_.log, [&](const std::vector<com::Variant>&, VARIANT*) {
        // Drops the last outside reference to itself.
        CallName(d, u"AddHandler", {com::Variant(u"OnTick"), com::Variant(later->Dispatch())});
        once = nullptr;
        return S_OK;
    });
    ASSERT_EQ(CallName(d, u"AddHandler", {com::Variant(u"OnTick"), com::Variant(once->Dispatch())}), S_OK);
    com::Variant r;
    const DISPID id = IdOf(d, u"OnTick");
    EXPECT_EQ(InvokeId(d, id, {}, &r), S_OK);
    // The same id now reaches the replacement, so each function ends with exactly one call.
    EXPECT_EQ(InvokeId(d, id, {}, &r), S_OK);
    EXPECT_EQ(frame_.Calls("once").size(), 1u);
    EXPECT_EQ(frame_.Calls("later").size(), 1u);
    CallName(d, u"DisconnectFrame");
}

}  // namespace
