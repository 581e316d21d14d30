// The map plug-ins on a recording frame: their dispatch tables, the frame connection, the map
// copy, the map-correction address and the map-folder flow with every outcome.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <deque>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "Programs/Applications/VLNMap/plugins/MapFolderFlow.h"
#include "Programs/Applications/VLNMap/MapIds.h"
#include "Programs/Applications/VLNMap/plugins/MapPlugins.h"
#include "Programs/Applications/VLNMap/plugins/tests/plugin_fakes.h"
#include "core/Item.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace {

using vlnmap::testing::Box;
using vlnmap::testing::FakeFrame;

// Tests the map plug-ins through IDispatch, as a script would call them, against FakeFrame, which
// answers as frame, map and main window and records the calls. MakePlugin gives a fresh object,
// null when it could not be made, and Kinds lets the common tests run over all four classes. The
// address functions are called directly. The folder flow runs with its dialog, check and move
// replaced by hooks, and every case compares message boxes, written values and the order of calls.
// Hooks and the URL opener outlast a test, so they are put back after use.
template <class T>
com::DispPtr MakePlugin() {
    com::Ptr<T> p = com::Make<T>();
    return com::DispPtr(p ? p->Dispatch() : nullptr);
}

// make is a function rather than an object, so that every test starts with a new plug-in without a
// frame. names holds the member ids the type library fixes.
struct PluginKind {
    const char* name;
    com::DispPtr (*make)();
    const IID* iid;
    std::u16string id;
    std::vector<std::pair<std::u16string, DISPID>> names;
};

// MDisp differs from the others: GetURL takes id 1 and moves the connection members to 2 and 3,
// and there is no OnStartPlugin. Tests that start plug-ins therefore treat it apart.
std::vector<PluginKind> Kinds() {
    return {
        {"MCtrl", &MakePlugin<vlnmap::CVLNMapControlObject>, &vlnmap::IID_IVLNMapControlObject,
         u"MCtrl", {{u"ConnectFrame", 1}, {u"DisconnectFrame", 2}, {u"OnStartPlugin", 3}}},
        {"MDisp", &MakePlugin<vlnmap::CVLNMapDisplayObject>, &vlnmap::IID_IVLNMapDisplayObject,
         u"MDisp", {{u"GetURL", 1}, {u"ConnectFrame", 2}, {u"DisconnectFrame", 3}}},
        {"MCopy", &MakePlugin<vlnmap::CVLNMapCopyObject>, &vlnmap::IID_IVLNMapCopyObject,
         u"MCopy", {{u"ConnectFrame", 1}, {u"DisconnectFrame", 2}, {u"OnStartPlugin", 3}}},
        {"Mapfix", &MakePlugin<vlnmap::CVLNMapMapfixObject>, &vlnmap::IID_IVLNMapMapfixObject,
         u"Mapfix", {{u"ConnectFrame", 1}, {u"DisconnectFrame", 2}, {u"OnStartPlugin", 3}}},
    };
}

// Calls a one-argument member by name, so the name lookup is part of what is tested. result may
// stay null when the answer does not matter.
HRESULT Call1(const com::DispPtr& p, const char16_t* name, const com::Variant& arg,
              VARIANT* result = nullptr) {
    return p.Invoke1(name, &arg, result);
}

// --- The classes ---------------------------------------------------------------------------

TEST(MapPlugins, AnswerTheirInterfaceNamesWithoutCaseAndTheGivenIds) {
    for (const PluginKind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        com::DispPtr p = k.make();
        ASSERT_TRUE(p);
        for (const auto& [name, id] : k.names) {
            std::u16string lower = name;
            // Lowers ASCII letters only, 'A' (65) to 'a' (97), which is enough for these names.
            for (auto& c : lower) c = (c >= u'A' && c <= u'Z') ? c + 32 : c;
            DISPID got = 0;
            ASSERT_EQ(p.GetIDOfName(lower.c_str(), &got), S_OK);
            EXPECT_EQ(got, id);
        }
        DISPID none = 0;
        // An unknown name already fails at the lookup, while an unknown id fails at the call, with
        // a different code.
        EXPECT_EQ(p.GetIDOfName(u"Exec", &none), DISP_E_UNKNOWNNAME);
        EXPECT_EQ(p.Invoke0(DISPID(99)), DISP_E_MEMBERNOTFOUND);
        com::Ptr<IUnknown> own;
        // Besides IDispatch, each object must answer for the interface id its class was built
        // with.
        EXPECT_EQ(p->QueryInterface(*k.iid, reinterpret_cast<void**>(own.Out())), S_OK);
    }
}

