// The map object: its name table, the settings of section "Map" with the map-folder check,
// the Note modes, the events to its sinks and to the frame, and the waits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Programs/Applications/VLNMap/cache/CacheConvert.h"
#include "Programs/Applications/VLNMap/object/MapObject.h"
#include "Programs/Applications/VLNMap/testing/RecordingDispatch.h"
#include "Programs/Applications/VLNMap/testing/MapSession.h"
#include "Programs/Applications/VLNMap/testing/RequestFakes.h"
#include "core/Item.h"
#include "core/Profile.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"

namespace vlnmap {
namespace {

using testing::CRecordingDispatch;

using testing::CallByName;

// Each test drives the object by script name through IDispatch, as a script would, with a
// recording frame, a fake transport and message boxes that are only noted down. A test that needs
// stored settings calls Section before Connect, because the object gets to the profile through the
// frame.
class MapObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loop::Init());
        setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        auto backend = std::make_unique<ui::HeadlessBackend>();
        // The raw pointer is taken before ownership moves to the ui layer. It is good until
        // TearDown sets the backend to null.
        boxes_ = backend.get();
        ui::SetBackend(std::move(backend));
        frame_ = testing::MakeFrame();
        frame_->handlers[u"Advise"] = [](DISPPARAMS* p, VARIANT*) {
            // IDispatch passes arguments last first, so rgvarg[0] is the last argument of Advise,
            // the cookie reference. The 77 written here is what the object has to give back to
            // UnAdvise later.
            VARIANT& cookie = p->rgvarg[0];
            if (cookie.vt & VT_BYREF) *cookie.plVal = 77;
            return S_OK;
        };
        profile_ = frame_->shared->profile;
        defaultFolder_ = env_.Path("default-cache");
    }
    void TearDown() override {
        // The recorder keeps the arguments it was called with (the object itself among them).
        frame_->calls.clear();
        // The object goes before the backend and the loop are taken down, so its destructor still
        // finds both in place.
        object_ = nullptr;
        ui::SetBackend(nullptr);
        loop::Shutdown();
    }

    // By default waits run on the virtual clock. Tests that start the request thread and wait for
    // its answers ask for the real clock, since that thread needs real time to reply. Calling this
    // again replaces the object of the previous round, which the looping tests rely on.
    void MakeObject(IPictureBuilder* builder = nullptr, bool realClock = false) {
        object_ = com::Make<CMapObject>();
        ASSERT_TRUE(object_);
        MapObjectParts parts;
        parts.transport = std::make_unique<testing::FakeTransport>();
        // The object gets a plain pointer, so the builder has to live longer than the object. The
        // fixture's own builder does, as TearDown releases the object first.
        parts.builder = builder ? builder : &fakeBuilder_;
        parts.clock = realClock ? WaitClock::System() : clock_.Make();
        // Replaces the default start delay of 1000 ms, so that tests do not wait for it.
        parts.startDelay = std::chrono::milliseconds(0);
        parts.defaultFolder = defaultFolder_;
        ASSERT_EQ(object_->Init(std::move(parts)), S_OK);
    }

    // A "Map" section with the given keys.
    void Section(std::vector<std::pair<const char16_t*, com::Variant>> keys) {
        com::DispPtr item = core::NewItem();
        for (auto& [k, v] : keys) core::PutItemProperty(item.Get(), k, &v);
        ASSERT_EQ(profile_->Write(u"Map", item.Get()), S_OK);
    }

    void Connect() {
        ASSERT_EQ(CallByName(object_->Dispatch(), u"ConnectFrame", DISPATCH_METHOD,
                       {com::Variant(static_cast<IDispatch*>(frame_.Get()))}),
                  S_OK);
    }

    // Reads the profile itself and not the object's settings, so it shows what was really written.
    // A missing section gives an empty variant.
    com::Variant Written(const char16_t* key) {
        com::DispPtr item = profile_->Read(u"Map");
        com::Variant v;
        if (item) item.GetPropertyByName(key, &v);
        return v;
    }

    vln::testing::ScratchUserEnv env_{"mapobject"};
    ui::HeadlessBackend* boxes_ = nullptr;
    com::Ptr<core::CProfile> profile_;
    com::Ptr<CRecordingDispatch> frame_;
    testing::FakeBuilder fakeBuilder_;
    testing::VirtualClock clock_;
    std::string defaultFolder_;
    com::Ptr<CMapObject> object_;
};

