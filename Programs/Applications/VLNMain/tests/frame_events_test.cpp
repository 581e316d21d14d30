// Sinks and events: registration, order, arguments, re-entrant changes of the list, the add-spot
// question, busy processes and the on-line switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/FrameObject.h"
#include "Programs/Applications/VLNMain/tests/frame_fakes.h"
#include "core/Item.h"

namespace {

using com::Variant;
using namespace frametest;

// Passes the cookie as an unsigned value and hands back the frame's result, since the tests check
// refusals as well as success.
HRESULT UnAdvise(IDispatch* frame, uint32_t cookie) {
    return Call(frame, u"UnAdvise", {Variant(cookie)});
}

// Checks type and value of a received argument against the expected one.
void ExpectSameValue(const VARIANT& want, const VARIANT& got, size_t index) {
    SCOPED_TRACE(index);
    // Fatal on purpose: with the wrong type, the switch below would read a member of the union
    // that was not set.
    ASSERT_EQ(got.vt, want.vt);
    switch (want.vt) {
        case VT_EMPTY:
            break;
        case VT_I2:
            EXPECT_EQ(got.iVal, want.iVal);
            break;
        case VT_I4:
            EXPECT_EQ(got.lVal, want.lVal);
            break;
        case VT_R8:
            EXPECT_EQ(got.dblVal, want.dblVal);
            break;
        case VT_BOOL:
            EXPECT_EQ(got.boolVal, want.boolVal);
            break;
        case VT_BSTR:
            // Compares the characters, not the pointers, so an equal text in another string
            // passes.
            EXPECT_EQ(static_cast<const Variant&>(got).StrView(),
                      static_cast<const Variant&>(want).StrView());
            break;
        case VT_DISPATCH:
            // Objects are compared by identity: the sink must get the very object that was passed
            // in.
            EXPECT_EQ(got.pdispVal, want.pdispVal);
            break;
        default:
            // A type without a case here counts as a failure, so a new kind of argument cannot
            // pass unchecked.
            ADD_FAILURE() << "unexpected type " << want.vt;
    }
}

// ---------------------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------------------
TEST(FrameSinks, CookiesCountFromOneAndAreNeverReused) {
    // Removing cookie 2 does not free its number. The same sink gets 3 when it registers again,
    // and a late UnAdvise with 2 fails without touching the new registration.
    FrameRig rig;
    auto a = MakeRecorder(), b = MakeRecorder();
    EXPECT_EQ(AdviseSink(rig.disp, a.Get()), 1u);
    EXPECT_EQ(AdviseSink(rig.disp, b.Get()), 2u);
    EXPECT_EQ(UnAdvise(rig.disp, 2), S_OK);
    EXPECT_EQ(AdviseSink(rig.disp, b.Get()), 3u);
    EXPECT_EQ(UnAdvise(rig.disp, 2), E_FAIL);
    EXPECT_EQ(UnAdvise(rig.disp, 99), E_FAIL);
    EXPECT_EQ(UnAdvise(rig.disp, 0), E_FAIL);
}

// The same object may be registered twice and gets two cookies. Each one holds a reference of its
// own, and each UnAdvise gives one back.
TEST(FrameSinks, TheFrameHoldsOneReferencePerRegistration) {
    FrameRig rig;
    auto a = MakeRecorder();
    const ULONG before = Refs(a->Dispatch());
    uint32_t c1 = AdviseSink(rig.disp, a.Get());
    uint32_t c2 = AdviseSink(rig.disp, a.Get());
    EXPECT_EQ(Refs(a->Dispatch()), before + 2);
    EXPECT_EQ(UnAdvise(rig.disp, c1), S_OK);
    EXPECT_EQ(UnAdvise(rig.disp, c2), S_OK);
    EXPECT_EQ(Refs(a->Dispatch()), before);
}

// The cookie goes only into a non-null VT_UI4 reference. Plain values, texts, null references and
// references to other types are refused.
TEST(FrameSinks, AdviseWritesOnlyThroughAnUnsignedReference) {
    FrameRig rig;
    auto sink = MakeRecorder();
    // This value and the next are markers: if the frame wrote through a refused reference, 77 or
    // 7.0 would change.
    int32_t signedTarget = 77;
    double otherTarget = 7.0;
    const std::vector<std::vector<Variant>> refused = {
        {Variant(sink.Get()), Variant(static_cast<uint32_t>(0))},
        {Variant(sink.Get()), Variant::ByRef(VT_I4, &signedTarget)},
        {Variant(sink.Get()), Variant::ByRef(VT_R8, &otherTarget)},
        {Variant(sink.Get()), Variant::ByRef(VT_UI4, nullptr)},
        {Variant(sink.Get()), Str(u"cookie")},
    };
    for (const auto& args : refused) {
        EXPECT_EQ(Call(rig.disp, u"Advise", args), E_INVALIDARG);
    }
    EXPECT_EQ(signedTarget, 77);
    EXPECT_EQ(otherTarget, 7.0);

    uint32_t cookie = 5;
    // The other way round: the target is good, but the first argument is a number, a null object
    // or empty. The cookie keeps its 5.
    for (Variant notASink : {I4(3), Variant(static_cast<IDispatch*>(nullptr)), Variant()}) {
        EXPECT_EQ(Call(rig.disp, u"Advise", {notASink, Variant::ByRef(VT_UI4, &cookie)}),
                  E_INVALIDARG);
    }
    EXPECT_EQ(cookie, 5u);
    // Nothing refused used up a cookie.
    EXPECT_EQ(AdviseSink(rig.disp, sink.Get()), 1u);
}

// The order follows registration (b, deaf, a, b), so b is called first and last. The sink without
// the event's name is passed over without ending the firing.
TEST(FrameSinks, EventsReachSinksInRegistrationOrderAndSkipUnknownNames) {
    FrameRig rig;
    std::vector<std::string> log;
    auto a = NewSink(&log, "a", {u"OnChangedLayout"});
    auto deaf = NewSink(&log, "deaf", {u"OnChangedOnLine"});
    auto b = NewSink(&log, "b", {u"OnChangedLayout"});
    AdviseSink(rig.disp, b.Get());
    AdviseSink(rig.disp, deaf.Get());
    AdviseSink(rig.disp, a.Get());
    AdviseSink(rig.disp, b.Get());
    ASSERT_EQ(Call(rig.disp, u"SetLayout", {}), S_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"b:OnChangedLayout", "a:OnChangedLayout",
                                             "b:OnChangedLayout"}));
}