TEST(MapPlugins, ConnectAdvisesAndDisconnectUnadvisesWithTheCookie) {
    for (const PluginKind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        // A new world for each kind keeps the counts at one. It is declared before the plug-in, so
        // the plug-in's pointer is released first.
        FakeFrame world;
        com::DispPtr p = k.make();
        ASSERT_EQ(Call1(p, u"ConnectFrame", com::Variant(world.Frame())), S_OK);
        auto advise = world.frame->CallsOf(u"Advise");
        ASSERT_EQ(advise.size(), 1u);
        // The sink is the first argument. The recorded args are in call order, whereas DISPPARAMS
        // holds them reversed, which is why the fake finds the cookie's address, the last
        // argument, in rgvarg[0].
        EXPECT_EQ(advise[0].args.at(0).vt, VT_UNKNOWN);
        ASSERT_EQ(p.Invoke0(u"DisconnectFrame"), S_OK);
        auto unadvise = world.frame->CallsOf(u"UnAdvise");
        ASSERT_EQ(unadvise.size(), 1u);
        EXPECT_EQ(unadvise[0].args.at(0).vt, VT_UI4);
        // 7 is the value the fake's Advise stored, so the plug-in must have kept it and passed it
        // back.
        EXPECT_EQ(unadvise[0].args.at(0).ulVal, 7u);
        // Once disconnected, a start reaches no frame.
        world.frame->calls.clear();
        // MDisp has no such member, so the name lookup fails. The others accept the call and
        // answer S_OK without doing anything.
        EXPECT_EQ(Call1(p, u"OnStartPlugin", com::Variant(k.id.c_str())),
                  k.id == u"MDisp" ? DISP_E_UNKNOWNNAME : S_OK);
        EXPECT_TRUE(world.frame->calls.empty());
    }
}

TEST(MapPlugins, OnStartPluginOfAnotherPluginIsIgnored) {
    for (const PluginKind& k : Kinds()) {
        if (k.id == u"MDisp") continue;  // no OnStartPlugin
        SCOPED_TRACE(k.name);
        FakeFrame world;
        com::DispPtr p = k.make();
        ASSERT_EQ(Call1(p, u"ConnectFrame", com::Variant(world.Frame())), S_OK);
        // Connecting has already recorded an Advise, which must not count as a reaction to a
        // start.
        world.frame->calls.clear();
        // Three of the names differ from real identifiers only in case: identifiers are compared
        // with case, unlike member names.
        for (const char16_t* other : {u"Search", u"MDisp", u"mcopy", u"MCTRL", u"mapfix", u""}) {
            if (k.id == other) continue;
            EXPECT_EQ(Call1(p, u"OnStartPlugin", com::Variant(other)), S_OK);
        }
        // The name is narrowed character by character for the message, which is enough for ASCII
        // member names.
        EXPECT_TRUE(world.frame->calls.empty()) << "first call: "
            << (world.frame->calls.empty() ? "" : std::string(world.frame->calls[0].name.begin(),
                                                                world.frame->calls[0].name.end()));
        EXPECT_TRUE(world.boxes.empty());
    }
}

TEST(MapPlugins, DisplayObjectAnswersItsPageInTheModulesBundle) {
    com::DispPtr p = MakePlugin<vlnmap::CVLNMapDisplayObject>();
    com::Variant url;
    ASSERT_EQ(p.Invoke0(u"GetURL", &url), S_OK);
    EXPECT_EQ(com::ToStr(url), u"res://app/VLNMap/MapDisplay.html");
    // A call without room for the result is answered with an error, since the address is all that
    // GetURL has to give.
    EXPECT_EQ(p.Invoke0(u"GetURL"), E_POINTER);
}

// --- Map copy -------------------------------------------------------------------------------