// Pins the contract with the scripts: ids run without gaps from 1000 for Advise to 1034 for Cache,
// with the methods up to 1022 and the properties from 1023. A name put in the middle of the table
// would shift the ids after it and fail here. No frame is connected, so names must resolve without
// one.
TEST_F(MapObjectTest, NameTableGivesEveryNameItsIdAndKind) {
    MakeObject();
    struct Row {
        const char16_t* name;
        DISPID id;
        MemberKind kind;
    };
    const MemberKind m = MemberKind::Method;
    const MemberKind p = MemberKind::Property;
    const Row rows[] = {
        {u"Advise", 1000, m},          {u"UnAdvise", 1001, m},        {u"ConnectFrame", 1002, m},
        {u"DisconnectFrame", 1003, m}, {u"CreateView", 1004, m},      {u"CreatePrintView", 1005, m},
        {u"Reduce", 1006, m},          {u"Reload", 1007, m},          {u"PickNote", 1008, m},
        {u"Refresh", 1009, m},         {u"Lock", 1010, m},            {u"OnQuitApplication", 1011, m},
        {u"OnChangedOnLine", 1012, m}, {u"OnChangedOffLine", 1013, m}, {u"GetScaleMask", 1014, m},
        {u"CheckCacheData", 1015, m},  {u"ConvertCacheData", 1016, m}, {u"DeleteCacheData", 1017, m},
        {u"Start", 1018, m},           {u"LockCache", 1019, m},       {u"ApplySetting", 1020, m},
        {u"ExistLogo", 1021, m},       {u"GetLogoInfo", 1022, m},     {u"CacheFolder", 1023, p},
        {u"ObjectColor", 1024, p},     {u"Palette", 1025, p},         {u"Note", 1026, p},
        {u"Division", 1027, p},        {u"CenterMark", 1028, p},      {u"LGage", 1029, p},
        {u"Logo", 1030, p},            {u"Arrow", 1031, p},           {u"Signal", 1032, p},
        {u"Magnify", 1033, p},         {u"Cache", 1034, p},
    };
    for (const Row& r : rows) {
        DISPID id = 0;
        LPOLESTR n = const_cast<LPOLESTR>(r.name);
        ASSERT_EQ(object_->Dispatch()->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK)
            << std::string(r.name, r.name + std::char_traits<char16_t>::length(r.name));
        EXPECT_EQ(id, r.id);
        EXPECT_EQ(com::GetMemberKind(object_->Dispatch(), id), r.kind);
    }
    // Names match by exact case, so "advise" is unknown although "Advise" has id 1000.
    DISPID id = 0;
    LPOLESTR lower = const_cast<LPOLESTR>(u"advise");
    EXPECT_EQ(object_->Dispatch()->GetIDsOfNames(IID_NULL, &lower, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

// The object hands itself to the frame as VT_UNKNOWN and keeps the cookie it gets back. UnAdvise
// must carry that same 77, typed VT_UI4 because the cookie is held unsigned.
TEST_F(MapObjectTest, ConnectAdvisesTheFrameAndDisconnectUnadvisesWithItsCookie) {
    MakeObject();
    Connect();
    ASSERT_EQ(frame_->CallsOf(u"Advise").size(), 1u);
    EXPECT_EQ(frame_->CallsOf(u"Advise")[0].args[0].vt, VT_UNKNOWN);
    ASSERT_EQ(CallByName(object_->Dispatch(), u"DisconnectFrame", DISPATCH_METHOD, {}), S_OK);
    const auto un = frame_->CallsOf(u"UnAdvise");
    ASSERT_EQ(un.size(), 1u);
    EXPECT_EQ(un[0].args[0].vt, VT_UI4);
    EXPECT_EQ(un[0].args[0].ulVal, 77u);
}

// With no section stored the settings keep their initial values, and the default folder is made
// without a question to the user, so no message box may appear.
TEST_F(MapObjectTest, DefaultsWithoutASectionUseTheDefaultFolder) {
    MakeObject();
    Connect();
    EXPECT_EQ(object_->Settings().note, u"AllDisplay");
    EXPECT_EQ(object_->Settings().magnify, 1);
    EXPECT_EQ(object_->UsedFolder(), defaultFolder_);
    EXPECT_TRUE(std::filesystem::is_directory(defaultFolder_));
    EXPECT_TRUE(boxes_->calls().empty());
}

// A value out of range falls back to 1 and is not moved to the nearest bound: 3 reads as 1, not as
// 2. Each round stores a new section and makes a new object to read it.
TEST_F(MapObjectTest, MagnifyOutsideOneToTwoReadsAsOne) {
    const struct {
        int32_t stored;
        int32_t read;
    } cases[] = {{3, 1}, {2, 2}, {0, 1}, {-5, 1}, {1, 1}};
    for (const auto& c : cases) {
        Section({{u"Magnify", com::Variant(c.stored)}});
        MakeObject();
        Connect();
        EXPECT_EQ(object_->Settings().magnify, c.read) << c.stored;
    }
}

// The fallback is for the session only. UsedFolder moves to the default folder while the setting
// keeps the user's path, and ApplySetting must write that path and not the fallback; otherwise one
// start with a locked folder would lose the user's choice.
TEST_F(MapObjectTest, AReadOnlyFolderWarnsUsesTheDefaultAndKeepsTheSetting) {
    const std::string ro = env_.Path("readonly-maps");
    std::filesystem::create_directories(ro);
    // Mode 0555 allows listing and entering but not writing.
    chmod(ro.c_str(), 0555);
    Section({{u"DataFolder", com::Variant(std::u16string_view(text::Utf8ToUtf16(ro)))}});
    MakeObject();
    Connect();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->calls()[0].text,
              u"地図フォルダが書込み禁止の為、一時的に初期設定フォルダに戻します。");
    EXPECT_EQ(boxes_->calls()[0].caption, u"地図");
    EXPECT_EQ(object_->UsedFolder(), defaultFolder_);
    ASSERT_EQ(CallByName(object_->Dispatch(), u"ApplySetting", DISPATCH_METHOD, {}), S_OK);
    EXPECT_EQ(Written(u"DataFolder").StrView(), text::Utf8ToUtf16(ro));
    chmod(ro.c_str(), 0755);
}

// A path that exists but is no folder cannot be created, so one warning appears in place of the
// yes/no question, and the setting still keeps the path.
TEST_F(MapObjectTest, AFileInTheFoldersPlaceWarnsAndUsesTheDefault) {
    const std::string file = env_.Path("not-a-folder");
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    Section({{u"DataFolder", com::Variant(std::u16string_view(text::Utf8ToUtf16(file)))}});
    MakeObject();
    Connect();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->calls()[0].style & ui::MB_ICONMASK, ui::MB_ICONWARNING);
    EXPECT_EQ(object_->UsedFolder(), defaultFolder_);
    EXPECT_EQ(object_->Settings().dataFolder, file);
}

// Yes gives one box, the question, and the folder is made and used. No gives two, the question and
// then the notice that the default folder is used for now. The setting keeps the missing path
// either way, so only UsedFolder tells the two outcomes apart.
TEST_F(MapObjectTest, AMissingFolderIsCreatedOnYesAndLeftOnNo) {
    const struct {
        int answer;
        bool created;
        size_t boxes;
    } cases[] = {{ui::IDYES, true, 1}, {ui::IDNO, false, 2}};
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives each round its own path; with a shared one the No round would find the
        // folder that the Yes round had made. The path is two levels deep, so the parent has to be
        // created as well.
        const std::string missing = env_.Path("missing-" + std::to_string(n++) + "/maps");
        boxes_->ClearCalls();
        // The answer is queued ahead of Connect because the question comes up while the object
        // connects.
        boxes_->QueueResult(c.answer);
        Section({{u"DataFolder", com::Variant(std::u16string_view(text::Utf8ToUtf16(missing)))}});
        MakeObject();
        Connect();
        ASSERT_EQ(boxes_->calls().size(), c.boxes);
        EXPECT_NE(boxes_->calls()[0].text.find(text::Utf8ToUtf16(missing)), std::u16string::npos);
        EXPECT_EQ(boxes_->calls()[0].style & ui::MB_TYPEMASK, ui::MB_YESNO);
        EXPECT_EQ(std::filesystem::is_directory(missing), c.created);
        EXPECT_EQ(object_->UsedFolder(), c.created ? missing : defaultFolder_);
        EXPECT_EQ(object_->Settings().dataFolder, missing);
        if (!c.created) {
            EXPECT_EQ(boxes_->calls()[1].text, u"一時的に初期設定フォルダに戻します。");
        }
    }
}