// A sink that answers E_FAIL neither stops the sinks after it nor changes the result of the call
// that fired the event.
TEST(FrameSinks, SinkFailuresAreIgnored) {
    FrameRig rig;
    std::vector<std::string> log;
    auto failing = MakeRecorder();
    failing->SetMethod(u"OnChangedLayout", [](const std::vector<Variant>&, VARIANT*) { return E_FAIL; });
    auto after = NewSink(&log, "after", {u"OnChangedLayout"});
    AdviseSink(rig.disp, failing.Get());
    AdviseSink(rig.disp, after.Get());
    EXPECT_EQ(Call(rig.disp, u"SetLayout", {}), S_OK);
    EXPECT_EQ(log, std::vector<std::string>{"after:OnChangedLayout"});
}

// ---------------------------------------------------------------------------------------------
// Event arguments
// ---------------------------------------------------------------------------------------------
TEST(FrameEvents, EachCallFiresItsEventWithExactArguments) {
    auto layer = MakeRecorder();
    IDispatch* lp = layer.Get();
    // One call on the frame, with the event it must fire and the arguments each sink must then
    // receive.
    struct Case {
        const char16_t* call;
        std::vector<Variant> args;
        const char16_t* event;
        std::vector<Variant> expected;
    };
    // Some calls convert and others pass through. SetRealScale turns 3 into the text "3" and the
    // text "3125" into the number 3125, and MoveMap makes -20 out of -20.0. AddSpot,
    // ChangeMenuSize and ChangeMagnify keep the type they were given.
    const Case cases[] = {
        {u"SetRealScale",
         {Str(u"MapWindow"), I4(25000)},
         u"OnChangedRealScale",
         {Str(u"MapWindow"), I4(25000)}},
        {u"SetRealScale", {I4(3), Str(u"3125")}, u"OnChangedRealScale", {Str(u"3"), I4(3125)}},
        {u"SetLandName", {Str(u"千代田区")}, u"OnChangedLandName", {Str(u"千代田区")}},
        {u"SetLandName", {I4(12)}, u"OnChangedLandName", {Str(u"12")}},
        {u"MoveMap", {Str(u""), I4(10), Variant(-20.0)}, u"OnMoveMap", {Str(u""), I4(10), I4(-20)}},
        {u"SetLayout", {}, u"OnChangedLayout", {}},
        {u"SetObject",
         {Str(u"Search.Result"), Variant(lp)},
         u"OnSetObject",
         {Str(u"Search.Result"), Variant(lp)}},
        {u"SetObject",
         {Str(u"Search.Result"), Variant()},
         u"OnSetObject",
         {Str(u"Search.Result"), Variant()}},
        {u"ActivateObject", {I4(7)}, u"OnActivateObject", {I4(7)}},
        {u"SetRouteDrawer",
         {Str(u"Route"), Variant(lp)},
         u"OnSetRouteDrawer",
         {Str(u"Route"), Variant(lp)}},
        {u"ActivateRouteDrawer", {Str(u"Route")}, u"OnActivateRouteDrawer", {Str(u"Route")}},
        {u"AddSpot",
         {Str(u"Route"), Variant(1.5), Variant(static_cast<int16_t>(3))},
         u"OnAddSpot",
         {Str(u"Route"), Variant(1.5), Variant(static_cast<int16_t>(3))}},
        {u"ChangeMenuSize",
         {Variant(static_cast<int16_t>(2))},
         u"OnChangeMenuSize",
         {Variant(static_cast<int16_t>(2))}},
        {u"ChangeMagnify", {Variant(true)}, u"OnChangedMagnify", {Variant(true)}},
        {u"OnCompleteGetLogoInfo",
         {I4(0), Variant(lp)},
         u"OnCompleteGetLogoInfo",
         {I4(0), Variant(lp)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call, c.call + std::char_traits<char16_t>::length(c.call)));
        // A new rig for each case, so that sinks from earlier cases are not registered with the
        // frame under test.
        FrameRig rig;
        auto first = MakeRecorder(), second = MakeRecorder();
        for (auto* s : {first.Get(), second.Get()}) {
            s->SetMethod(c.event);  // each sink keeps its own copy of what it was given
            AdviseSink(rig.disp, s);
        }
        ASSERT_EQ(Call(rig.disp, c.call, c.args), S_OK);
        for (auto* s : {first.Get(), second.Get()}) {
            // Checked fatally, because the lines below index into the calls. Two entries would
            // mean that the event was fired twice.
            ASSERT_EQ(s->Calls().size(), 1u);
            EXPECT_EQ(s->Calls()[0].name, c.event);
            ASSERT_EQ(s->Calls()[0].args.size(), c.expected.size());
            for (size_t i = 0; i < c.expected.size(); ++i) {
                ExpectSameValue(c.expected[i], s->Calls()[0].args[i], i);
            }
        }
    }
}