// A plug-in that runs once and stops: a failure is told in one error box of the main window
// (MessageBox, no owner), a success in none; either way the plug-in stops itself.
void ExpectReportAndStop(const FakeFrame& world, bool failed, std::u16string_view text,
                         std::u16string_view caption, std::u16string_view id) {
    // On success text and caption are not looked at; the stop below is checked either way.
    if (!failed) {
        EXPECT_TRUE(world.boxes.empty());
    } else {
        // An assertion here leaves only this helper, so after a wrong count neither the box nor
        // the stop is checked and the caller goes on.
        ASSERT_EQ(world.boxes.size(), 1u);
        EXPECT_FALSE(world.boxes[0].owned);
        EXPECT_EQ(world.boxes[0].text, text);
        EXPECT_EQ(world.boxes[0].caption, caption);
        // Only the icon bits are compared, which leaves the box's buttons open.
        EXPECT_EQ(world.boxes[0].type & ui::MB_ICONMASK, ui::MB_ICONERROR);
    }
    auto stops = world.frame->CallsOf(u"StopPlugin");
    // Exactly one stop: a plug-in that stopped itself twice would fail here.
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(com::ToStr(stops[0].args.at(0)), id);
}

TEST(MapCopy, ReportsAFailedCopyAndStopsInEveryCase) {
    for (bool copied : {true, false}) {
        SCOPED_TRACE(copied);
        FakeFrame world;
        // The fake reads copyResult when CopyMap is called, so it has to be set before the start.
        world.copyResult = copied;
        com::DispPtr p = MakePlugin<vlnmap::CVLNMapCopyObject>();
        ASSERT_EQ(Call1(p, u"ConnectFrame", com::Variant(world.Frame())), S_OK);
        ASSERT_EQ(Call1(p, u"OnStartPlugin", com::Variant(u"MCopy")), S_OK);
        // A failed copy is not tried again, so the count is one in both rounds.
        EXPECT_EQ(world.WindowCalls("CopyMap"), 1u);
        ExpectReportAndStop(world, !copied, u"地図のコピーに失敗しました。", u"地図コピー", u"MCopy");
    }
}

// --- Map-correction page -------------------------------------------------------------------

TEST(Mapfix, ZoomOfEveryScale) {
    // From 3125 on, each doubling lowers the zoom by one: ten doublings reach 3200000, and 11 - 10
    // = 1. The value 6251 shows that no nearest scale is looked for, and zero or a negative scale
    // gives 0 as well.
    const std::pair<int32_t, int32_t> table[] = {
        {781, 12},    {1562, 12},   {3125, 11},    {6250, 10},    {12500, 9},
        {25000, 8},   {50000, 7},   {100000, 6},   {200000, 5},   {400000, 4},
        {800000, 3},  {1600000, 2}, {3200000, 1},  {6400000, 0},  {6251, 0},
        {0, 0},       {-6250, 0},
    };
    for (const auto& [scale, zoom] : table) EXPECT_EQ(vlnmap::RealScaleToZoom(scale), zoom) << scale;
}

TEST(Mapfix, AddressVectors) {
    // In units of 1/256 second a minute is 60 * 256 = 15360 and a degree 60 * 15360 = 921600. The
    // remaining 118 is 118/256 = 0.46 seconds, so the tenth is 4.
    const int32_t lon = 139 * 921600 + 43 * 15360 + 3 * 256 + 118;  // 3.46 seconds
    // 255/256 is 0.996 seconds; cutting gives tenth 9, where rounding would have to carry into
    // second 40.
    const int32_t lat = 35 * 921600 + 40 * 15360 + 39 * 256 + 255;  // 39.996 seconds
    struct Case {
        int32_t lon, lat, scale;
        const char* expect;
    } cases[] = {
        {lon, lat, 6250, "http://h/p.cgi?CVMAP=E139.43.3.4N35.40.39.9&CVZM=10"},
        {lon, lat, 7000, "http://h/p.cgi?CVMAP=E139.43.3.4N35.40.39.9&CVZM=0"},
        {-lon, -lat, 781, "http://h/p.cgi?CVMAP=E139.43.3.4N35.40.39.9&CVZM=12"},
        {0, 0, 6400000, "http://h/p.cgi?CVMAP=E0.0.0.0N0.0.0.0&CVZM=0"},
        {INT32_MIN, 921600, 3200000, "http://h/p.cgi?CVMAP=E2330.10.8.0N1.0.0.0&CVZM=1"},
    };
    // INT32_MIN has no positive counterpart in 32 bits, so its absolute value needs a wider type:
    // 2147483648 is 2330 * 921600 + 10 * 15360 + 8 * 256, hence E2330.10.8.0. Negative coordinates
    // keep the letters E and N, and the unlisted scale 7000 gives zoom 0.
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(vlnmap::BuildMapfixAddress("http://h/p.cgi", c.lon, c.lat, c.scale, &out));
        EXPECT_EQ(out, c.expect);
    }
    std::string out = "kept";
    // The query for these values has 37 bytes, so 1000 + 37 goes over the limit of 1023.
    EXPECT_FALSE(vlnmap::BuildMapfixAddress(std::string(1000, 'a'), lon, lat, 6250, &out));
    // On failure the output string is left as it was, so a caller never sees half an address.
    EXPECT_EQ(out, "kept");
}