TEST_F(MapObjectTest, NoteModesSwitchStylesAndSymbols) {
    Section({{u"Logo", com::Variant(int16_t{-1})}});
    MakeObject();
    Connect();
    // Railway: symbols 1-199 hidden, symbol 0 keeps its switch; the railway colours stay on.
    const uint8_t before0 = object_->Styles().symbolSwitch[0];
    CallByName(object_->Dispatch(), u"Note", DISPATCH_PROPERTYPUT, {com::Variant(std::u16string_view(u"Railway"))});
    // Setting Note is followed by ApplySetting, which puts the mode into the style tables and
    // writes the section; both effects are checked below.
    ASSERT_EQ(CallByName(object_->Dispatch(), u"ApplySetting", DISPATCH_METHOD, {}), S_OK);
    EXPECT_EQ(object_->Styles().symbolSwitch[0], before0);
    for (int c = 1; c <= 199; ++c) EXPECT_EQ(object_->Styles().symbolSwitch[c], 0) << c;
    EXPECT_EQ(object_->NoteModeSwitch(), 0);
    EXPECT_EQ(Written(u"Note").StrView(), u"Railway");

    // Back to AllDisplay: the master flags return.
    CallByName(object_->Dispatch(), u"Note", DISPATCH_PROPERTYPUT, {com::Variant(std::u16string_view(u"AllDisplay"))});
    CallByName(object_->Dispatch(), u"ApplySetting", DISPATCH_METHOD, {});
    // AllDisplay does not simply switch every symbol on. Each switch takes the value of its master
    // flag, so a symbol whose flag is off stays hidden.
    const SymbolFlags master = object_->RequestThread()->MasterSymbolFlags();
    for (int c = 0; c <= 199; ++c)
        EXPECT_EQ(object_->Styles().symbolSwitch[c], master[c] ? 1 : 0) << c;
    EXPECT_EQ(object_->NoteModeSwitch(), 1);
}

