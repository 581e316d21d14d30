// The frame's name table, properties, positions, plug-ins, the clipboard and the map look-ups.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/FrameObject.h"
#include "Programs/Applications/VLNMain/tests/frame_fakes.h"
#include "core/Item.h"

namespace {

using com::Variant;
using namespace frametest;

// The order of the rows is the contract: row i must answer DISPID 1000 + i, so SetPosition is 1000
// and SetLayout, at index 8, is 1008. Inserting or moving a row shifts the ids after it, including
// the literal 1008 used below. UnlockExecPlugin has to stay last as long as the boundary test
// expects a count from the last id.
constexpr const char16_t* kNames[] = {
    u"SetPosition",
    u"SetActiveSpot",
    u"SetRealScale",
    u"SetLandName",
    u"MoveMap",
    u"StartPlugin",
    u"StopPlugin",
    u"QuitApplication",
    u"SetLayout",
    u"SetOnLine",
    u"SetOffLine",
    u"StartProcess",
    u"StopProcess",
    u"Advise",
    u"UnAdvise",
    u"ExecPlugin",
    u"GetPositionName",
    u"CreateItem",
    u"SetObject",
    u"ActivateObject",
    u"SetRouteDrawer",
    u"ActivateRouteDrawer",
    u"WriteClipboard",
    u"ExistLogo",
    u"GetLogoInfo",
    u"CheckAddSpot",
    u"AddSpot",
    u"ChangeMenuSize",
    u"ChangeMagnify",
    u"OnCompleteReduce",
    u"OnProgressReduce",
    u"OnWriteError",
    u"OnLastChance",
    u"OnBeforeOverflow",
    u"OnNotEnoughSpace",
    u"OnCompleteCheckCacheData",
    u"OnProgressConvCacheData",
    u"OnCompleteConvCacheData",
    u"OnGetLogoTable",
    u"OnCompleteGetLogoInfo",
    u"PluginManager",
    u"Global",
    u"Profile",
    u"NetConnect",
    u"Map",
    u"MainWindow",
    u"ProductInfo",
    u"News",
    u"Home",
    u"ProductURL",
    u"HelpURL",
    u"ContentsURL",
    u"DispNews",
    u"OnCompleteNews",
    u"LockExecPlugin",
    u"UnlockExecPlugin",
};
// There are 56 rows, so the valid ids run from 1000 to 1055 and 1056 is the first one past the
// end. The cast keeps the loop and the id arithmetic in the signed type DISPID.
constexpr DISPID kRowCount = static_cast<DISPID>(std::size(kNames));

// These rows of kNames are the ones that must refuse a put. A new property needs an entry in both
// tables, or its read-only rule goes unchecked.
constexpr const char16_t* kProperties[] = {
    u"PluginManager", u"Global", u"Profile", u"NetConnect", u"Map",     u"MainWindow",
    u"ProductInfo",   u"News",   u"Home",    u"ProductURL", u"HelpURL", u"ContentsURL",
};

// Every event name the frame fires, for sinks that listen to all of them.
const std::vector<std::u16string> kEvents = {
    u"OnChangedPosition", u"OnChangedRealScale",    u"OnStartPlugin",
    u"OnStopPlugin",      u"OnChangedLayout",       u"OnChangedOnLine",
    u"OnChangedOffLine",  u"OnStartProcess",        u"OnStopProcess",
    u"OnChangedLandName", u"OnQuitApplication",     u"OnMoveMap",
    u"OnDispNews",        u"OnSetObject",           u"OnActivateObject",
    u"OnSetRouteDrawer",  u"OnActivateRouteDrawer", u"OnAddSpot",
    u"OnChangeMenuSize",  u"OnChangedMagnify",      u"OnCompleteGetLogoInfo",
    u"OnCheckAddSpot",
};

// Calls by number and skips GetIDsOfNames, which makes it possible to try ids that have no name.
// The argument list is empty, so it suits members that need no arguments or calls that are
// expected to fail before arguments matter.
HRESULT InvokeId(IDispatch* obj, DISPID id, WORD flags, VARIANT* result = nullptr) {
    DISPPARAMS dp{nullptr, nullptr, 0, 0};
    return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, nullptr, nullptr);
}

// The type check is not fatal, so a variant of another type records a failure and then reads as
// empty text instead of having its union misread as a string. A comparison with empty text
// therefore still fails the test when the variant was not a string.
std::u16string Text(const VARIANT& v) {
    EXPECT_EQ(v.vt, VT_BSTR);
    return v.vt == VT_BSTR ? std::u16string(static_cast<const Variant&>(v).StrView())
                           : std::u16string();
}

// ---------------------------------------------------------------------------------------------
// Name table
// ---------------------------------------------------------------------------------------------
TEST(FrameNameTable, EveryNameHasItsRowsDispid) {
    FrameRig rig;
    for (DISPID i = 0; i < kRowCount; ++i) {
        // GetIDsOfNames takes pointers to non-const text, hence the cast on the constant names.
        LPOLESTR names[1] = {const_cast<LPOLESTR>(kNames[i])};
        DISPID id = 0;
        ASSERT_EQ(rig.disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        EXPECT_EQ(id, 1000 + i);
    }
    // The first three differ from real names only in case, which pins the look-up as
    // case-sensitive. "Fire" is in no row, and the empty name must not match anything either.
    for (const char16_t* wrong : {u"setPosition", u"HELPURL", u"Unadvise", u"Fire", u""}) {
        LPOLESTR names[1] = {const_cast<LPOLESTR>(wrong)};
        DISPID id = 0;
        EXPECT_EQ(rig.disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id),
                  DISP_E_UNKNOWNNAME);
    }
}