TEST(Mapfix, PageHostIsASettingThatMustBeAPlainHostName) {
    // The scratch environment keeps the user's own settings out of the test, so the first call
    // finds no MapfixHost.
    vln::testing::ScratchUserEnv env("mapfix-host");
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(vlnmap::MapfixPageAddress(), "http://www.norvik.invalid/mapfix/mapfixedit.cgi");
    // A port is accepted as part of the host. A slash or question mark is not, because it would
    // change the path or query that follows.
    const std::pair<std::u16string, std::string> table[] = {
        {u"127.0.0.1:8080", "http://127.0.0.1:8080/mapfix/mapfixedit.cgi"},
        {u"evil.example/x?", "http://www.norvik.invalid/mapfix/mapfixedit.cgi"},
        {u"", "http://www.norvik.invalid/mapfix/mapfixedit.cgi"},
    };
    for (const auto& [host, expect] : table) {
        reg::Key key;
        ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser,
                                 u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Map", &key),
                  reg::Status::kOk);
        ASSERT_EQ(key.SetString(u"MapfixHost", host), reg::Status::kOk);
        // The rounds overwrite the same value, so this also shows that the setting is read afresh
        // on every call.
        EXPECT_EQ(vlnmap::MapfixPageAddress(), expect);
    }
}

TEST(Mapfix, OpensTheAddressOfTheCurrentPositionOrReportsTheFailure) {
    vln::testing::ScratchUserEnv env("mapfix-open");
    ASSERT_TRUE(env.ok());
    for (bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        FakeFrame world;
        // The plug-in finds the position and scale as properties of the frame's Global item,
        // stored here as 32-bit integers.
        for (auto [name, value] : {std::pair{u"Longitude", 139 * 921600 + 43 * 15360 + 3 * 256 + 118},
                                   std::pair{u"Latitude", 35 * 921600}, std::pair{u"RealScale", 25000}}) {
            com::Variant v(int32_t{value});
            ASSERT_EQ(core::PutItemProperty(world.Global(), name, &v), S_OK);
        }
        std::vector<std::string> opened;
        // The opener stands in for the browser and refers to locals of this round, so it is taken
        // out again right after the start.
        vlnmap::SetUrlOpener([&](const std::string& url) {
            opened.push_back(url);
            return opens;
        });
        com::DispPtr p = MakePlugin<vlnmap::CVLNMapMapfixObject>();
        ASSERT_EQ(Call1(p, u"ConnectFrame", com::Variant(world.Frame())), S_OK);
        ASSERT_EQ(Call1(p, u"OnStartPlugin", com::Variant(u"Mapfix")), S_OK);
        vlnmap::SetUrlOpener(nullptr);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0],
                  "http://www.norvik.invalid/mapfix/mapfixedit.cgi?CVMAP=E139.43.3.4N35.0.0.0&CVZM=8");
        // The address is handed over in both rounds; only the opener's false answer makes the
        // plug-in show its error box.
        ExpectReportAndStop(world, !opens, u"投稿に失敗しました。", u"地図間違い投稿", u"Mapfix");
    }
}

// --- Map-folder control ----------------------------------------------------------------------

TEST(MapFolder, ShortenPath) {
    // The limit is 40 characters. The second path has 42: its last part "/abcdefgh" (9) is kept
    // whole, "..." takes 3, and 28 are left for the beginning. In the third the last part alone is
    // too long, so only its final 37 characters stay behind the dots.
    const std::pair<std::u16string, std::u16string> table[] = {
        {u"/home/user/MapCache", u"/home/user/MapCache"},
        {u"/0123456789/0123456789/0123456789/abcdefgh", u"/0123456789/0123456789/01234.../abcdefgh"},
        {u"/a/" + std::u16string(50, u'x'), u"..." + std::u16string(37, u'x')},
    };
    for (const auto& [in, out] : table) {
        EXPECT_EQ(vlnmap::ShortenPath(in), out);
        // The length counts UTF-16 units, dots included.
        EXPECT_LE(vlnmap::ShortenPath(in).size(), 40u);
    }
}

