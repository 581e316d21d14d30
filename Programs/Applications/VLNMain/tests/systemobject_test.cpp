// The system page object: its names, its connection to the frame (as the frame's event sink),
// the menu-size event handed to the page's function, and the home position text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/SystemObject.h"
#include "Programs/Applications/VLNMain/tests/frame_fakes.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace {

using com::Variant;
using frametest::Call;
using frametest::FrameRig;
using frametest::I4;
using frametest::Refs;
using frametest::Str;
using vlnmain::CVLNSystemObject;

com::Ptr<CVLNSystemObject> NewSystem() { return com::Make<CVLNSystemObject>(); }

// Sets a property as a script assignment would: the name is looked up first and a failed lookup is
// returned as it is. IDispatch expects the new value of a property put as a named argument with
// the id DISPID_PROPERTYPUT, hence one argument and one named argument. dp only points at value
// and put, which live until Invoke returns.
HRESULT Put(IDispatch* obj, const char16_t* name, Variant value) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS dp{&value, &put, 1, 1};
    return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &dp, nullptr,
                       nullptr, nullptr);
}

using Calls = std::vector<std::vector<std::u16string>>;

// The page's handler: a script function (DISPID 0 called as a method) that records its calls,
// runs onCall and answers `answer`.
com::Ptr<frametest::CScriptObject> PageFunction(HRESULT answer = S_OK,
                                                std::function<void()> onCall = nullptr) {
    auto function = vln::testing::MakeFunction(
        "page", nullptr, [answer, onCall](const std::vector<Variant>&, VARIANT*) {
            // The default onCall is an empty std::function, and calling that would throw, so it is
            // tested first.
            if (onCall) onCall();
            return answer;
        });
    // ArgTexts reads what is recorded here, so recording is switched on before the function
    // reaches a test.
    function->RecordCalls();
    return function;
}

// The arguments of each call the function answered, as text ("<not text>" for other types).
Calls ArgTexts(const frametest::CScriptObject& function) {
    Calls out;
    for (const vln::testing::ScriptCall& call : function.Calls()) {
        std::vector<std::u16string> args;
        for (const Variant& a : call.args)
            args.push_back(a.vt == VT_BSTR ? std::u16string(a.StrView()) : u"<not text>");
        // Each call adds one inner list, even a call without arguments, so the size of the result
        // is the number of calls.
        out.push_back(args);
    }
    return out;
}