// A display change while the request thread cannot pause (it is in the middle of a request)
// leaves the style tables and the palette alone; it is made once the thread pauses.
TEST_F(MapObjectTest, DisplayChangesWaitForTheRequestThreadsPause) {
    // The real clock: the closing question waits for the thread's answer in real time.
    MakeObject(nullptr, true);
    Connect();
    ASSERT_EQ(CallByName(object_->Dispatch(), u"Start", DISPATCH_METHOD, {}), S_OK);
    // From here the fake builder blocks the request thread inside its next call. The logo question
    // below is that call, so the thread is in the middle of a request and cannot answer when asked
    // to pause.
    fakeBuilder_.Hold();
    object_->RequestThread()->PostExistLogo({1, 0, 0, 0});
    ASSERT_TRUE(fakeBuilder_.WaitUntilHeld());

    // Copies, not references, so that the comparison below would notice a change made in the live
    // tables.
    const MapStyleTables styles = object_->Styles();
    const Palette palette = object_->ScreenPalette();
    CallByName(object_->Dispatch(), u"Note", DISPATCH_PROPERTYPUT,
               {com::Variant(std::u16string_view(u"Address"))});
    CallByName(object_->Dispatch(), u"Division", DISPATCH_PROPERTYPUT, {com::Variant(int16_t{-1})});
    // The calls succeed although nothing can be drawn differently yet. The changes are kept as
    // pending, and the caller is not told that they wait.
    ASSERT_EQ(CallByName(object_->Dispatch(), u"ApplySetting", DISPATCH_METHOD, {}), S_OK);
    ASSERT_EQ(CallByName(object_->Dispatch(), u"ObjectColor", DISPATCH_PROPERTYPUT,
                         {com::Variant(int32_t{5}), com::Variant(int32_t{0x123456})}),
              S_OK);
    // Nothing the thread reads has changed under it.
    EXPECT_EQ(object_->Styles().symbolSwitch, styles.symbolSwitch);
    EXPECT_EQ(object_->NoteModeSwitch(), 1);
    EXPECT_EQ(object_->ScreenPalette(), palette);
    EXPECT_TRUE(object_->DisplayChangesWaiting());

    fakeBuilder_.Release();
    // The loop has to be pumped, because the pending changes are made on this thread in a drain
    // tick and not by the request thread. The limit is 3000 turns of 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && object_->DisplayChangesWaiting(); ++i) {
        loop::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(object_->DisplayChangesWaiting());
    EXPECT_EQ(object_->NoteModeSwitch(), 0);
    for (int c = 0; c <= 199; ++c) EXPECT_EQ(object_->Styles().symbolSwitch[c], 0) << c;
    // All three pending kinds must arrive together: the note mode, the red of Division in entry 38
    // and the single colour in entry 5. A palette loaded after the colour was set could wipe entry
    // 5 out again.
    EXPECT_EQ(object_->ScreenPalette()[38], MakeColorRef(255, 0, 0));
    EXPECT_EQ(object_->ScreenPalette()[5], 0x123456u);
    // The thread runs again.
    com::Variant r;
    // A thread left paused after the changes would never answer, and the result would be 0. The -1
    // shows that it was let go again.
    ASSERT_EQ(CallByName(object_->Dispatch(), u"ExistLogo", DISPATCH_METHOD,
                         {com::Variant(int32_t{1}), com::Variant(int32_t{0}), com::Variant(int32_t{0}),
                          com::Variant(int32_t{0})},
                         &r),
              S_OK);
    EXPECT_EQ(r.iVal, -1);
    CallByName(object_->Dispatch(), u"OnQuitApplication", DISPATCH_METHOD, {});
}