// One step of the user at the folder dialog.
struct DialogStep {
    // A step is a cancel unless ok is set, so a default DialogStep closes the dialog without a
    // choice.
    bool ok = false;
    std::string path;
    bool moveData = false;
    bool cache = true;
};

// The cases are written as positional lists, so the order of these fields must not change. The
// fields up to answers feed the fakes; the rest is what must come out.
struct FlowCase {
    const char* name;
    std::vector<DialogStep> dialog;
    // checkStatus, checkFlags and moveResult are what the check and move hooks hand to the flow;
    // negative statuses stand for a check that failed.
    int checkStatus = 0;
    uint32_t checkFlags = 0;
    int moveResult = 0;
    // Answers are used up box by box; after the last one the fake presses each box's default
    // button. An empty queue therefore goes past the folder question only because its default
    // button is the yes one.
    std::deque<int> answers;
    // Expected: the boxes (text, caption, owned) and what the map is left with.
    std::vector<std::tuple<std::u16string, std::u16string, bool>> boxes;
    bool changed = false;  // new folder and Cache written rather than the old ones put back
    std::u16string folder;  // the folder written when changed
    int32_t cache = 0;      // the Cache written when changed
    // Zero means the flow has to end without touching any map data.
    int moves = 0;
};

const std::u16string kQuestion = u"'/new/Map'\nに地図フォルダを変更しますか？";
const std::u16string kSame = u"指定されたフォルダは、\n現在設定されているフォルダと同じです。";

// The table covers every way out of the flow. Boxes shown before the work is done have the main
// window as owner (true), while the final reports of a move or a change have none (false). Choices
// the user can correct, such as a write-protected folder, list a cancelling second step for the
// dialog that comes back. The first case has the current folder and a different Cache setting,
// which needs no box; the same folder with nothing changed is turned down.
std::vector<FlowCase> FlowCases() {
    const DialogStep cancel{};
    const DialogStep toNew{true, "/new/Map", false, true};
    const DialogStep moveToNew{true, "/new/Map", true, true};
    return {
        {"only the Cache setting changed", {{true, "/data/MapCache", false, false}}, 0,
         vlnmap::kTargetIsSource, 0, {}, {}, true, u"/data/MapCache", 0, 0},
        {"cancel", {cancel}, 0, 0, 0, {}, {}, false, u"", 0, 0},
        {"no to the question returns to the dialog", {toNew, cancel}, 0, 0, 0, {ui::IDNO},
         {{kQuestion, u"地図保存場所変更", true}}, false, u"", 0, 0},
        {"access denied", {toNew}, -1, vlnmap::kTargetNoAccess, 0, {},
         {{kQuestion, u"地図保存場所変更", true},
          {u"指定場所へのアクセス権限がありません。\nご利用中のユーザーのアクセス権限をご確認ください。",
           u"地図保存場所変更", true}}, false, u"", 0, 0},
        {"check failed otherwise", {toNew}, -1, 0, 0, {},
         {{kQuestion, u"地図保存場所変更", true},
          {u"アプリケーションエラー [16,-1]", u"地図保存場所変更", true}}, false, u"", 0, 0},
        {"change to the current folder", {{true, "/data/MapCache", false, true}}, 0,
         vlnmap::kTargetIsSource, 0, {},
         {{u"'/data/MapCache'\nに地図フォルダを変更しますか？", u"地図保存場所変更", true},
          {kSame, u"地図保存場所変更", true}}, false, u"", 0, 0},
        {"move to the current folder", {{true, "/data/MapCache", true, true}}, 0,
         vlnmap::kTargetIsSource, 0, {},
         {{u"'/data/MapCache'\nに地図フォルダを変更しますか？", u"地図保存場所変更", true},
          {kSame, u"地図データ移動", true}}, false, u"", 0, 0},
        {"move to a write-protected folder", {moveToNew, cancel}, 0,
         vlnmap::kTargetFolderReadOnly, 0, {},
         {{kQuestion, u"地図保存場所変更", true},
          {u"指定されたフォルダが書込み禁止のため、\n地図データの移動ができません。",
           u"地図データ移動", true}}, false, u"", 0, 0},
        {"move without room", {moveToNew, cancel}, 0, vlnmap::kTargetTooSmall, 0, {},
         {{kQuestion, u"地図保存場所変更", true},
          {u"指定されたドライブには空き容量がありません。地図データの移動には約70Mバイトの空き容量が必要です。",
           u"地図データ移動", true}}, false, u"", 0, 0},
        {"move over map data, no", {moveToNew, cancel}, 0, vlnmap::kTargetHasCache, 0,
         {ui::IDYES, ui::IDNO},
         {{kQuestion, u"地図保存場所変更", true},
          {u"移動先のフォルダに地図データが存在します。移動先の地図データは失われますが上書きしますか？",
           u"地図データ移動", true}}, false, u"", 0, 0},
        {"move over map data, yes, done", {moveToNew}, 0, vlnmap::kTargetHasCache,
         vlnmap::kMoveDone, {ui::IDYES, ui::IDYES},
         {{kQuestion, u"地図保存場所変更", true},
          {u"移動先のフォルダに地図データが存在します。移動先の地図データは失われますが上書きしますか？",
           u"地図データ移動", true},
          {u"地図データの移動が正常に終了しました。", u"地図データ移動", false}},
         true, u"/new/Map", 1, 1},
        {"move cancelled", {moveToNew}, 0, 0, vlnmap::kMoveCancelled, {},
         {{kQuestion, u"地図保存場所変更", true},
          {u"地図データの移動がキャンセルされました。", u"地図データ移動", false}},
         false, u"", 0, 1},
        {"move failed for space", {moveToNew}, 0, 0, vlnmap::kMoveDiskFull, {},
         {{kQuestion, u"地図保存場所変更", true},
          {u"地図データの移動が容量不足により失敗しました。", u"地図データ移動", false}},
         false, u"", 0, 1},
        {"move failed otherwise", {moveToNew}, 0, 0, vlnmap::kMoveFailed, {},
         {{kQuestion, u"地図保存場所変更", true},
          {u"地図データの移動が書込み禁止により失敗しました。", u"地図データ移動", false}},
         false, u"", 0, 1},
        {"change without moving", {{true, "/new/Map", false, false}}, 0, 0, 0, {},
         {{kQuestion, u"地図保存場所変更", true},
          {u"地図フォルダを\n'/new/Map'\nに変更しました。", u"地図保存場所変更", false}},
         true, u"/new/Map", 0, 0},
        {"change to a write-protected folder", {toNew, cancel}, 0, vlnmap::kTargetFolderReadOnly,
         0, {},
         {{kQuestion, u"地図保存場所変更", true},
          {u"指定されたフォルダは書込み禁止です。", u"地図保存場所変更", true}}, false, u"", 0, 0},
        {"change to a full disk", {toNew, cancel}, 0, vlnmap::kTargetLowSpace, 0, {},
         {{kQuestion, u"地図保存場所変更", true},
          {u"指定されたドライブのディスク容量がありません。", u"地図保存場所変更", true}}, false, u"", 0, 0},
    };
}