// AddSpot hands its third argument on as a reference, so what a sink writes there reaches the
// caller's variable: target goes from 0 to 9.
TEST(FrameEvents, AsIsArgumentsKeepTheirReferences) {
    FrameRig rig;
    auto sink = MakeRecorder();
    sink->SetMethod(u"OnAddSpot", [](const std::vector<Variant>& a, VARIANT*) {
        if (a[2].vt == (VT_BYREF | VT_I4)) *a[2].plVal = 9;
        return S_OK;
    });
    AdviseSink(rig.disp, sink.Get());
    int32_t target = 0;
    ASSERT_EQ(Call(rig.disp, u"AddSpot", {Str(u"x"), I4(1), Variant::ByRef(VT_I4, &target)}), S_OK);
    EXPECT_EQ(target, 9);
}

// Calls the frame's Fire methods directly, without the operations that normally lead to them, and
// checks the calls by position in firing order.
TEST(FrameEvents, FireOperationsSendTheirArguments) {
    FrameRig rig;
    auto sink = MakeRecorder();
    // The recorder only answers to names it has been given, so an event left out of this list
    // would be skipped and the count of five below would not be met.
    for (const char16_t* n : {u"OnQuitApplication", u"OnDispNews", u"OnStartPlugin",
                              u"OnChangedPosition", u"OnMoveMap"}) {
        sink->SetMethod(n);
    }
    AdviseSink(rig.disp, sink.Get());
    rig.frame->FireOnQuitApplication();
    rig.frame->FireOnDispNews();
    rig.frame->FireOnStartPlugin(u"Search");
    // Fired directly, the position is not clamped.
    rig.frame->FireOnChangedPosition(u"", 1, 2, u"spot");
    rig.frame->FireOnMoveMap(u"SubMapWindow", -3, 4);
    ASSERT_EQ(sink->Calls().size(), 5u);
    EXPECT_EQ(sink->Calls()[0].name, u"OnQuitApplication");
    EXPECT_TRUE(sink->Calls()[0].args.empty());
    EXPECT_EQ(sink->Calls()[1].name, u"OnDispNews");
    EXPECT_TRUE(sink->Calls()[1].args.empty());
    ExpectSameValue(Str(u"Search"), sink->Calls()[2].args.at(0), 0);
    const std::vector<Variant> pos = {Str(u""), I4(1), I4(2), Str(u"spot")};
    ASSERT_EQ(sink->Calls()[3].args.size(), 4u);
    for (size_t i = 0; i < 4; ++i) ExpectSameValue(pos[i], sink->Calls()[3].args[i], i);
    const std::vector<Variant> move = {Str(u"SubMapWindow"), I4(-3), I4(4)};
    ASSERT_EQ(sink->Calls()[4].args.size(), 3u);
    for (size_t i = 0; i < 3; ++i) ExpectSameValue(move[i], sink->Calls()[4].args[i], i);
}