// An unknown mode is refused without touching the switches, and "alldisplay" counts as unknown
// because the comparison is by exact case. ApplySetting does not stop there: it queues its reload
// and writes the string as it was given.
TEST_F(MapObjectTest, AnUnknownNoteChangesNothingButApplySettingStillReloadsAndWrites) {
    Section({{u"Note", com::Variant(std::u16string_view(u"NoDisplay"))}});
    MakeObject();
    Connect();
    const MapStyleTables before = object_->Styles();
    const struct {
        const char16_t* note;
    } cases[] = {{u""}, {u"alldisplay"}, {u"Everything"}};
    for (const auto& c : cases) {
        CallByName(object_->Dispatch(), u"Note", DISPATCH_PROPERTYPUT, {com::Variant(std::u16string_view(c.note))});
        EXPECT_EQ(object_->ApplyNoteMode(), kNoteUnknown);
        // Start is not called in this test, so queued requests stay where Snapshot can see them.
        const size_t queued = object_->RequestThread()->Queue().Size();
        ASSERT_EQ(CallByName(object_->Dispatch(), u"ApplySetting", DISPATCH_METHOD, {}), S_OK);
        EXPECT_EQ(object_->Styles().symbolSwitch, before.symbolSwitch);
        bool reload = false;
        for (const auto& r : object_->RequestThread()->Queue().Snapshot())
            reload = reload || r->kind == kReqReload;
        EXPECT_TRUE(reload);
        // Growth is not demanded, since from the second round on a reload from the round before
        // may already be in the queue.
        EXPECT_GE(object_->RequestThread()->Queue().Size(), queued);
        EXPECT_EQ(Written(u"Note").StrView(), std::u16string_view(c.note));
    }
}