// Googletest finds this overload by the type's namespace and prints the case's name in failures
// rather than its raw bytes.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

class MapFolderFlow : public ::testing::TestWithParam<FlowCase> {
protected:
    // Empty hooks bring back the built-in dialog, check and move. The test's hooks refer to its
    // locals, so they must go even when an assertion ended the test early.
    void TearDown() override { vlnmap::SetFolderFlowHooks({}); }
};

TEST_P(MapFolderFlow, EndsWithTheMapSetAndReleased) {
    const FlowCase& c = GetParam();
    FakeFrame world;
    world.answers = c.answers;
    // Counts the dialog steps already used, so the step now being worked on is step - 1.
    size_t step = 0;
    std::vector<vlnmap::SelectFolderChoice> shown;
    int moves = 0;
    vlnmap::FolderFlowHooks hooks;
    hooks.runDialog = [&](IDispatch*, vlnmap::SelectFolderChoice* choice) {
        // The choice is recorded before it is changed, which shows what the dialog was opened
        // with.
        shown.push_back(*choice);
        // Once the steps are used up the dialog answers cancel, so a flow that keeps coming back
        // to it still ends.
        if (step >= c.dialog.size()) return 2;
        const DialogStep& s = c.dialog[step++];
        if (!s.ok) return 2;
        choice->path = s.path;
        choice->moveData = s.moveData;
        choice->cache = s.cache;
        // The dialog's result 1 means accepted; any refusal above returns 2 and leaves the choice
        // alone.
        return 1;
    };
    hooks.check = [&](const std::string& target, const std::string& source,
                      vlnmap::MoveTargetInfo* info) {
        EXPECT_EQ(source, "/data/MapCache");
        // The check can only follow an accepted dialog, so step is at least 1 here.
        EXPECT_EQ(target, c.dialog[step - 1].path);
        *info = {};
        // The flags alone pick the case. The sizes are merely plausible: 20 MiB of data, and the
        // reserve on top as the needed space.
        info->flags = c.checkFlags;
        info->sourceSize = 20 * 1048576ull;
        info->neededSize = info->sourceSize + vlnmap::kMoveReserve;
        return c.checkStatus;
    };
    hooks.move = [&](const std::string& target, const std::string& source) {
        // Counting the calls lets a refused case prove that no move was even begun.
        ++moves;
        EXPECT_EQ(target, "/new/Map");
        EXPECT_EQ(source, "/data/MapCache");
        return c.moveResult;
    };
    vlnmap::SetFolderFlowHooks(hooks);

    com::DispPtr p = MakePlugin<vlnmap::CVLNMapControlObject>();
    ASSERT_EQ(Call1(p, u"ConnectFrame", com::Variant(world.Frame())), S_OK);
    // The whole flow, with dialog and boxes, runs inside this call, so everything can be checked
    // as soon as it returns.
    ASSERT_EQ(Call1(p, u"OnStartPlugin", com::Variant(u"MCtrl")), S_OK);

    // The dialog starts with the map's folder, no move and its Cache setting; a return to it
    // shows the user's last choices.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].path, "/data/MapCache");
    EXPECT_FALSE(shown[0].moveData);
    EXPECT_TRUE(shown[0].cache);
    // Dialog number i opens after step i - 1 was turned down and must offer the path chosen there,
    // not the map's folder again.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i].path, c.dialog[i - 1].path);
    EXPECT_EQ(moves, c.moves);

    // The counts are asserted first because the loop indexes both lists together.
    ASSERT_EQ(world.boxes.size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(world.boxes[i].text, std::get<0>(c.boxes[i]));
        EXPECT_EQ(world.boxes[i].caption, std::get<1>(c.boxes[i]));
        EXPECT_EQ(world.boxes[i].owned, std::get<2>(c.boxes[i]));
        if (world.boxes[i].owned) {
            // 42 is what the fake main window answers to GetHWND, so the owner was really asked
            // for there.
            EXPECT_EQ(world.boxes[i].owner, 42);
        }
    }

    const auto folders = world.Puts(u"CacheFolder");
    const auto caches = world.Puts(u"Cache");
    // Folder and Cache are written once each on every way out, a cancel included, where the old
    // values are put back.
    ASSERT_EQ(folders.size(), 1u);
    ASSERT_EQ(caches.size(), 1u);
    if (c.changed) {
        EXPECT_EQ(com::ToStr(folders[0]), c.folder);
        // The type tells which way was taken: a new setting is written as a 32-bit 0 or 1, while a
        // restored one is the 16-bit -1 that was read from the map.
        EXPECT_EQ(caches[0].vt, VT_I4);
        EXPECT_EQ(caches[0].lVal, c.cache);
    } else {
        EXPECT_EQ(com::ToStr(folders[0]), u"/data/MapCache");
        EXPECT_EQ(caches[0].vt, VT_I2);
        EXPECT_EQ(caches[0].iVal, -1);
    }

    // The map: paused and its cache closed first, released and re-applied last.
    std::vector<std::u16string> mapCalls;
    // CacheFolder and Cache are left out because they were checked above; what remains is the
    // bracket around the work.
    for (const auto& call : world.map->calls)
        if (call.name != u"CacheFolder" && call.name != u"Cache") mapCalls.push_back(call.name);
    EXPECT_EQ(mapCalls, (std::vector<std::u16string>{u"Lock", u"LockCache", u"Lock", u"ApplySetting"}));
    const auto locks = world.map->CallsOf(u"Lock");
    // The first Lock pauses the map and the second releases it; swapping the two would leave it
    // paused at the end.
    EXPECT_TRUE(com::ToBool(locks.at(0).args.at(0)));
    EXPECT_FALSE(com::ToBool(locks.at(1).args.at(0)));
    EXPECT_TRUE(com::ToBool(world.map->CallsOf(u"LockCache").at(0).args.at(0)));

    std::vector<std::u16string> frameCalls;
    // Lookups of the map and main window are left out, since their number depends on the case.
    // What stays shows that other plug-ins are held off during the flow and let in again before
    // this one stops itself.
    for (const auto& call : world.frame->calls)
        if (call.name != u"Map" && call.name != u"MainWindow" && call.name != u"Advise")
            frameCalls.push_back(call.name);
    EXPECT_EQ(frameCalls,
              (std::vector<std::u16string>{u"LockExecPlugin", u"UnlockExecPlugin", u"StopPlugin"}));
    EXPECT_EQ(com::ToStr(world.frame->CallsOf(u"StopPlugin").at(0).args.at(0)), u"MCtrl");
}