// ---------------------------------------------------------------------------------------------
// Changes of the list while firing
// ---------------------------------------------------------------------------------------------
struct ListContext {
    IDispatch* frame;
    // Cookies of the three sinks registered at the start. They are filled in after registration,
    // which is early enough because the actions read them during a firing.
    uint32_t a, b, c;
    CScriptObject* bSink;
    // Not registered when the test starts; the actions use it as the newcomer.
    CScriptObject* dSink;
};

TEST(FrameReentrancy, ChangesDuringAFiringNeitherSkipNorRepeat) {
    // Rule: a firing calls the sinks registered when it began, in order, each at most once,
    // skipping those removed before their turn; sinks added meanwhile hear the next firing.
    struct Case {
        const char* what;
        std::function<void(const ListContext&)> act;  // what sink "a" does in its first event
        std::vector<std::string> firstFiring;
        std::vector<std::string> secondFiring;
    };
    // In the re-add case, b comes back under a new cookie at the end of the list. It therefore
    // misses the running firing (a, c) and is last in the next one (a, c, b).
    const Case cases[] = {
        {"a removes b",
         [](const ListContext& x) { UnAdvise(x.frame, x.b); },
         {"a", "c"},
         {"a", "c"}},
        {"a removes itself",
         [](const ListContext& x) { UnAdvise(x.frame, x.a); },
         {"a", "b", "c"},
         {"b", "c"}},
        {"a removes c, the last",
         [](const ListContext& x) { UnAdvise(x.frame, x.c); },
         {"a", "b"},
         {"a", "b"}},
        {"a adds d",
         [](const ListContext& x) { AdviseSink(x.frame, x.dSink); },
         {"a", "b", "c"},
         {"a", "b", "c", "d"}},
        {"a removes and re-adds b",
         [](const ListContext& x) {
             UnAdvise(x.frame, x.b);
             AdviseSink(x.frame, x.bSink);
         },
         {"a", "c"},
         {"a", "c", "b"}},
        {"a removes everyone and adds d",
         [](const ListContext& x) {
             // Here a first removes itself while its own call is running. Nobody is left for the
             // rest of this firing, and d is alone in the next.
             UnAdvise(x.frame, x.a);
             UnAdvise(x.frame, x.b);
             UnAdvise(x.frame, x.c);
             AdviseSink(x.frame, x.dSink);
         },
         {"a"},
         {"d"}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        FrameRig rig;
        std::vector<std::string> log;
        auto b = NewSink(&log, "b", {u"OnChangedLayout"});
        auto c = NewSink(&log, "c", {u"OnChangedLayout"});
        auto d = NewSink(&log, "d", {u"OnChangedLayout"});
        auto a = MakeRecorder();
        ListContext ctx{rig.disp, 0, 0, 0, b.Get(), d.Get()};
        // Limits the action to the first firing. Otherwise the second would change the list again,
        // and the effect of a single change could not be seen.
        bool acted = false;
        // Sink a is built by hand because it must act as well as log. It writes just "a", while
        // the others write their name, a colon and the event.
        a->SetMethod(u"OnChangedLayout", [&](const std::vector<Variant>&, VARIANT*) {
            log.push_back("a");
            if (!acted) {
                acted = true;
                cs.act(ctx);
            }
            return S_OK;
        });
        ctx.a = AdviseSink(rig.disp, a.Get());
        ctx.b = AdviseSink(rig.disp, b.Get());
        ctx.c = AdviseSink(rig.disp, c.Get());
        for (const auto* expected : {&cs.firstFiring, &cs.secondFiring}) {
            log.clear();
            ASSERT_EQ(Call(rig.disp, u"SetLayout", {}), S_OK);
            std::vector<std::string> who;
            // Keeps the first letter, which makes "b:OnChangedLayout" and the hand-written "a"
            // comparable.
            for (const std::string& s : log) who.push_back(s.substr(0, 1));
            EXPECT_EQ(who, *expected);
        }
    }
}

// A sink may unregister during its own event even if the frame held the last reference. The firing
// has to keep it alive until the call returns.
TEST(FrameReentrancy, ASinkHeldOnlyByTheFrameSurvivesRemovingItself) {
    FrameRig rig;
    auto owned = MakeRecorder();
    CScriptObject* self = owned.Get();
    uint32_t cookie = 0;
    size_t seenAfterRemoval = 0;
    self->SetMethod(u"OnChangedLayout", [&](const std::vector<Variant>&, VARIANT*) {
        EXPECT_EQ(UnAdvise(rig.disp, cookie), S_OK);
        seenAfterRemoval = self->Calls().size();  // still alive: the frame holds it for the call
        return S_OK;
    });
    // The handler refers to this variable, so it sees the number assigned here although it was set
    // up earlier.
    cookie = AdviseSink(rig.disp, self);
    // Gives up the test's own reference, so that from here on only the registration keeps the sink
    // alive.
    owned = nullptr;
    ASSERT_EQ(Call(rig.disp, u"SetLayout", {}), S_OK);
    EXPECT_EQ(seenAfterRemoval, 1u);
}

// The frame can be called from inside an event. Stopping Route while Search's start event is being
// handled fires the stop at once, so it is logged after "start:Search".
TEST(FrameReentrancy, ASinkMayCallTheFrameFromItsEvent) {
    FrameRig rig;
    rig.plugins->Add(u"Route");
    rig.plugins->Add(u"Search");
    std::vector<std::string> log;
    auto sink = MakeRecorder();
    sink->SetMethod(u"OnStartPlugin", [&](const std::vector<Variant>& a, VARIANT*) {
        std::u16string_view id = a[0].StrView();
        log.push_back("start:" + std::string(id.begin(), id.end()));
        if (id == u"Search") Call(rig.disp, u"StopPlugin", {Str(u"Route")});
        return S_OK;
    });
    sink->SetMethod(u"OnStopPlugin", [&](const std::vector<Variant>& a, VARIANT*) {
        std::u16string_view id = a[0].StrView();
        log.push_back("stop:" + std::string(id.begin(), id.end()));
        return S_OK;
    });
    AdviseSink(rig.disp, sink.Get());
    ASSERT_EQ(Call(rig.disp, u"StartPlugin", {Str(u"Route")}), S_OK);
    ASSERT_EQ(Call(rig.disp, u"StartPlugin", {Str(u"Search")}), S_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"start:Route", "start:Search", "stop:Route"}));
}