// Sinks are asked in the order they advised. The continue flag starts at 1, and the first sink to
// write 0 ends the walk, so the second sink must not have been called at all.
TEST_F(MapObjectTest, TheFirstSinkThatStopsTheReductionEndsTheWalk) {
    MakeObject();
    auto first = testing::MakeRecorder();
    auto second = testing::MakeRecorder();
    first->handlers[u"OnProgressReduce"] = [](DISPPARAMS* p, VARIANT*) {
        EXPECT_EQ(*p->rgvarg[0].plVal, 1);
        *p->rgvarg[0].plVal = 0;
        return S_OK;
    };
    int32_t c1 = 0, c2 = 0;
    // The object writes each cookie through the reference: 1 for the first sink and 2 for the
    // second.
    for (auto* s : {first.Get(), second.Get()}) {
        int32_t* cookie = s == first.Get() ? &c1 : &c2;
        ASSERT_EQ(CallByName(object_->Dispatch(), u"Advise", DISPATCH_METHOD,
                       {com::Variant(static_cast<IDispatch*>(s)), com::Variant::ByRef(VT_I4, cookie)}),
                  S_OK);
    }
    EXPECT_EQ(c1, 1);
    EXPECT_EQ(c2, 2);
    EXPECT_FALSE(object_->OnReduceProgress());
    EXPECT_EQ(first->CallsOf(u"OnProgressReduce").size(), 1u);
    EXPECT_TRUE(second->CallsOf(u"OnProgressReduce").empty());

    // Without a sink that stops it the reduction goes on, and events reach both sinks.
    first->handlers.clear();
    // With the handlers gone nobody writes to the flag, so it stays 1 and the answer is to go on.
    EXPECT_TRUE(object_->OnReduceProgress());
    object_->OnWriteError();
    EXPECT_EQ(second->CallsOf(u"OnWriteError").size(), 1u);
    // Cookie 9 was never handed out, so the call fails and both sinks stay connected. Taking back
    // the first cookie then stops the events to the first sink.
    EXPECT_EQ(CallByName(object_->Dispatch(), u"UnAdvise", DISPATCH_METHOD, {com::Variant(int32_t{9})}), E_FAIL);
    EXPECT_EQ(CallByName(object_->Dispatch(), u"UnAdvise", DISPATCH_METHOD, {com::Variant(c1)}), S_OK);
    object_->OnLastChance();
    EXPECT_TRUE(first->CallsOf(u"OnLastChance").empty());
}

// These events go to the connected frame; no sink has advised. The variant types matter as well as
// the values, since the frame's handlers receive them as they are.
TEST_F(MapObjectTest, CacheEventsGoToTheFrameWithTheirTypes) {
    MakeObject();
    Connect();
    frame_->handlers[u"OnProgressConvCacheData"] = [](DISPPARAMS* p, VARIANT*) {
        // (ref continue, progress): the continue flag is the first argument.
        VARIANT& ref = p->rgvarg[1];
        EXPECT_EQ(ref.vt, VT_BYREF | VT_I4);
        EXPECT_EQ(*ref.plVal, 1);
        *ref.plVal = 0;
        return S_OK;
    };
    object_->OnLogoTableDone(-11);
    // The flags have their top bit set on purpose: as VT_I4 the value would read as a negative
    // number, so it has to travel as VT_UI4.
    object_->OnCheckCacheDataDone(3, 0x80000001u);
    // False because the frame's handler wrote 0 to the continue flag. The progress value 500 must
    // still reach the frame unchanged.
    EXPECT_FALSE(object_->OnConvertProgress(500));
    object_->OnConvertDone(1);
    const auto logo = frame_->CallsOf(u"OnGetLogoTable");
    ASSERT_EQ(logo.size(), 1u);
    EXPECT_EQ(logo[0].args[0].lVal, -11);
    const auto check = frame_->CallsOf(u"OnCompleteCheckCacheData");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].args[0].vt, VT_I4);
    EXPECT_EQ(check[0].args[1].vt, VT_UI4);
    EXPECT_EQ(check[0].args[1].ulVal, 0x80000001u);
    ASSERT_EQ(frame_->CallsOf(u"OnProgressConvCacheData").size(), 1u);
    // The recorder lists arguments in call order, so the progress is args[1] here, while in the
    // handler above the flag, the first argument, was rgvarg[1].
    EXPECT_EQ(frame_->CallsOf(u"OnProgressConvCacheData")[0].args[1].lVal, 500);
    EXPECT_EQ(frame_->CallsOf(u"OnCompleteConvCacheData")[0].args[0].lVal, 1);
}