INSTANTIATE_TEST_SUITE_P(Cases, MapFolderFlow, ::testing::ValuesIn(FlowCases()),
                         [](const ::testing::TestParamInfo<FlowCase>& info) {
                             // Test names may hold only letters, digits and underscores, so "move
                             // cancelled" becomes "move_cancelled". Case names must still differ
                             // after this replacement.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(MapFolderControl, AFolderTheMapRefusesPutsTheOldSettingsBack) {
    FakeFrame world;
    // The map now refuses every write of CacheFolder, the one that puts the old folder back
    // included; the fake still records the attempts.
    world.putFolderResult = E_FAIL;
    vlnmap::FolderFlowHooks hooks;
    hooks.runDialog = [](IDispatch*, vlnmap::SelectFolderChoice* choice) {
        // Only the path changes, so the flow takes the way without a move and keeps the offered
        // Cache setting.
        choice->path = "/new/Map";
        return 1;
    };
    hooks.check = [](const std::string&, const std::string&, vlnmap::MoveTargetInfo* info) {
        *info = {};
        // Status 0 with cleared flags means the check has nothing against the folder, so the
        // refusal can come only from the map.
        return 0;
    };
    vlnmap::SetFolderFlowHooks(hooks);
    // The flow is called directly, without a plug-in object around it.
    vlnmap::RunMapFolderControl(world.Frame());
    vlnmap::SetFolderFlowHooks({});
    const auto folders = world.Puts(u"CacheFolder");
    // First the new folder, which fails, then the old one.
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(com::ToStr(folders[0]), u"/new/Map");
    EXPECT_EQ(com::ToStr(folders[1]), u"/data/MapCache");
    const auto caches = world.Puts(u"Cache");
    // The single Cache write is the restored 16-bit value: after a refused folder the new Cache
    // setting is not written at all.
    ASSERT_EQ(caches.size(), 1u);
    EXPECT_EQ(caches[0].vt, VT_I2);
}

TEST(MapFolderControl, MovesTheMapDataOnDisk) {
    vln::testing::ScratchUserEnv env("map-folder-move");
    ASSERT_TRUE(env.ok());
    const std::string current = env.Path("MapCache");
    const std::string target = env.Path("Moved");
    // Both folders exist beforehand and the target is empty, so no question about overwriting map
    // data comes up.
    ASSERT_TRUE(vlnmap::CreateFolderPath(current));
    ASSERT_TRUE(vlnmap::CreateFolderPath(target));
    for (const char* name : {"Idxs03a17.dat", "Raws03a17.dat"})
        std::ofstream(current + "/" + name) << name;
    // This file is not map data and has to survive the move in its old place.
    std::ofstream(current + "/notes.txt") << "stays";
    FakeFrame world;
    world.folder = text::Utf8ToUtf16(current);
    // Only the dialog is replaced. With check and move left empty the built-in ones run and work
    // on the scratch folders.
    vlnmap::FolderFlowHooks hooks;
    hooks.runDialog = [&](IDispatch*, vlnmap::SelectFolderChoice* choice) {
        choice->path = target;
        choice->moveData = true;
        return 1;
    };
    vlnmap::SetFolderFlowHooks(hooks);
    vlnmap::RunMapFolderControl(world.Frame());
    vlnmap::SetFolderFlowHooks({});

    // Two boxes: the question about the new folder, answered by its default button, and the report
    // of the finished move.
    ASSERT_EQ(world.boxes.size(), 2u);
    EXPECT_EQ(world.boxes[1].text, u"地図データの移動が正常に終了しました。");
    for (const char* name : {"Idxs03a17.dat", "Raws03a17.dat"}) {
        EXPECT_TRUE(vfs::Exists(target + "/" + name)) << name;
        // The data must be gone from the old folder, which tells a move from a copy.
        EXPECT_FALSE(vfs::Exists(current + "/" + name)) << name;
    }
    EXPECT_TRUE(vfs::Exists(current + "/notes.txt"));
    const auto folders = world.Puts(u"CacheFolder");
    ASSERT_EQ(folders.size(), 1u);
    // The map is given the new folder once, after the files have arrived there.
    EXPECT_EQ(com::ToStr(folders[0]), text::Utf8ToUtf16(target));
}

}  // namespace