// Checks both edges of the range: 999 and 1056 are refused, while 1055 still reaches a member.
TEST(FrameNameTable, DispidsOutsideTheTableAreNotMembers) {
    FrameRig rig;
    Variant r;
    EXPECT_EQ(InvokeId(rig.disp, 999, DISPATCH_METHOD, &r), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(InvokeId(rig.disp, 1000 + kRowCount, DISPATCH_METHOD, &r), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(InvokeId(rig.disp, 1000 + kRowCount - 1, DISPATCH_METHOD, &r), S_OK);
    EXPECT_EQ(r.vt, VT_I4);  // the last row answers its count
}

// The flags passed to Invoke decide here, not the name: a method refuses a property read, and a
// property refuses both kinds of put.
TEST(FrameNameTable, MethodsNeedMethodCallsAndPropertiesAreReadOnly) {
    FrameRig rig;
    std::vector<std::string> log;
    auto sink = frametest::NewSink(&log, "s", kEvents);
    frametest::AdviseSink(rig.disp, sink.Get());

    Variant r;
    // The id is valid, so the answer is E_FAIL and not DISP_E_MEMBERNOTFOUND. The empty log
    // afterwards shows that the refused call fired none of the events in kEvents.
    EXPECT_EQ(InvokeId(rig.disp, 1008, DISPATCH_PROPERTYGET, &r), E_FAIL);  // SetLayout
    EXPECT_TRUE(log.empty());

    for (const char16_t* name : kProperties) {
        // A plain put and a put by reference are separate flags in Automation, so refusing one
        // does not imply refusing the other.
        for (WORD flags : {DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF}) {
            Variant value(std::u16string_view(u"x"));
            EXPECT_EQ(Call(rig.disp, name, {value}, nullptr, flags), E_FAIL)
                << std::string(name, name + std::char_traits<char16_t>::length(name));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------------------------
TEST(FrameProperties, ObjectPropertiesAnswerTheHeldObjectOrNull) {
    // For each property this follows one object through its life: null before it is set, the same
    // pointer afterwards with one more reference for the caller, and for two of them null again
    // once cleared.
    FrameRig rig;
    auto profile = MakeRecorder(), netConnect = MakeRecorder(), map = MakeRecorder(),
         mainWindow = MakeRecorder(), productInfo = MakeRecorder(), home = MakeRecorder();
    struct Case {
        const char16_t* name;
        IDispatch* expected;
        // Left null for the three objects that the rig has already given to the frame. Those rows
        // skip the check for null before setting, since it could not hold for them.
        std::function<void(IDispatch*)> set;
    };
    auto* f = rig.frame.Get();
    const Case cases[] = {
        {u"PluginManager", rig.plugins->Dispatch(), nullptr},
        {u"Global", rig.global.Dispatch(), nullptr},
        {u"News", rig.news.Dispatch(), nullptr},
        {u"Profile", profile.Get(), [f](IDispatch* p) { f->SetProfile(p); }},
        {u"NetConnect", netConnect.Get(), [f](IDispatch* p) { f->SetNetConnect(p); }},
        {u"Map", map.Get(), [f](IDispatch* p) { f->SetMap(p); }},
        {u"MainWindow", mainWindow.Get(), [f](IDispatch* p) { f->SetMainWindow(p); }},
        {u"ProductInfo", productInfo.Get(), [f](IDispatch* p) { f->SetProductInfo(p); }},
        {u"Home", home.Get(), [f](IDispatch* p) { f->SetHome(p); }},
    };
    for (const Case& c : cases) {
        // Narrows the name one character at a time for the failure message, which works because
        // the names are plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        if (c.set) {
            Variant before;
            ASSERT_EQ(Call(rig.disp, c.name, {}, &before, DISPATCH_PROPERTYGET), S_OK);
            // A missing object is still typed as VT_DISPATCH with a null pointer, not as VT_EMPTY,
            // so a caller can rely on the type and needs to test only the pointer.
            EXPECT_EQ(before.vt, VT_DISPATCH);
            EXPECT_EQ(before.pdispVal, nullptr);
            c.set(c.expected);
        }
        // Taken after the setter ran, so the reference held by the frame is already in the
        // baseline and the later difference of one belongs to the returned variant alone.
        const ULONG refs = Refs(c.expected);
        Variant r;
        ASSERT_EQ(Call(rig.disp, c.name, {}, &r, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(r.vt, VT_DISPATCH);
        EXPECT_EQ(r.pdispVal, c.expected);
        EXPECT_EQ(Refs(c.expected), refs + 1);  // the answer holds its own reference
        // A property read in call syntax reaches the getter too.
        Variant m;
        ASSERT_EQ(Call(rig.disp, c.name, {}, &m, DISPATCH_METHOD), S_OK);
        EXPECT_EQ(m.pdispVal, c.expected);
        // A read without a place for the answer is an error of its own and is not silently
        // accepted.
        EXPECT_EQ(Call(rig.disp, c.name, {}, nullptr, DISPATCH_PROPERTYGET), E_POINTER);
    }
    // Cleared objects read as null again.
    rig.frame->SetMap(nullptr);
    // The rig installed this one itself, so clearing is checked both for an object set in the loop
    // and for one that was there from the start.
    rig.frame->SetPluginManager(nullptr);
    for (const char16_t* name : {u"Map", u"PluginManager"}) {
        Variant r;
        ASSERT_EQ(Call(rig.disp, name, {}, &r, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(r.vt, VT_DISPATCH);
        EXPECT_EQ(r.pdispVal, nullptr);
    }
}

TEST(FrameProperties, HeldServicesAreKeptAliveThroughTheirDispatch) {
    FrameRig rig;
    IDispatch* d = rig.global.Dispatch();
    // This baseline includes the frame's own reference. Clearing the service must lower it by
    // exactly one: no change would mean the frame had kept nothing or failed to let go, and a
    // larger drop would release a reference that belongs to someone else.
    const ULONG withFrame = Refs(d);
    rig.frame->SetGlobal(nullptr);
    EXPECT_EQ(Refs(d), withFrame - 1);
}

TEST(FrameProperties, SiteAddresses) {
    FrameRig rig;
    struct Case {
        const char16_t* name;
        const char16_t* expected;
    };
    // Two of the properties answer the bare site root, and HelpURL answers the root with
    // "manual/1000/" appended. The root must end in a slash because the path is joined without
    // adding one.
    for (const Case& c : {Case{u"ProductURL", u"http://site.invalid/"},
                          Case{u"ContentsURL", u"http://site.invalid/"},
                          Case{u"HelpURL", u"http://site.invalid/manual/1000/"}}) {
        Variant r;
        ASSERT_EQ(Call(rig.disp, c.name, {}, &r, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(Text(r), c.expected);
    }

    // Built directly and without a host, so nothing supplies a site root and the frame has to fall
    // back on kDefaultSiteRoot.
    auto plain = com::Make<vlnmain::CFrameObject>(nullptr);
    Variant r;
    ASSERT_EQ(Call(plain->Dispatch(), u"HelpURL", {}, &r, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(Text(r), std::u16string(vlnmain::kDefaultSiteRoot) + u"manual/1000/");
    // The .invalid top-level name is reserved and does not resolve, so a frame with no configured
    // site cannot reach a real server by accident. The check also covers the trailing slash that
    // the joined address needs.
    EXPECT_TRUE(std::u16string(vlnmain::kDefaultSiteRoot).ends_with(u".invalid/"));
}

TEST(FrameProperties, CreateItemAnswersANewItemEachTime) {
    FrameRig rig;
    Variant a, b;
    ASSERT_EQ(Call(rig.disp, u"CreateItem", {}, &a), S_OK);
    ASSERT_EQ(Call(rig.disp, u"CreateItem", {}, &b), S_OK);
    ASSERT_EQ(a.vt, VT_DISPATCH);
    ASSERT_NE(a.pdispVal, nullptr);
    EXPECT_NE(a.pdispVal, b.pdispVal);
    // One reference means the variant is the sole owner: the frame hands the item over and keeps
    // no pointer to it, so the item dies with the caller's variant.
    EXPECT_EQ(Refs(a.pdispVal), 1u);
    // Writes through the core helper and reads back through the dispatch interface, which shows
    // that the returned object is a usable item and not just a non-null pointer.
    Variant v = Str(u"v");
    ASSERT_EQ(core::PutItemProperty(a.pdispVal, u"Name", &v), S_OK);
    Variant got;
    ASSERT_EQ(com::DispPtr(a.pdispVal).GetPropertyByName(u"Name", &got), S_OK);
    EXPECT_EQ(Text(got), u"v");
    EXPECT_EQ(Call(rig.disp, u"CreateItem", {}, nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------------------------
// Short argument lists
// ---------------------------------------------------------------------------------------------
TEST(FrameArguments, ShortArgumentListsAreRefusedWithoutEffect) {
    FrameRig rig;
    std::vector<std::string> log;
    auto sink = frametest::NewSink(&log, "s", kEvents);
    frametest::AdviseSink(rig.disp, sink.Get());
    auto map = MakeRecorder();
    // Gives the map the three methods that the frame asks for elsewhere in these tests, so that a
    // call made too early would show up in the map's record.
    for (const char16_t* n : {u"PickNote", u"ExistLogo", u"GetLogoInfo"}) map->SetMethod(n);
    rig.frame->SetMap(map.Get());
    std::vector<std::string> cacheLog;
    rig.frame->SetMapCacheEvents(std::make_unique<frametest::FakeMapCacheEvents>(&cacheLog));
    // With a known plug-in, an on-line state and a position that is not zero, a handler that ran
    // despite the short list has something to act on. Otherwise the empty logs could merely mean
    // there was nothing to do.
    rig.plugins->Add(u"Search");
    rig.SetOnLineState(true);
    rig.global.longitude = 1;

    struct Case {
        const char16_t* name;
        // The smallest accepted number of arguments. ExistLogo needs 4, so it is tried with 0, 1,
        // 2 and 3.
        size_t needs;
    };
    const Case cases[] = {
        {u"SetPosition", 3},
        {u"SetActiveSpot", 4},
        {u"SetRealScale", 2},
        {u"SetLandName", 1},
        {u"MoveMap", 3},
        {u"StartPlugin", 1},
        {u"StopPlugin", 1},
        {u"QuitApplication", 1},
        {u"Advise", 2},
        {u"UnAdvise", 1},
        {u"ExecPlugin", 2},
        {u"GetPositionName", 3},
        {u"SetObject", 2},
        {u"ActivateObject", 1},
        {u"SetRouteDrawer", 2},
        {u"ActivateRouteDrawer", 1},
        {u"WriteClipboard", 1},
        {u"ExistLogo", 4},
        {u"GetLogoInfo", 4},
        {u"CheckAddSpot", 1},
        {u"AddSpot", 3},
        {u"ChangeMenuSize", 1},
        {u"ChangeMagnify", 1},
        {u"OnProgressReduce", 1},
        {u"OnCompleteCheckCacheData", 2},
        {u"OnProgressConvCacheData", 2},
        {u"OnCompleteConvCacheData", 1},
        {u"OnGetLogoTable", 1},
        {u"OnCompleteGetLogoInfo", 2},
        {u"DispNews", 1},
        {u"OnCompleteNews", 2},
    };
    auto item = core::NewItem();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        for (size_t given = 0; given < c.needs; ++given) {
            // Values that would be valid in every position, so only the count is wrong.
            std::vector<Variant> args;
            for (size_t i = 0; i < given; ++i) args.emplace_back(u"Search");
            if (given >= 1 && std::u16string_view(c.name) == u"WriteClipboard")
                args[0] = Variant(item.Get());
            Variant r;
            EXPECT_EQ(Call(rig.disp, c.name, args, &r), DISP_E_BADPARAMCOUNT);
            // The result must stay as it was before the call, so a refused call cannot be mistaken
            // for one that answered.
            EXPECT_EQ(r.vt, VT_EMPTY);
        }
    }
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(cacheLog.empty());
    EXPECT_TRUE(map->Calls().empty());
    EXPECT_TRUE(rig.plugins->log.empty());
    EXPECT_TRUE(rig.global.log.empty());
    EXPECT_TRUE(rig.host.boxes.empty());
    EXPECT_TRUE(rig.host.quits.empty());
    EXPECT_EQ(rig.news.requests, 0);
}

// ---------------------------------------------------------------------------------------------
// Positions
// ---------------------------------------------------------------------------------------------
struct PositionRecorder {
    // The sink is created by its member initialiser before this body runs, although it is declared
    // further down. Constructing the recorder is enough to subscribe, so it must come before the
    // call whose event is wanted.
    explicit PositionRecorder(IDispatch* frame) {
        sink->SetMethod(u"OnChangedPosition");
        frametest::AdviseSink(frame, sink.Get());
    }
    com::Ptr<CScriptObject> sink = MakeRecorder();
};

// The range includes its ends: longitude 112435200 to 141926400 and latitude 10444800 to 59596800.
// Each coordinate is clamped on its own and the call still succeeds.
TEST(FramePosition, SetPositionClampsToTheSystemRange) {
    struct Case {
        int32_t lon, lat, wantLon, wantLat;
    };
    // One step outside each edge lands on that edge, for example 141926401 becomes 141926400, and
    // a point exactly on two edges is unchanged. The INT_MAX and INT_MIN rows would expose
    // clamping arithmetic that overflows.
    const Case cases[] = {
        {139000000, 40000000, 139000000, 40000000}, {141926401, 40000000, 141926400, 40000000},
        {112435199, 40000000, 112435200, 40000000}, {139000000, 10444799, 139000000, 10444800},
        {139000000, 59596801, 139000000, 59596800}, {141926400, 10444800, 141926400, 10444800},
        {INT_MAX, INT_MIN, 141926400, 10444800},    {INT_MIN, INT_MAX, 112435200, 59596800},
    };
    for (const Case& c : cases) {
        FrameRig rig;
        PositionRecorder rec(rig.disp);
        // Both texts start out filled. The entries expected below are then real clearings, not
        // writes over empty values.
        rig.global.landName = u"old";
        rig.global.activeSpot = u"old spot";
        ASSERT_EQ(Call(rig.disp, u"SetPosition", {Str(u"MapWindow"), I4(c.lon), I4(c.lat)}), S_OK);
        ASSERT_EQ(rec.sink->Calls().size(), 1u);
        const auto& args = rec.sink->Calls()[0].args;
        ASSERT_EQ(args.size(), 4u);
        EXPECT_EQ(Text(args[0]), u"MapWindow");
        EXPECT_EQ(args[1].vt, VT_I4);
        EXPECT_EQ(args[1].lVal, c.wantLon) << c.lon;
        EXPECT_EQ(args[2].vt, VT_I4);
        EXPECT_EQ(args[2].lVal, c.wantLat) << c.lat;
        EXPECT_EQ(Text(args[3]), u"");
        // SetPosition clears the spot and the land name and keeps the previous position.
        EXPECT_EQ(rig.global.log, (std::vector<std::u16string>{u"ActiveSpot=", u"LandName="}));
    }
}

// Each argument arrives in the wrong type and is converted: the number 5 becomes the text "5", the
// text "130000000" becomes an integer, and 40000000.4 rounds to 40000000. Both coordinates lie
// inside the range, so clamping cannot hide a bad conversion.
TEST(FramePosition, SetPositionConvertsItsArguments) {
    FrameRig rig;
    PositionRecorder rec(rig.disp);
    ASSERT_EQ(Call(rig.disp, u"SetPosition", {I4(5), Str(u"130000000"), Variant(40000000.4)}),
              S_OK);
    ASSERT_EQ(rec.sink->Calls().size(), 1u);
    const auto& args = rec.sink->Calls()[0].args;
    EXPECT_EQ(Text(args[0]), u"5");
    EXPECT_EQ(args[1].vt, VT_I4);
    EXPECT_EQ(args[1].lVal, 130000000);
    EXPECT_EQ(args[2].vt, VT_I4);
    EXPECT_EQ(args[2].lVal, 40000000);
}

// Listeners may read the global state while handling the event, so the new spot, the previous
// position and the cleared land name must all be in place before OnChangedPosition fires.
TEST(FramePosition, SetActiveSpotRecordsBeforeTheChange) {
    struct Case {
        const char16_t* name;
        std::vector<std::u16string> globalLog;
    };
    // A named spot is stored with its position. An empty name skips SaveActiveSpot only: the
    // previous position is still saved and the land name is still cleared.
    const Case cases[] = {
        {u"Tokyo Tower",
         {u"ActiveSpot=Tokyo Tower", u"SavePrevLonLat",
          u"SaveActiveSpot:130000000,40000000,Tokyo Tower", u"LandName="}},
        {u"", {u"ActiveSpot=", u"SavePrevLonLat", u"LandName="}},
    };
    for (const Case& c : cases) {
        FrameRig rig;
        rig.global.longitude = 125000000;
        rig.global.latitude = 35000000;
        std::vector<std::u16string> logAtEvent;
        auto sink = MakeRecorder();
        // Copies the log from inside the handler. Reading it after the call would not tell whether
        // an entry was made before or after the event.
        sink->SetMethod(u"OnChangedPosition", [&](const std::vector<Variant>&, VARIANT*) {
            logAtEvent = rig.global.log;
            return S_OK;
        });
        frametest::AdviseSink(rig.disp, sink.Get());
        ASSERT_EQ(
            Call(rig.disp, u"SetActiveSpot",
                 {Str(u""), I4(130000000), I4(40000000), Variant(std::u16string_view(c.name))}),
            S_OK);
        EXPECT_EQ(logAtEvent, c.globalLog);
        // The previous position is the one the global object held before the call, 125000000 and
        // 35000000, not the requested 130000000 and 40000000.
        EXPECT_EQ(rig.global.prevLongitude, 125000000);
        EXPECT_EQ(rig.global.prevLatitude, 35000000);
        ASSERT_EQ(sink->Calls().size(), 1u);
        EXPECT_EQ(Text(sink->Calls()[0].args[3]), c.name);
    }
}

TEST(FramePosition, SetActiveSpotClampsTheEventPosition) {
    FrameRig rig;
    PositionRecorder rec(rig.disp);
    // Longitude 200000000 is above the range and latitude 0 below it, so the event must carry the
    // upper limit for one and the lower limit for the other.
    ASSERT_EQ(Call(rig.disp, u"SetActiveSpot", {Str(u""), I4(200000000), I4(0), Str(u"x")}), S_OK);
    ASSERT_EQ(rec.sink->Calls().size(), 1u);
    EXPECT_EQ(rec.sink->Calls()[0].args[1].lVal, vlnmain::kMaxLongitude);
    EXPECT_EQ(rec.sink->Calls()[0].args[2].lVal, vlnmain::kMinLatitude);
}

// The name is looked up in a fixed order. The active spot wins if it is not empty and the point is
// the current position; next comes the map's note with a suffix; then the land name, again only at
// the current position; otherwise the answer is empty.
TEST(FramePosition, GetPositionName) {
    constexpr int32_t kLon = 139000000, kLat = 40000000;
    struct Case {
        const char* what;
        bool atCentre;
        const char16_t* activeSpot;
        bool haveMap;
        HRESULT mapResult;
        Variant note;
        const char16_t* expected;
        bool mapAsked;
    };
    // Only a successful, non-empty text counts as a note. A failing call, an empty text and the
    // number 5 are all treated as no note, so at the centre they lead to "Minato". The map is not
    // asked when the spot has already decided the answer.
    const Case cases[] = {
        {"spot at the centre", true, u"Tokyo Tower", true, S_OK, Str(u"Shiba"), u"Tokyo Tower",
         false},
        {"note elsewhere", false, u"Tokyo Tower", true, S_OK, Str(u"Shiba"), u"Shiba付近", true},
        {"note at the centre without spot", true, u"", true, S_OK, Str(u"Shiba"), u"Shiba付近",
         true},
        {"empty note at the centre", true, u"", true, S_OK, Str(u""), u"Minato", true},
        {"failed note at the centre", true, u"", true, E_FAIL, Str(u"Shiba"), u"Minato", true},
        {"note not a text", true, u"", true, S_OK, I4(5), u"Minato", true},
        {"no map at the centre", true, u"", false, S_OK, Variant(), u"Minato", false},
        {"empty note elsewhere", false, u"", true, S_OK, Str(u""), u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRig rig;
        // A shift of one unit already counts as elsewhere, so the position is compared exactly and
        // without tolerance.
        rig.global.longitude = c.atCentre ? kLon : kLon + 1;
        rig.global.latitude = kLat;
        rig.global.activeSpot = c.activeSpot;
        rig.global.landName = u"Minato";
        auto map = MakeRecorder();
        map->SetMethod(u"PickNote", Returning(c.note, c.mapResult));
        if (c.haveMap) rig.frame->SetMap(map.Get());
        Variant r;
        // The call reports S_OK in every row, even when the map failed or no name was found.
        // Callers have to look at the text to tell.
        ASSERT_EQ(Call(rig.disp, u"GetPositionName", {I4(kLon), I4(kLat), I4(25000)}, &r), S_OK);
        EXPECT_EQ(Text(r), c.expected);
        // The recorder exists even in the row without a map, where it is simply not given to the
        // frame, so its call list can be checked the same way in all rows.
        EXPECT_EQ(!map->Calls().empty(), c.mapAsked);
    }
}

// The scale is turned into an index before the map sees it: 781 gives 0, 5000 gives 3, 25000 gives
// 5 and 6400000 gives 13. The coordinates 1 and 2 arrive unchanged although SetPosition would have
// clamped them.
TEST(FramePosition, GetPositionNameAsksTheMapWithTheScaleIndex) {
    struct Case {
        int32_t scale, index;
    };
    for (const Case& c : {Case{25000, 5}, Case{781, 0}, Case{6400000, 13}, Case{5000, 3}}) {
        FrameRig rig;
        auto map = MakeRecorder();
        map->SetMethod(u"PickNote");
        rig.frame->SetMap(map.Get());
        Variant r;
        ASSERT_EQ(Call(rig.disp, u"GetPositionName", {I4(1), I4(2), I4(c.scale)}, &r), S_OK);
        ASSERT_EQ(map->Calls().size(), 1u);
        const auto& args = map->Calls()[0].args;
        ASSERT_EQ(args.size(), 5u);
        const int32_t expected[] = {1, 2, c.index, 50, -1};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(args[i].vt, VT_I4);
            EXPECT_EQ(args[i].lVal, expected[i]) << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Logos
// ---------------------------------------------------------------------------------------------
TEST(FrameLogo, ExistLogoAnswersTheLowBitsOfTheMapsAnswer) {
    struct Case {
        bool haveMap;
        HRESULT hr;
        Variant answer;
        int16_t expected;
    };
    const Case cases[] = {
        {true, S_OK, Variant(static_cast<int16_t>(-1)), -1},
        {true, S_OK, Variant(static_cast<int16_t>(0)), 0},
        {true, S_OK, Variant(true), -1},
        {true, S_OK, I4(0x0001FFFF), -1},
        {true, S_OK, I4(0x00010000), 0},
        {true, E_FAIL, Variant(static_cast<int16_t>(-1)), 0},
        {true, S_OK, Variant(), 0},
        {false, S_OK, Variant(), 0},
    };
    for (const Case& c : cases) {
        FrameRig rig;
        auto map = MakeRecorder();
        map->SetMethod(u"ExistLogo", Returning(c.answer, c.hr));
        if (c.haveMap) rig.frame->SetMap(map.Get());
        Variant r;
        ASSERT_EQ(Call(rig.disp, u"ExistLogo", {I4(1), I4(2), I4(3), I4(4)}, &r), S_OK);
        // The answer is a 16-bit integer even when the map replied with a Boolean, so callers must
        // not expect VT_BOOL.
        EXPECT_EQ(r.vt, VT_I2);
        EXPECT_EQ(r.iVal, c.expected);
    }
}

TEST(FrameLogo, LogoCallsPassTheirArgumentsAsTheyCame) {
    FrameRig rig;
    auto map = MakeRecorder();
    map->SetMethod(u"ExistLogo");
    // S_FALSE is a success code that differs from S_OK. Getting it back from the frame shows that
    // the map's own result is passed on and not replaced by a plain success.
    map->SetMethod(u"GetLogoInfo", [](const std::vector<Variant>&, VARIANT*) { return S_FALSE; });
    rig.frame->SetMap(map.Get());
    // Four different types, none of them VT_I4. If the frame converted arguments here as it does
    // in SetPosition, the types checked below would no longer match.
    const std::vector<Variant> args = {Variant(1.5), Str(u"2"), Variant(true),
                                       Variant(static_cast<int16_t>(4))};
    Variant r;
    ASSERT_EQ(Call(rig.disp, u"ExistLogo", args, &r), S_OK);
    EXPECT_EQ(Call(rig.disp, u"GetLogoInfo", args, &r), S_FALSE);
    ASSERT_EQ(map->Calls().size(), 2u);
    for (const auto& call : map->Calls()) {
        ASSERT_EQ(call.args.size(), 4u);
        EXPECT_EQ(call.args[0].vt, VT_R8);
        EXPECT_EQ(call.args[0].dblVal, 1.5);
        EXPECT_EQ(Text(call.args[1]), u"2");
        EXPECT_EQ(call.args[2].vt, VT_BOOL);
        EXPECT_EQ(call.args[3].vt, VT_I2);
        EXPECT_EQ(call.args[3].iVal, 4);
    }
    rig.frame->SetMap(nullptr);
    // Without a map GetLogoInfo fails, unlike ExistLogo, which answers 0 and succeeds.
    EXPECT_EQ(Call(rig.disp, u"GetLogoInfo", args, &r), E_FAIL);
}

// ---------------------------------------------------------------------------------------------
// Clipboard
// ---------------------------------------------------------------------------------------------
com::DispPtr ClipItem(const char16_t* type, const std::u16string& text) {
    com::DispPtr item = core::NewItem();
    if (type) {
        Variant t = Str(type);
        core::PutItemProperty(item, u"type", &t);
    }
    Variant value{std::u16string_view(text)};
    core::PutItemProperty(item, u"Text", &value);
    return item;
}

// Three outcomes are kept apart: S_OK after a write, S_FALSE when the type is not exactly CF_TEXT
// and nothing is written, and E_FAIL when a property cannot be read or the clipboard refuses.
TEST(FrameClipboard, WriteClipboard) {
    struct Case {
        const char* what;
        com::DispPtr item;
        bool clipboardWorks;
        HRESULT expected;
        std::vector<std::string> written;
    };
    // Has a type but no Text, so the read of the text fails after the type was accepted. The
    // recorder below has neither property and fails one step earlier.
    auto noText = MakeRecorder();
    noText->SetProperty(u"type", Str(u"CF_TEXT"));
    auto noType = MakeRecorder();
    // The Kanji become two CP932 bytes each. Their literal is split before "abc" because a hex
    // escape would otherwise swallow those letters as further digits. In the NUL row five
    // characters go in and only "ab" comes out. The failing clipboard still receives "x", since
    // the failure is known only after the attempt.
    const Case cases[] = {
        {"text in CP932",
         ClipItem(u"CF_TEXT", u"漢字abc"),
         true,
         S_OK,
         {"\x8A\xBF\x8E\x9A"
          "abc"}},
        {"empty text", ClipItem(u"CF_TEXT", u""), true, S_OK, {""}},
        {"cut at a NUL", ClipItem(u"CF_TEXT", std::u16string(u"ab\0cd", 5)), true, S_OK, {"ab"}},
        {"clipboard fails", ClipItem(u"CF_TEXT", u"x"), false, E_FAIL, {"x"}},
        {"lower-case type", ClipItem(u"cf_text", u"x"), true, S_FALSE, {}},
        {"other type", ClipItem(u"CF_UNICODETEXT", u"x"), true, S_FALSE, {}},
        {"type never set", ClipItem(nullptr, u"x"), true, S_FALSE, {}},
        {"type unreadable", com::DispPtr(noType.Get()), true, E_FAIL, {}},
        {"text unreadable", com::DispPtr(noText.Get()), true, E_FAIL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRig rig;
        rig.host.clipboardWorks = c.clipboardWorks;
        EXPECT_EQ(Call(rig.disp, u"WriteClipboard", {Variant(c.item.Get())}), c.expected);
        EXPECT_EQ(rig.host.clipboard, c.written);
    }
    FrameRig rig;
    // A number and a null object are both refused before the clipboard is touched, which is why
    // one rig can serve both calls.
    EXPECT_EQ(Call(rig.disp, u"WriteClipboard", {I4(3)}), E_FAIL);
    EXPECT_EQ(Call(rig.disp, u"WriteClipboard", {Variant(static_cast<IDispatch*>(nullptr))}),
              E_FAIL);
    EXPECT_TRUE(rig.host.clipboard.empty());
}

// ---------------------------------------------------------------------------------------------
// Plug-ins
// ---------------------------------------------------------------------------------------------
struct PluginEvents {
    explicit PluginEvents(IDispatch* frame) {
        sink->SetMethod(u"OnStartPlugin", [this](const std::vector<Variant>& a, VARIANT*) {
            log.push_back("start:" + Narrow(a));
            return S_OK;
        });
        sink->SetMethod(u"OnStopPlugin", [this](const std::vector<Variant>& a, VARIANT*) {
            log.push_back("stop:" + Narrow(a));
            return S_OK;
        });
        frametest::AdviseSink(frame, sink.Get());
    }
    static std::string Narrow(const std::vector<Variant>& a) {
        EXPECT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].vt, VT_BSTR);
        std::u16string_view s = a[0].StrView();
        return std::string(s.begin(), s.end());
    }
    std::vector<std::string> log;
    com::Ptr<CScriptObject> sink = MakeRecorder();
};

// Only real changes are announced. Starting a running plug-in and stopping an unknown one both
// succeed without an event or a message box, so four calls leave two log entries.
TEST(FramePlugins, StartAndStop) {
    FrameRig rig;
    PluginEvents ev(rig.disp);
    rig.plugins->Add(u"Search");
    ASSERT_EQ(Call(rig.disp, u"StartPlugin", {Str(u"Search")}), S_OK);
    ASSERT_EQ(Call(rig.disp, u"StartPlugin", {Str(u"Search")}), S_OK);  // already running
    ASSERT_EQ(Call(rig.disp, u"StopPlugin", {Str(u"Search")}), S_OK);
    ASSERT_EQ(Call(rig.disp, u"StopPlugin", {Str(u"Nope")}), S_OK);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"start:Search", "stop:Search"}));
    EXPECT_TRUE(rig.host.boxes.empty());
}

// The caller gets S_OK even though the start failed; the failure reaches the user through one
// message box, and no start event is fired.
TEST(FramePlugins, StartFailureShowsTheIdAndHresult) {
    struct Case {
        HRESULT createResult;
        bool known;
        const char16_t* text;
    };
    // The result is printed as a signed decimal: E_FAIL, 0x80004005, shows as -2147467259 for an
    // unknown id, and REGDB_E_CLASSNOTREG, 0x80040154, shows as -2147221164 for a known plug-in
    // that cannot be created.
    const Case cases[] = {
        {S_OK, false, u"起動に失敗しました。[Nope -2147467259]\n"},
        {REGDB_E_CLASSNOTREG, true, u"起動に失敗しました。[Nope -2147221164]\n"},
    };
    for (const Case& c : cases) {
        for (const char16_t* name : {u"StartPlugin", u"ExecPlugin"}) {
            FrameRig rig;
            PluginEvents ev(rig.disp);
            if (c.known) rig.plugins->Add(u"Nope", c.createResult);
            std::vector<Variant> args = {Str(u"Nope")};
            // ExecPlugin needs a job as its second argument. Without it the call would end as a
            // bad parameter count and never reach the failing start.
            if (std::u16string_view(name) == u"ExecPlugin")
                args.emplace_back(core::NewItem().Get());
            ASSERT_EQ(Call(rig.disp, name, args), S_OK);
            ASSERT_EQ(rig.host.boxes.size(), 1u);
            EXPECT_EQ(rig.host.boxes[0].text, c.text);
            EXPECT_EQ(rig.host.boxes[0].caption, u"Norvik Veloranet");
            EXPECT_EQ(rig.host.boxes[0].style, vlnmain::kMbOk);
            EXPECT_TRUE(ev.log.empty());
        }
    }
}

TEST(FramePlugins, ExecPluginStoresTheJobAndRestarts) {
    FrameRig rig;
    PluginEvents ev(rig.disp);
    rig.plugins->Add(u"Print");
    auto job = core::NewItem();
    ASSERT_EQ(Call(rig.disp, u"ExecPlugin", {Str(u"Print"), Variant(job.Get())}), S_OK);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"start:Print"}));
    Variant wakeup;
    // The job travels through the Wakeup property of the plug-in's work object, and it must be the
    // same object the caller passed, not a copy.
    ASSERT_EQ(rig.plugins->GetPluginWork(u"Print").GetPropertyByName(u"Wakeup", &wakeup), S_OK);
    EXPECT_EQ(wakeup.vt, VT_DISPATCH);
    EXPECT_EQ(wakeup.pdispVal, job.Get());

    // Running: stopped first through the frame, then started again.
    auto job2 = core::NewItem();
    ASSERT_EQ(Call(rig.disp, u"ExecPlugin", {Str(u"Print"), Variant(job2.Get())}), S_OK);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"start:Print", "stop:Print", "start:Print"}));
    ASSERT_EQ(rig.plugins->GetPluginWork(u"Print").GetPropertyByName(u"Wakeup", &wakeup), S_OK);
    // The second job replaces the first one and is not queued behind it.
    EXPECT_EQ(wakeup.pdispVal, job2.Get());
}

// Storing the job must not create a record for an unknown id. The restart is attempted all the
// same, and its failure produces the usual message box.
TEST(FramePlugins, ExecPluginWithoutRecordStoresNothing) {
    FrameRig rig;
    ASSERT_EQ(Call(rig.disp, u"ExecPlugin", {Str(u"Ghost"), Variant(core::NewItem().Get())}), S_OK);
    EXPECT_TRUE(rig.plugins->records.empty());
    EXPECT_EQ(rig.plugins->log, (std::vector<std::u16string>{u"restart:Ghost"}));
    ASSERT_EQ(rig.host.boxes.size(), 1u);
    EXPECT_EQ(rig.host.boxes[0].text, u"起動に失敗しました。[Ghost -2147467259]\n");
}

// The count must be exactly zero for ExecPlugin to run, so an unlock too many blocks it just like
// a lock. From 0 the steps go up to 2, down through 0 to -2 and back to 0, and the job runs only
// at the two zeros.
TEST(FramePlugins, ExecPluginIsDroppedWhileTheCountIsNotZero) {
    FrameRig rig;
    rig.plugins->Add(u"Print");
    // Each step: the call, the count it answers (if any), whether an ExecPlugin afterwards runs.
    struct Step {
        const char16_t* call;
        int32_t count;
        bool execRuns;
    };
    const Step steps[] = {
        {u"LockExecPlugin", 1, false},    {u"LockExecPlugin", 2, false},
        {u"UnlockExecPlugin", 1, false},  {u"UnlockExecPlugin", 0, true},
        {u"UnlockExecPlugin", -1, false}, {u"UnlockExecPlugin", -2, false},
        {u"LockExecPlugin", -1, false},   {u"LockExecPlugin", 0, true},
    };
    for (const Step& s : steps) {
        Variant r;
        ASSERT_EQ(Call(rig.disp, s.call, {}, &r), S_OK);
        EXPECT_EQ(r.vt, VT_I4);
        EXPECT_EQ(r.lVal, s.count);
        rig.plugins->log.clear();
        // Removes the job left by an earlier step. Otherwise a dropped call would look as if it
        // had stored its job.
        rig.plugins->records[u"Print"].work = nullptr;
        auto job = core::NewItem();
        // A dropped call still answers S_OK, so a caller cannot tell from the result that its job
        // was ignored.
        ASSERT_EQ(Call(rig.disp, u"ExecPlugin", {Str(u"Print"), Variant(job.Get())}), S_OK);
        EXPECT_EQ(!rig.plugins->log.empty(), s.execRuns) << s.count;
        EXPECT_EQ(rig.plugins->records[u"Print"].work != nullptr, s.execRuns) << s.count;
    }
    // The count is changed before the result pointer is checked: it goes from 0 to 1 although the
    // call fails, and the unlock below brings it back to 0.
    EXPECT_EQ(Call(rig.disp, u"LockExecPlugin", {}, nullptr), E_POINTER);
    Variant r;
    ASSERT_EQ(Call(rig.disp, u"UnlockExecPlugin", {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 0);  // the call without result still counted
}

// ---------------------------------------------------------------------------------------------
// Quit
// ---------------------------------------------------------------------------------------------
TEST(FrameQuit, QuitApplicationSetsTheFlagsAndHandsOver) {
    struct Case {
        Variant restart;
        bool expected;
    };
    // Only the value 1 asks for a restart, after conversion to a number, so the text "1" counts
    // while 2 and -1 do not. Testing for any non-zero value would break those two rows.
    const Case cases[] = {
        {I4(1), true}, {I4(0), false}, {I4(2), false}, {I4(-1), false}, {Str(u"1"), true},
    };
    for (const Case& c : cases) {
        FrameRig rig;
        ASSERT_EQ(Call(rig.disp, u"QuitApplication", {c.restart}), S_OK);
        EXPECT_EQ(rig.frame->RestartRequested(), c.expected);
        // The host is told to quit exactly once and gets the same value that the frame reports
        // through RestartRequested.
        EXPECT_EQ(rig.host.quits, std::vector<bool>{c.expected});
        EXPECT_EQ(rig.news.cancels, 1);
        // The news is done: a first switch to on-line no longer shows it.
        rig.SetOnLineState(true);
        ASSERT_EQ(Call(rig.disp, u"SetOnLine", {}), S_OK);
        EXPECT_EQ(rig.news.requests, 0);
    }
}

}  // namespace