// A rejected put leaves the old value alone. The order of the cases shows it: 2 is accepted, then
// -1 is refused, and the setting is still 2.
TEST_F(MapObjectTest, RangeCheckedPuts) {
    MakeObject();
    const struct {
        const char16_t* name;
        int32_t value;
        HRESULT hr;
    } cases[] = {{u"Magnify", 0, E_INVALIDARG}, {u"Magnify", 3, E_INVALIDARG},
                 {u"Magnify", 2, S_OK},         {u"Magnify", -1, E_INVALIDARG}};
    for (const auto& c : cases)
        EXPECT_EQ(CallByName(object_->Dispatch(), c.name, DISPATCH_PROPERTYPUT, {com::Variant(c.value)}),
                  c.hr)
            << c.value;
    EXPECT_EQ(object_->Settings().magnify, 2);
    com::Variant r;
    // The palette has entries 0 to 255, so 256 is the first index to be refused.
    EXPECT_EQ(CallByName(object_->Dispatch(), u"ObjectColor", DISPATCH_PROPERTYGET,
                   {com::Variant(int32_t{256})}, &r),
              E_INVALIDARG);
    // The index comes first and the colour second. The request thread is not running here, so
    // there is nothing to pause and the colour can be read back at once.
    EXPECT_EQ(CallByName(object_->Dispatch(), u"ObjectColor", DISPATCH_PROPERTYPUT,
                   {com::Variant(int32_t{7}), com::Variant(int32_t{0x123456})}),
              S_OK);
    ASSERT_EQ(CallByName(object_->Dispatch(), u"ObjectColor", DISPATCH_PROPERTYGET,
                   {com::Variant(int32_t{7})}, &r),
              S_OK);
    EXPECT_EQ(r.lVal, 0x123456);
}

// Stored as -1, Division paints entry 38 red as soon as the object connects. A failed load must
// then leave the whole palette as it was, that red included.
TEST_F(MapObjectTest, PaletteLoadsFromThePalettesFolderOnlyAndDivisionPaintsBoundariesRed) {
    Section({{u"Division", com::Variant(int16_t{-1})}});
    MakeObject();
    Connect();
    EXPECT_EQ(object_->ScreenPalette()[38], MakeColorRef(255, 0, 0));
    const Palette before = object_->ScreenPalette();
    // The first name is refused for its folder part, even though the file name at its end is that
    // of the default palette: only plain names inside the palettes folder are accepted.
    for (const char16_t* bad : {u"../Palettes/標準.plx", u"missing.plx", u""}) {
        CallByName(object_->Dispatch(), u"Palette", DISPATCH_PROPERTYPUT, {com::Variant(std::u16string_view(bad))});
        EXPECT_EQ(object_->LoadPalette(), -1);
        EXPECT_EQ(object_->ScreenPalette(), before);
    }
}

// PickNote and ExistLogo post a question to the request thread and wait for its reply. An answer
// left over from an earlier call must never be taken for the current one, so each is asked first
// with a reply and then without.
TEST_F(MapObjectTest, WaitsTakeOnlyTheirOwnAnswer) {
    MakeObject(nullptr, true);
    Connect();
    ASSERT_EQ(CallByName(object_->Dispatch(), u"Start", DISPATCH_METHOD, {}), S_OK);
    com::Variant r;
    ASSERT_EQ(CallByName(object_->Dispatch(), u"PickNote", DISPATCH_METHOD,
                   {com::Variant(int32_t{1}), com::Variant(int32_t{2}), com::Variant(int32_t{3}),
                    com::Variant(int32_t{4}), com::Variant(int32_t{5})},
                   &r),
              S_OK);
    EXPECT_EQ(r.StrView(), u"Shinjuku");
    ASSERT_EQ(CallByName(object_->Dispatch(), u"ExistLogo", DISPATCH_METHOD,
                   {com::Variant(int32_t{1}), com::Variant(int32_t{0}), com::Variant(int32_t{0}),
                    com::Variant(int32_t{0})},
                   &r),
              S_OK);
    EXPECT_EQ(r.vt, VT_I2);
    EXPECT_EQ(r.iVal, -1);
    // The second question gets no answer in time: 0, not the first call's -1.
    fakeBuilder_.Hold();
    ASSERT_EQ(CallByName(object_->Dispatch(), u"ExistLogo", DISPATCH_METHOD,
                   {com::Variant(int32_t{1}), com::Variant(int32_t{0}), com::Variant(int32_t{0}),
                    com::Variant(int32_t{0})},
                   &r),
              S_OK);
    EXPECT_EQ(r.iVal, 0);
    ASSERT_EQ(CallByName(object_->Dispatch(), u"PickNote", DISPATCH_METHOD,
                   {com::Variant(int32_t{1}), com::Variant(int32_t{2}), com::Variant(int32_t{3}),
                    com::Variant(int32_t{4}), com::Variant(int32_t{5})},
                   &r),
              S_OK);
    EXPECT_EQ(r.StrView(), u"");
    // The held questions may still be answered after the release. GetScaleMask must return its own
    // result and not be confused by those late replies.
    fakeBuilder_.Release();
    ASSERT_EQ(CallByName(object_->Dispatch(), u"GetScaleMask", DISPATCH_METHOD,
                   {com::Variant(int32_t{128763765}), com::Variant(int32_t{32837475})}, &r),
              S_OK);
    EXPECT_EQ(r.lVal, 0x3FF0);
    CallByName(object_->Dispatch(), u"OnQuitApplication", DISPATCH_METHOD, {});
    // The thread must have stopped by the time OnQuitApplication returns, as this is checked with
    // no further wait.
    EXPECT_FALSE(object_->RequestThread()->Running());
}

}  // namespace
}  // namespace vlnmap