// ---------------------------------------------------------------------------------------------
// The add-spot question
// ---------------------------------------------------------------------------------------------
TEST(FrameCheckAddSpot, TheFirstSinkAnsweringTheNameWins) {
    // A sink says yes by answering the very name it was asked about. Any other answer lets the
    // question go on to the next sink.
    struct Case {
        const char* what;
        std::vector<Variant> answers;  // one sink per answer; VT_ERROR: the sink lacks the name
        int16_t expected;
        size_t asked;  // sinks that knew the name and were asked
    };
    // Serves as a marker in the table: its type is VT_ERROR, and the loop below leaves such a sink
    // without the method.
    const Variant lacks = Variant::Missing();
    // In the first row, the first sink answers another name, the second lacks the method and the
    // third answers "Route". The fourth is not asked, so two sinks were asked. The comparison
    // minds upper and lower case, and answers that are not texts do not count.
    const Case cases[] = {
        {"third sink answers", {Str(u"Other"), lacks, Str(u"Route"), Str(u"Route")}, -1, 2},
        {"nobody", {Str(u"Other"), lacks, Variant()}, 0, 2},
        {"case differs", {Str(u"route")}, 0, 1},
        {"not a text", {I4(-1), Variant(true)}, 0, 2},
        {"no sinks", {}, 0, 0},
        {"first sink", {Str(u"Route"), Str(u"Route")}, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRig rig;
        std::vector<com::Ptr<CScriptObject>> sinks;
        for (const Variant& answer : c.answers) {
            auto s = MakeRecorder();
            if (answer.vt != VT_ERROR) s->SetMethod(u"OnCheckAddSpot", frametest::Returning(answer));
            AdviseSink(rig.disp, s.Get());
            // Keeps the recorders within reach, because their calls are counted after the question
            // has been answered.
            sinks.push_back(s);
        }
        Variant r;
        ASSERT_EQ(Call(rig.disp, u"CheckAddSpot", {Str(u"Route")}, &r), S_OK);
        // The answer is a 16-bit integer, -1 or 0, and not a VT_BOOL.
        EXPECT_EQ(r.vt, VT_I2);
        EXPECT_EQ(r.iVal, c.expected);
        size_t asked = 0;
        for (const auto& s : sinks) {
            for (const auto& call : s->Calls()) {
                ++asked;
                ASSERT_EQ(call.args.size(), 1u);
                ExpectSameValue(Str(u"Route"), call.args[0], 0);
            }
        }
        EXPECT_EQ(asked, c.asked);
    }
}

// ---------------------------------------------------------------------------------------------
// Busy processes
// ---------------------------------------------------------------------------------------------
TEST(FrameProcess, StartAndStopNest) {
    // The frame counts the running processes and fires only when the count leaves 0 or returns to
    // it. Calls in between succeed silently.
    FrameRig rig;
    std::vector<std::string> log;
    auto sink = NewSink(&log, "s", {u"OnStartProcess", u"OnStopProcess"});
    AdviseSink(rig.disp, sink.Get());
    struct Step {
        const char16_t* call;
        std::vector<std::string> fired;
    };
    // The surplus StopProcess calls must not take the count below 0. If they did, the last
    // StartProcess would only bring it back to 0 and fire nothing.
    const Step steps[] = {
        {u"StopProcess", {}},  // at 0: nothing
        {u"StartProcess", {"s:OnStartProcess"}},
        {u"StartProcess", {}},
        {u"StopProcess", {}},
        {u"StopProcess", {"s:OnStopProcess"}},
        {u"StopProcess", {}},
        {u"StartProcess", {"s:OnStartProcess"}},
    };
    for (const Step& s : steps) {
        // Cleared before each step, so that the comparison shows what this one call fired.
        log.clear();
        ASSERT_EQ(Call(rig.disp, s.call, {}), S_OK);
        EXPECT_EQ(log, s.fired);
    }
}

// ---------------------------------------------------------------------------------------------
// On-line and off-line
// ---------------------------------------------------------------------------------------------
TEST(FrameOnLine, SwitchesStartListeningOnceAndShowTheNewsOnceAfterTheFirstOnLine) {
    struct Case {
        std::vector<const char16_t*> calls;
        std::vector<std::string> fired;
        int newsRequests;
    };
    // The news is requested at the first SetOnLine, whether or not SetOffLine came before, and
    // OnStartProcess is fired along with it. A second SetOnLine only repeats its own event.
    const Case cases[] = {
        {{u"SetOnLine"}, {"s:OnChangedOnLine", "s:OnStartProcess"}, 1},
        {{u"SetOnLine", u"SetOnLine"},
         {"s:OnChangedOnLine", "s:OnStartProcess", "s:OnChangedOnLine"},
         1},
        {{u"SetOffLine"}, {"s:OnChangedOffLine"}, 0},
        {{u"SetOffLine", u"SetOffLine", u"SetOnLine"},
         {"s:OnChangedOffLine", "s:OnChangedOffLine", "s:OnChangedOnLine", "s:OnStartProcess"},
         1},
    };
    for (const Case& c : cases) {
        FrameRig rig;
        rig.SetOnLineState(true);
        std::vector<std::string> log;
        auto sink =
            NewSink(&log, "s", {u"OnChangedOnLine", u"OnChangedOffLine", u"OnStartProcess"});
        AdviseSink(rig.disp, sink.Get());
        for (const char16_t* call : c.calls) ASSERT_EQ(Call(rig.disp, call, {}), S_OK);
        // Listening starts with the first switch, off-line included, and later switches do not
        // start it again.
        EXPECT_EQ(rig.coopStarts, 1);
        EXPECT_EQ(log, c.fired);
        EXPECT_EQ(rig.news.requests, c.newsRequests);
    }
}

// A switch made without a server succeeds and does not use up the single start; that is left for
// the first switch after a server has been set.
TEST(FrameOnLine, ListeningWaitsForTheServerToExist) {
    FrameRig rig;
    rig.frame->SetCoopServer(nullptr);
    ASSERT_EQ(Call(rig.disp, u"SetOffLine", {}), S_OK);
    int starts = 0;
    // The fake counts its starts in this variable, which is separate from the rig's own counter.
    rig.frame->SetCoopServer(std::make_unique<frametest::FakeCoopServer>(&starts));
    ASSERT_EQ(Call(rig.disp, u"SetOffLine", {}), S_OK);
    rig.frame->EnsureCoopListening();
    ASSERT_EQ(Call(rig.disp, u"SetOnLine", {}), S_OK);
    // The second SetOffLine did the start. Neither EnsureCoopListening nor SetOnLine may add
    // another.
    EXPECT_EQ(starts, 1);
}

}  // namespace