TEST(SystemObjectTest, NameTableAndPageAddress) {
    auto sys = NewSystem();
    IDispatch* d = sys->Dispatch();
    const char16_t* names[] = {
        u"ConnectFrame",     u"DisconnectFrame",    u"GetURL",
        u"OnChangeMenuSize", u"FormatHomePosition", u"OnChangeMenuSizeHandler"};
    // The position in the array is part of the check: ConnectFrame must answer 1000 and
    // OnChangeMenuSizeHandler, the sixth name, 1005. Reordering the array breaks the test.
    for (int i = 0; i < 6; ++i) {
        LPOLESTR n[1] = {const_cast<LPOLESTR>(names[i])};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(d->GetIDsOfNames(IID_NULL, n, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        EXPECT_EQ(id, 1000 + i);
    }
    Variant url;
    ASSERT_EQ(Call(d, u"GetURL", {}, &url), S_OK);
    EXPECT_EQ(url.StrView(), u"res://app/VLNMain/system.html");
    // The handler is write-only.
    Variant v;
    EXPECT_EQ(Call(d, u"OnChangeMenuSizeHandler", {}, &v, DISPATCH_PROPERTYGET), E_FAIL);
}

// Follows one connection from start to end by reference counts and by events. While connected, the
// frame and the system object hold one reference to each other, a cycle that DisconnectFrame has
// to break.
TEST(SystemObjectTest, ConnectRegistersWithTheFrameAndDisconnectLeavesIt) {
    FrameRig rig;
    auto sys = NewSystem();
    IDispatch* d = sys->Dispatch();
    auto page = PageFunction();
    ASSERT_EQ(Put(d, u"OnChangeMenuSizeHandler", Variant(static_cast<IDispatch*>(page.Get()))),
              S_OK);
    // Both counts are taken after the handler is set, so that later differences come from the
    // connection alone.
    const ULONG sysRefs = Refs(d);
    const ULONG frameRefs = Refs(rig.disp);

    ASSERT_EQ(Call(d, u"ConnectFrame", {Variant(rig.disp)}), S_OK);
    EXPECT_TRUE(sys->IsAdvised());
    EXPECT_EQ(Refs(d), sysRefs + 1);  // the frame holds its sink
    EXPECT_EQ(Refs(rig.disp), frameRefs + 1);
    // A null frame keeps the connection.
    ASSERT_EQ(Call(d, u"ConnectFrame", {Variant(static_cast<IDispatch*>(nullptr))}), S_OK);
    // The change is made on the frame, not on the system object, so the text reaches the page only
    // if the sink is still registered.
    ASSERT_EQ(Call(rig.disp, u"ChangeMenuSize", {Str(u"Minimize")}), S_OK);
    EXPECT_EQ(ArgTexts(*page), (Calls{{u"Minimize"}}));

    Variant answer;
    ASSERT_EQ(Call(d, u"DisconnectFrame", {}, &answer), S_OK);
    // The answer is a 16-bit integer, not a VT_BOOL, though -1 is also the value of VARIANT_TRUE.
    EXPECT_EQ(answer.vt, VT_I2);
    EXPECT_EQ(answer.iVal, -1);
    EXPECT_FALSE(sys->IsAdvised());
    EXPECT_EQ(Refs(d), sysRefs);
    EXPECT_EQ(Refs(rig.disp), frameRefs);
    // Normal differs from the last size, Minimize, so the filter for repeated sizes cannot be the
    // reason that the page hears nothing. The one recorded call is the earlier Minimize.
    ASSERT_EQ(Call(rig.disp, u"ChangeMenuSize", {Str(u"Normal")}), S_OK);
    EXPECT_EQ(ArgTexts(*page).size(), 1u);

    // Disconnecting again, with no frame, answers the same.
    Variant again;
    ASSERT_EQ(Call(d, u"DisconnectFrame", {}, &again), S_OK);
    EXPECT_EQ(again.iVal, -1);
    EXPECT_EQ(Call(d, u"DisconnectFrame", {}, nullptr), E_POINTER);
    EXPECT_EQ(Call(d, u"ConnectFrame", {}), DISP_E_BADPARAMCOUNT);
}

// Connects to the same frame twice and then to another. The count on the system object must stay
// one above its start throughout, since each new connection has to give up the one before it.
TEST(SystemObjectTest, ConnectingAgainLeavesTheEarlierFrame) {
    FrameRig first;
    FrameRig second;
    auto sys = NewSystem();
    IDispatch* d = sys->Dispatch();
    const ULONG sysRefs = Refs(d);
    ASSERT_EQ(Call(d, u"ConnectFrame", {Variant(first.disp)}), S_OK);
    ASSERT_EQ(Call(d, u"ConnectFrame", {Variant(first.disp)}), S_OK);
    EXPECT_EQ(Refs(d), sysRefs + 1);  // registered once, not twice
    ASSERT_EQ(Call(d, u"ConnectFrame", {Variant(second.disp)}), S_OK);
    EXPECT_EQ(Refs(d), sysRefs + 1);  // only the second frame holds it now
    auto page = PageFunction();
    ASSERT_EQ(Put(d, u"OnChangeMenuSizeHandler", Variant(static_cast<IDispatch*>(page.Get()))),
              S_OK);
    ASSERT_EQ(Call(first.disp, u"ChangeMenuSize", {Str(u"Minimize")}), S_OK);
    EXPECT_TRUE(ArgTexts(*page).empty());
    // The same text as sent through the first frame. It would be dropped as a repeat had the first
    // frame's event been taken, so its arrival also shows that the earlier event never got to the
    // system object.
    ASSERT_EQ(Call(second.disp, u"ChangeMenuSize", {Str(u"Minimize")}), S_OK);
    EXPECT_EQ(ArgTexts(*page), (Calls{{u"Minimize"}}));
    sys->DisconnectFrame();
    EXPECT_EQ(Refs(d), sysRefs);
}

TEST(SystemObjectTest, FrameWithoutAdviseIsKeptButNeverUnadvised) {
    auto frame = frametest::MakeRecorder();
    // The recorder is given UnAdvise but no Advise. A stray UnAdvise would thus show up in Calls,
    // which must stay empty to the end.
    frame->SetMethod(u"UnAdvise");
    auto sys = NewSystem();
    ASSERT_EQ(Call(sys->Dispatch(), u"ConnectFrame", {Variant(frame.Get())}), S_OK);
    EXPECT_FALSE(sys->IsAdvised());
    EXPECT_EQ(sys->Frame().Get(), frame.Get());
    // The null result pointer gives E_POINTER, yet the frame is let go all the same, as the last
    // check of this test shows.
    ASSERT_EQ(Call(sys->Dispatch(), u"DisconnectFrame", {}, nullptr), E_POINTER);
    EXPECT_TRUE(frame->Calls().empty());
    EXPECT_FALSE(sys->Frame());
}

TEST(SystemObjectTest, MenuSizeReachesThePageOnlyWhenItChanges) {
    struct Case {
        std::vector<const char16_t*> sizes;
        Calls expected;
    };
    // The cases fix the rule for a change: a size is compared with the last one only, and by case.
    // Normal, Minimize, Normal therefore gives three calls, and Normal, normal gives two. An empty
    // text equals the size a new object starts with, so it gives none.
    const Case cases[] = {
        {{u"Normal", u"Normal"}, {{u"Normal"}}},
        {{u"Normal", u"normal"}, {{u"Normal"}, {u"normal"}}},
        {{u"Normal", u"Minimize", u"Normal"}, {{u"Normal"}, {u"Minimize"}, {u"Normal"}}},
        {{u""}, {}},
    };
    for (const Case& c : cases) {
        // A new object for each case, because the last size is kept in the object and would leak
        // into the next case.
        auto sys = NewSystem();
        auto page = PageFunction();
        ASSERT_EQ(Put(sys->Dispatch(), u"OnChangeMenuSizeHandler",
                      Variant(static_cast<IDispatch*>(page.Get()))),
                  S_OK);
        for (const char16_t* size : c.sizes) {
            // S_OK is expected for a repeated size too, where the page is not called.
            EXPECT_EQ(Call(sys->Dispatch(), u"OnChangeMenuSize", {Str(size)}), S_OK);
        }
        EXPECT_EQ(ArgTexts(*page), c.expected) << c.sizes.size() << " sizes";
    }
}

TEST(SystemObjectTest, MenuSizeHandlerIsReplacedAndItsAnswerPassedOn) {
    auto sys = NewSystem();
    IDispatch* d = sys->Dispatch();
    // Without a handler the size is still kept.
    ASSERT_EQ(Call(d, u"OnChangeMenuSize", {Str(u"Normal")}), S_OK);
    // A failing answer makes it visible whether the page was called: a filtered size gives S_OK, a
    // delivered one E_ABORT.
    auto page = PageFunction(E_ABORT);
    ASSERT_EQ(Put(d, u"OnChangeMenuSizeHandler", Variant(static_cast<IDispatch*>(page.Get()))),
              S_OK);
    // Normal was kept while there was no handler, so it counts as a repeat now and the new handler
    // is not called.
    EXPECT_EQ(Call(d, u"OnChangeMenuSize", {Str(u"Normal")}), S_OK);
    EXPECT_TRUE(ArgTexts(*page).empty());
    // A size that is not text is taken as its text.
    EXPECT_EQ(Call(d, u"OnChangeMenuSize", {I4(2)}), E_ABORT);
    EXPECT_EQ(ArgTexts(*page), (Calls{{u"2"}}));

    // A value that is not an object removes the handler, as a null object does.
    for (Variant none : {I4(5), Variant(static_cast<IDispatch*>(nullptr)), Variant()}) {
        // The handler is put back before each removal, so that every value in the list has a
        // handler to remove.
        ASSERT_EQ(Put(d, u"OnChangeMenuSizeHandler", Variant(static_cast<IDispatch*>(page.Get()))),
                  S_OK);
        ASSERT_EQ(Put(d, u"OnChangeMenuSizeHandler", none), S_OK);
    }
    // The last size was 2, so Minimize is a real change. Only the missing handler keeps the
    // recorded calls at one.
    EXPECT_EQ(Call(d, u"OnChangeMenuSize", {Str(u"Minimize")}), S_OK);
    EXPECT_EQ(ArgTexts(*page).size(), 1u);

    // The page may drop its handler (the last reference) from inside the call.
    int dropped = 0;
    // The handler clears itself while it is running. The system object must hold a reference of
    // its own during the call, or the function would be destroyed under its own feet. The captured
    // d is a plain pointer that stays valid because sys outlives the calls.
    auto dropping = PageFunction(S_OK, [d, &dropped] {
        ++dropped;
        Put(d, u"OnChangeMenuSizeHandler", Variant());
    });
    IDispatch* raw = dropping->Dispatch();
    ASSERT_EQ(Put(d, u"OnChangeMenuSizeHandler", Variant(static_cast<IDispatch*>(raw))), S_OK);
    // Gives up the test's own reference, so the one held as the handler is the last. raw must not
    // be used once the handler has been dropped.
    dropping = nullptr;
    EXPECT_EQ(Call(d, u"OnChangeMenuSize", {Str(u"Normal")}), S_OK);
    EXPECT_EQ(Call(d, u"OnChangeMenuSize", {Str(u"Minimize")}), S_OK);  // no handler now
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(Call(d, u"OnChangeMenuSize", {}), DISP_E_BADPARAMCOUNT);
}

TEST(SystemObjectTest, HomePositionText) {
    struct Case {
        Variant lon, lat, scale;
        std::u16string text;
    };
    // Positions are in 1/256 second, which makes 921600 to a degree: 136.5 * 921600 = 125798400.
    // For the second latitude, 35 * 921600 + 40 * 15360 + 30.5 * 256 = 32878208. The last figure
    // of each position text is tenths of a second.
    const Case cases[] = {
        // 136 degrees 30 minutes, 35 degrees, 1/6,250.
        {I4(125798400), I4(32256000), I4(6250), u"(E136.30.0.0 N35.0.0.0 1/6,250)"},
        // 35 degrees 40 minutes 30.5 seconds; texts are converted.
        {Str(u"125798400"), Str(u"32878208"), Str(u"1600000"),
         u"(E136.30.0.0 N35.40.30.5 1/1,600,000)"},
        // Not one of the map scales.
        {I4(0), I4(0), I4(1234), u"(E0.0.0.0 N0.0.0.0 \uFF1F)"},
    };
    auto sys = NewSystem();
    for (const Case& c : cases) {
        Variant text;
        ASSERT_EQ(Call(sys->Dispatch(), u"FormatHomePosition", {c.lon, c.lat, c.scale}, &text),
                  S_OK);
        ASSERT_EQ(text.vt, VT_BSTR);
        EXPECT_EQ(text.StrView(), c.text);
    }
    EXPECT_EQ(Call(sys->Dispatch(), u"FormatHomePosition", {I4(1), I4(2), I4(6250)}, nullptr),
              E_POINTER);
    // A call with too few arguments must fail without writing to the result, so the variant is
    // still empty afterwards.
    Variant untouched;
    EXPECT_EQ(Call(sys->Dispatch(), u"FormatHomePosition", {I4(1), I4(2)}, &untouched),
              DISP_E_BADPARAMCOUNT);
    EXPECT_TRUE(untouched.IsEmpty());
}

}  // namespace