namespace vlnmap {
namespace {

// The conversion runs on the request thread, so the script call only starts it and returns S_OK.
// The outcome reaches the frame later as an event, here -1, with no progress event before it
// because there was nothing to work through.
TEST_F(MapObjectTest, ConvertingAFolderWithoutTheOldLayoutReportsNothingConverted) {
    MakeObject(nullptr, true);
    Connect();
    ASSERT_EQ(CallByName(object_->Dispatch(), u"Start", DISPATCH_METHOD, {}), S_OK);
    ASSERT_EQ(CallByName(object_->Dispatch(), u"ConvertCacheData", DISPATCH_METHOD, {}), S_OK);
    // The completion event is delivered through the loop on this thread, so it has to be pumped;
    // sleeping alone would never bring it. The test gives up after about 30 seconds.
    for (int i = 0; i < 3000 && frame_->CallsOf(u"OnCompleteConvCacheData").empty(); ++i) {
        loop::Pump();
        usleep(10000);
    }
    const auto done = frame_->CallsOf(u"OnCompleteConvCacheData");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].args[0].lVal, -1);  // nothing was converted
    EXPECT_TRUE(frame_->CallsOf(u"OnProgressConvCacheData").empty());
}

}  // namespace
}  // namespace vlnmap

namespace vlnmap {
namespace {

// The setting changes only once the new folder can be used. A plain file cannot hold the cache, so
// the put returns E_FAIL and the folder stays the default one, which was also the setting after
// connecting without a section.
TEST_F(MapObjectTest, CacheFolderPutKeepsTheSettingWhenTheCacheCannotOpen) {
    MakeObject();
    Connect();
    const std::string file = env_.Path("a-file");
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    EXPECT_EQ(CallByName(object_->Dispatch(), u"CacheFolder", DISPATCH_PROPERTYPUT,
                   {com::Variant(std::u16string_view(text::Utf8ToUtf16(file)))}),
              E_FAIL);
    EXPECT_EQ(object_->Settings().dataFolder, defaultFolder_);
    const std::string other = env_.Path("other-cache");
    // The folder is made first, so the put finds it in place and does not depend on it being
    // created.
    std::filesystem::create_directories(other);
    EXPECT_EQ(CallByName(object_->Dispatch(), u"CacheFolder", DISPATCH_PROPERTYPUT,
                   {com::Variant(std::u16string_view(text::Utf8ToUtf16(other)))}),
              S_OK);
    EXPECT_EQ(object_->Settings().dataFolder, other);
    com::Variant r;
    // The path is kept as UTF-8 in the settings and handed to scripts as UTF-16, so this also
    // checks the conversion in both directions.
    ASSERT_EQ(CallByName(object_->Dispatch(), u"CacheFolder", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.StrView(), text::Utf8ToUtf16(other));
}

}  // namespace
}  // namespace vlnmap
