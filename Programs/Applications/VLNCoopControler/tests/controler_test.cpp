// The controller on a recording frame: the handler table, the frame calls of each handler, the
// scale and code tables, the on-line rule and the address look-up with its wait.
#include "Programs/Applications/VLNCoopControler/Controler.h"
#include "Programs/Applications/VLNCoopControler/ControlerObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace {

using coopcontroler::CControler;
using coopcontroler::CodeKind;
using vln::testing::CScriptObject;
using vln::testing::RecordingFrame;
using vln::testing::Text;

// Gives request values as strings, numbers included, so that the handlers' own conversion is
// exercised too.
com::Variant Str(const char* utf8) { return com::Variant(std::u16string_view(text::Utf8ToUtf16(utf8))); }

// {Method, RequestList} with the request items given as name and value.
com::DispPtr MakeRequest(const char16_t* method,
                         const std::vector<std::pair<const char16_t*, com::Variant>>& items) {
    // The values sit one level down, in RequestList, and not beside Method. With no items the
    // request still carries a RequestList, just one without entries.
    com::DispPtr list = core::NewItem();
    for (const auto& [name, value] : items) core::PutItemProperty(list, name, &value);
    com::DispPtr request = core::NewItem();
    com::Variant m{std::u16string_view(method)};
    core::PutItemProperty(request, u"Method", &m);
    com::Variant l(list.Get());
    core::PutItemProperty(request, u"RequestList", &l);
    return request;
}

// What Run unpacks from a result object. Item tells a property that cannot be read, "(missing)",
// from one that is there but holds an empty value, which the look-up test below expects as
// "empty".
struct Answer {
    int32_t code = 0;
    com::Variant list;  // ResultList as it was answered
    std::string Item(const char16_t* name) const {
        com::DispPtr d(com::ToDispatch(list));
        com::Variant v;
        if (!d || FAILED(d.GetPropertyByName(name, &v))) return "(missing)";
        return Text(v);
    }
    // Needed where the text alone does not settle the type: a zero reads "0" as an integer and as
    // a double.
    VARTYPE TypeOf(const char16_t* name) const {
        com::DispPtr d(com::ToDispatch(list));
        com::Variant v;
        if (d) d.GetPropertyByName(name, &v);
        return v.vt;
    }
};

// Builds a frame around the controller from scripted objects: NetConnect for the on-line state,
// PluginManager to hand out the plugin, and Search as that plugin. They write to the one log in
// frame_, so a test can check the order of calls across objects. SetUp leaves everything on-line,
// idle and with one search hit; each test changes just what it needs.
class ControlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(loop::Init());
        connect_ = vln::testing::MakeObject("NetConnect", frame_.log);
        connect_->SetProperty(u"bOnLine", com::Variant(true));
        connect_->SetProperty(u"LoginStatus", com::Variant(int32_t{0}));
        connect_->SetProperty(u"Key", com::Variant(u"KEY0123456789"));
        frame_.frame->SetProperty(u"NetConnect", com::Variant(connect_->Dispatch()));
        frame_.frame->SetMethod(u"ExecPlugin");
        frame_.mainWindow->SetMethod(u"WindowActivate");

        search_ = vln::testing::MakeObject("Search", frame_.log);
        // 0 is the idle state the address look-up asks for; with 1 or an empty value it answers
        // E_FAIL.
        search_->SetProperty(u"Exec", com::Variant(int16_t{0}));
        // Stand for the functions a page has put on the search object. The look-up has to put its
        // own receiver in their place and restore them afterwards, and because they log under
        // names starting with "Page", a call that reaches them by mistake shows.
        pageComplete_ = vln::testing::MakeFunction("PageComplete", frame_.log);
        pageCancel_ = vln::testing::MakeFunction("PageCancel", frame_.log);
        search_->SetProperty(u"OnComplete", com::Variant(pageComplete_->Dispatch()));
        search_->SetProperty(u"OnCompleteCancel", com::Variant(pageCancel_->Dispatch()));
        // Calls whatever OnCompleteCancel holds at that moment, so a cancel during a look-up shows
        // who was registered then.
        search_->SetMethod(u"Cancel", [this](const std::vector<com::Variant>&, VARIANT*) {
            CallCallback(u"OnCompleteCancel", {});
            return S_OK;
        });
        SetResults({{503314560, 128755200}});
        manager_ = vln::testing::MakeObject("PluginManager", frame_.log);
        // The same search object is returned whatever plugin name is asked for.
        manager_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>&, VARIANT* r) {
            return core::SetResultDispatch(r, search_->Dispatch());
        });
        frame_.frame->SetProperty(u"PluginManager", com::Variant(manager_->Dispatch()));

        frame_.global.PutPropertyByName(u"Longitude", &longitude_);
        frame_.global.PutPropertyByName(u"Latitude", &latitude_);
        com::Variant scale(int32_t{25000}), land(u"東京都千代田区");
        core::PutItemProperty(frame_.global, u"RealScale", &scale);
        core::PutItemProperty(frame_.global, u"LandName", &land);
        core::PutItemProperty(frame_.global, u"Longitude", &longitude_);
        core::PutItemProperty(frame_.global, u"Latitude", &latitude_);

        // Connected last, when the frame already has its objects and values.
        ASSERT_TRUE(controler_.ConnectFrame(frame_.Dispatch()));
    }
    void TearDown() override {
        controler_.DisconnectFrame();
        // The callbacks are emptied before the pump: a search completion still waiting in the
        // queue then finds no function, and CallCallback returns without calling anything. The
        // pump has to come before Shutdown ends the loop.
        search_->SetProperty(u"OnComplete", com::Variant());
        search_->SetProperty(u"OnCompleteCancel", com::Variant());
        loop::Pump();
        loop::Shutdown();
    }

    Answer Run(const com::DispPtr& request) {
        com::DispPtr result;
        // A handler's failure does not show here: DispatchRequest answers S_OK and the handler's
        // HRESULT travels in ResultCode, which is why the tests compare code.
        EXPECT_EQ(controler_.DispatchRequest(request, result.Out()), S_OK);
        Answer a;
        if (!result) return a;
        com::Variant code;
        result.GetPropertyByName(u"ResultCode", &code);
        // Checked because the next line reads lVal straight from the variant without converting
        // it.
        EXPECT_EQ(code.vt, VT_I4);
        a.code = code.lVal;
        result.GetPropertyByName(u"ResultList", &a.list);
        return a;
    }

    // Calls the function the search object holds in the property.
    void CallCallback(const char16_t* property, std::vector<com::Variant> args) {
        // The property is read at the time of the call, so the function reached is the one
        // registered now, be it the page's or the controller's.
        com::DispPtr f(com::ToDispatch(search_->Property(property)));
        if (!f) return;
        // DISPPARAMS holds the arguments last first: {a, b} has to be passed as {b, a}.
        std::vector<com::Variant> reversed(args.rbegin(), args.rend());
        DISPPARAMS p{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        // Dispatch id 0 is the default member, the way a function object itself is called.
        f->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
    }

    // Replaces the search's result object by one with Count and a zero-based Item. With one
    // position, Item(0) answers it and Item(1) is E_INVALIDARG; an empty list gives Count 0.
    void SetResults(const std::vector<std::pair<int32_t, int32_t>>& positions) {
        auto results = vln::testing::MakeObject("SearchResult");
        results->SetProperty(u"Count", com::Variant(static_cast<int32_t>(positions.size())));
        std::vector<com::DispPtr> items;
        for (const auto& [lon, lat] : positions) {
            com::DispPtr item = core::NewItem();
            com::Variant a(lon), b(lat);
            core::PutItemProperty(item, u"Longitude", &a);
            core::PutItemProperty(item, u"Latitude", &b);
            items.push_back(item);
        }
        // The items are captured by value, because the method is called long after this function
        // has returned.
        results->SetMethod(u"Item", [items](const std::vector<com::Variant>& args, VARIANT* r) {
            const int32_t i = args.empty() ? -1 : com::ToI4(args[0]);
            if (i < 0 || i >= static_cast<int32_t>(items.size())) return E_INVALIDARG;
            return core::SetResultDispatch(r, items[static_cast<size_t>(i)].Get());
        });
        search_->SetProperty(u"SearchResult", com::Variant(results->Dispatch()));
    }

    // KeywordSearch answers status and then, unless callback is null, calls back: at once
    // (before it returns) or from the loop a moment later.
    void ScriptSearch(int32_t status, std::optional<int32_t> callback, bool later) {
        // status, callback and later are captured by copy; the search runs after ScriptSearch has
        // returned.
        search_->SetMethod(u"KeywordSearch", [=, this](const std::vector<com::Variant>&,
                                                       VARIANT* r) {
            if (callback) {
                if (later) {
                    // Kept in the fixture so that the window outlives this call: its message is
                    // handled only when the look-up runs the loop while it waits.
                    window_ = std::make_unique<loop::MessageWindow>(
                        [this, code = *callback](uint32_t, uintptr_t, intptr_t) -> intptr_t {
                            CallCallback(u"OnComplete", {com::Variant(code)});
                            return 0;
                        });
                    loop::Post(window_->id(), loop::kUserMessage, 0, 0);
                } else {
                    // Here the completion arrives before the controller has seen the status, so
                    // its receiver must already be registered and must remember that it was
                    // called.
                    CallCallback(u"OnComplete", {com::Variant(*callback)});
                }
            }
            return core::SetResultI4(r, status);
        });
    }

    bool PageCallbacksAreBack() const {
        // Compares object pointers, so an equivalent wrapper around the page's function would not
        // pass.
        return com::ToDispatch(search_->Property(u"OnComplete")) == pageComplete_->Dispatch() &&
               com::ToDispatch(search_->Property(u"OnCompleteCancel")) == pageCancel_->Dispatch();
    }

    // Members are destroyed in reverse order: the controller goes first, then the window and the
    // scripted objects, and the scratch environment last.
    vln::testing::ScratchUserEnv env_{"coopcontroler"};
    RecordingFrame frame_;
    com::Ptr<CScriptObject> connect_, search_, manager_, pageComplete_, pageCancel_;
    com::Variant longitude_{int32_t{503314560}}, latitude_{int32_t{128755200}};
    std::unique_ptr<loop::MessageWindow> window_;
    CControler controler_;
};

// Checks the two levels of failure. Without a place for the result the call itself fails with
// E_FAIL; with one, even a null request gives S_OK and a result object whose ResultCode tells the
// error and whose ResultList is empty.
TEST_F(ControlerTest, RequestsAreFoundByTheirExactMethodName) {
    EXPECT_EQ(controler_.DispatchRequest(nullptr, nullptr), E_FAIL);
    com::DispPtr result;
    ASSERT_EQ(controler_.DispatchRequest(nullptr, result.Out()), S_OK);
    com::Variant code, list;
    result.GetPropertyByName(u"ResultCode", &code);
    result.GetPropertyByName(u"ResultList", &list);
    EXPECT_EQ(code.lVal, E_INVALIDARG);
    EXPECT_TRUE(list.IsEmpty());

    // Differs from CallMap in case alone. Method names inside a request are case-sensitive, unlike
    // the names of the COM object's own methods.
    EXPECT_EQ(Run(MakeRequest(u"callmap", {})).code, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(Run(MakeRequest(u"Unknown", {})).code, DISP_E_UNKNOWNNAME);
    com::DispPtr noMethod = core::NewItem();
    EXPECT_EQ(Run(noMethod).code, DISP_E_UNKNOWNNAME);
    // The log has not been cleared since SetUp, so this covers connecting the frame as well as the
    // refused requests.
    EXPECT_TRUE(frame_.Calls("Frame.").empty());
}

TEST_F(ControlerTest, CallMapSnapsTheScaleMovesTheMapAndActivatesTheWindow) {
    // The nearest scale wins. Between 3125 and 6250 the middle is 4687.5, so 4687 goes down and
    // 4688 goes up; 9375 is exactly between 6250 and 12500 and goes to the smaller. Values outside
    // the table are held to its ends, 781 and 6400000, negative ones included.
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {4000, 3125},   {4688, 6250},      {9375, 6250},     {9376, 12500}, {100, 781},
        {10000000, 6400000}, {25000, 25000}, {781, 781},     {6400000, 6400000},
        {-5, 781},      {4687, 3125},
    };
    for (const auto& [asked, shown] : cases) {
        EXPECT_EQ(coopcontroler::SnapToMapScale(asked), shown) << asked;
    }
    frame_.log->clear();
    // 4000 lies 875 from 3125 and 2250 from 6250, so the frame is given 3125. The whole log is
    // compared, which fixes the order: position, scale, then the window.
    const Answer a = Run(MakeRequest(u"CallMap", {{u"Longitude", Str("503314560")},
                                                  {u"Latitude", Str("128755200")},
                                                  {u"RealScale", Str("4000")}}));
    EXPECT_EQ(a.code, 0);
    EXPECT_TRUE(a.list.IsEmpty());
    EXPECT_EQ(*frame_.log, (std::vector<std::string>{"Frame.SetPosition(,503314560,128755200)",
                                                     "Frame.SetRealScale(MapWindow,3125)",
                                                     "MainWindow.WindowActivate()"}));
    // A request item that does not convert ends the handler before any frame call.
    frame_.log->clear();
    EXPECT_EQ(Run(MakeRequest(u"CallMap", {{u"Longitude", Str("east")}})).code,
              DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(frame_.log->empty());
    // A failing frame call is the result.
    frame_.frame->SetMethod(u"SetRealScale", vln::testing::Returning(com::Variant(), E_ACCESSDENIED));
    // The request has no items at all and still gets as far as SetRealScale, so a missing item,
    // unlike one that does not convert, does not end the handler.
    EXPECT_EQ(Run(MakeRequest(u"CallMap", {})).code, E_ACCESSDENIED);
}

// These reads are answered from the frame's Global object. They are tried with all values present,
// with one half of the position empty, and with no Global at all.
TEST_F(ControlerTest, ReadsOfThePositionScaleAndPlaceName) {
    Answer a = Run(MakeRequest(u"GetLonLat", {}));
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.Item(u"Longitude"), "503314560");
    EXPECT_EQ(a.Item(u"Latitude"), "128755200");
    a = Run(MakeRequest(u"GetRealScale", {}));
    EXPECT_EQ(a.Item(u"RealScale"), "25000");
    a = Run(MakeRequest(u"GetLandName", {}));
    EXPECT_EQ(a.Item(u"LandName"), "東京都千代田区");

    // An empty position is no position.
    com::Variant empty;
    // Longitude is still set: one empty half is enough to refuse the position.
    core::PutItemProperty(frame_.global, u"Latitude", &empty);
    EXPECT_EQ(Run(MakeRequest(u"GetLonLat", {})).code, E_FAIL);
    frame_.frame->SetProperty(u"Global", com::Variant());
    EXPECT_EQ(Run(MakeRequest(u"GetRealScale", {})).code, E_FAIL);
    // Checks the sign alone: any failing HRESULT will do here, where the scale above must give
    // E_FAIL.
    EXPECT_LT(Run(MakeRequest(u"GetLandName", {})).code, 0);
}

TEST_F(ControlerTest, OnlineStatusCarriesTheKeyAndNoTerm) {
    Answer a = Run(MakeRequest(u"GetOnlineStatus", {}));
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.Item(u"bOnLine"), "true");
    EXPECT_EQ(a.Item(u"Status"), "0");
    // The type is checked beside the text, because "0" would read the same for an integer.
    EXPECT_EQ(a.TypeOf(u"KeyTerm"), VT_R8);
    EXPECT_EQ(a.Item(u"KeyTerm"), "0");
    EXPECT_EQ(a.Item(u"Key"), "KEY0123456789");
    connect_->SetProperty(u"bOnLine", com::Variant(false));
    connect_->SetProperty(u"LoginStatus", com::Variant(int32_t{3}));
    a = Run(MakeRequest(u"GetOnlineStatus", {}));
    // LoginStatus is passed on as Status unchanged, and being off-line is an answer here, not an
    // error.
    EXPECT_EQ(a.Item(u"bOnLine"), "false");
    EXPECT_EQ(a.Item(u"Status"), "3");
}

// One row for BuildCodeArray. The list is a bare pointer, so strings built at run time must
// outlive the table.
struct CodeCase {
    const char* label;
    const char16_t* list;
    int32_t count;
    CodeKind kind;
    HRESULT hr;
    std::string entries;  // the array's entries joined by ","
};

// Reads the array the way a script does, by length and then by the names "0", "1" and so on. An
// array without a length gives "(no length)", which keeps it apart from an empty one.
std::string Entries(const com::DispPtr& array) {
    com::Variant length;
    if (FAILED(array.GetPropertyByName(u"length", &length))) return "(no length)";
    std::string out;
    for (int32_t i = 0; i < com::ToI4(length); ++i) {
        const std::string index = std::to_string(i);
        com::Variant v;
        // The index is ASCII digits, so widening each char gives the right UTF-16 name.
        array.GetPropertyByName(std::u16string(index.begin(), index.end()).c_str(), &v);
        out += (i ? "," : "") + Text(v);
    }
    return out;
}

// Runs the code lists through expansion, mapping and checking without a frame.
TEST(CodeArrays, AreExpandedMappedAndChecked) {
    const std::u16string longest = [] {
        std::u16string s;
        for (int i = 0; i < 129; ++i) s += u"1,";
        return s + u"1";  // 259 bytes, 130 values
    }();
    const std::u16string tooLong = longest + u"0";  // 260 bytes
    // Region 102 stands for 08 to 14. After "13" it adds the others in order and skips 13, which
    // keeps its first place. Code 100 among areas, or 0 among genres, means no restriction and
    // empties the array whatever else is listed. Genres go by multiples of 65536: 1 gives VL01, 13
    // gives VL0D, but 15 gives VLFF and 14 is refused. The count may not exceed the values
    // present, and the text may have at most 259 bytes.
    const std::vector<CodeCase> cases = {
        {"region and its member", u"13,102", 2, CodeKind::kArea, S_OK, "13,08,09,10,11,12,14"},
        {"whole country", u"13,100", 2, CodeKind::kArea, S_OK, ""},
        {"two regions", u"106,101", 2, CodeKind::kArea, S_OK,
         "40,41,42,43,44,45,46,47,01,02,03,04,05,06,07"},
        {"repeats", u"1,1,47", 3, CodeKind::kArea, S_OK, "01,47"},
        {"all genres", u"65536,0", 2, CodeKind::kGenre, S_OK, ""},
        {"genre once", u"65536,65536", 2, CodeKind::kGenre, S_OK, "VL01"},
        {"genres", u"983040,851968", 2, CodeKind::kGenre, S_OK, "VLFF,VL0D"},
        {"count too big", u"13,14", 3, CodeKind::kArea, E_INVALIDARG, ""},
        {"no count", u"13", 0, CodeKind::kArea, E_INVALIDARG, ""},
        {"empty", u"", 1, CodeKind::kArea, E_INVALIDARG, ""},
        {"prefecture 48", u"48", 1, CodeKind::kArea, E_INVALIDARG, ""},
        {"prefecture 0", u"0", 1, CodeKind::kArea, E_INVALIDARG, ""},
        {"region 107", u"107", 1, CodeKind::kArea, E_INVALIDARG, ""},
        {"no genre 0xE0000", u"917504", 1, CodeKind::kGenre, E_INVALIDARG, ""},
        {"not a number", u"13,x", 2, CodeKind::kArea, E_INVALIDARG, ""},
        {"259 bytes", longest.c_str(), 130, CodeKind::kArea, S_OK, "01"},
        {"260 bytes", tooLong.c_str(), 130, CodeKind::kArea, E_INVALIDARG, ""},
    };
    for (const CodeCase& c : cases) {
        com::DispPtr array;
        EXPECT_EQ(coopcontroler::BuildCodeArray(c.list, c.count, c.kind, std::addressof(array)), c.hr) << c.label;
        // For a refused list only the HRESULT is checked.
        if (c.hr == S_OK) {
            // An unrestricted list must still give an array object, with length 0, and not a null
            // pointer.
            ASSERT_TRUE(array) << c.label;
            EXPECT_EQ(Entries(array), c.entries) << c.label;
        }
    }
}

// Each search handler turns its request into one ExecPlugin call on the Search plugin.
// SearchSelect tells the kinds apart: 0 address, 1 station, 2 postal code, 3 spot name. Codes
// arrive as text with a count and leave as arrays, so "13,14" with count 2 becomes
// {length:2,0:13,1:14}.
TEST_F(ControlerTest, SearchesHandTheirJobToTheSearchPlugin) {
    struct Case {
        const char* label;
        com::DispPtr request;
        std::string exec;
    };
    const std::vector<Case> cases = {
        {"address", MakeRequest(u"SearchFromAddress", {{u"Address", Str("東京都港区")}}),
         "Frame.ExecPlugin(Search,{Search:Keyword,SearchSelect:0,SearchString:東京都港区})"},
        {"station", MakeRequest(u"SearchFromStationName", {{u"StationName", Str("品川")}}),
         "Frame.ExecPlugin(Search,{Search:Keyword,SearchSelect:1,SearchString:品川})"},
        {"postal code", MakeRequest(u"SearchFromZipcode", {{u"Zipcode", Str("1000005")}}),
         "Frame.ExecPlugin(Search,{Search:Keyword,SearchSelect:2,SearchString:1000005})"},
        {"by area",
         MakeRequest(u"SearchFromSpotNameByArea",
                     {{u"SpotName", Str("駅")}, {u"AreaCode", Str("13,14")},
                      {u"AreaCodeCount", Str("2")}, {u"Genre", Str("65536")},
                      {u"GenreCount", Str("1")}}),
         "Frame.ExecPlugin(Search,{Search:Keyword,SearchSelect:3,SearchString:駅,"
         "Pref:{length:2,0:13,1:14},Genre:{length:1,0:VL01}})"},
        {"by range",
         MakeRequest(u"SearchFromSpotNameByRange",
                     {{u"SpotName", Str("公園")}, {u"Range", Str("3000")}, {u"Genre", Str("0")},
                      {u"GenreCount", Str("1")}}),
         "Frame.ExecPlugin(Search,{Search:Keyword,SearchSelect:3,SearchString:公園,"
         "Area:3000,Genre:{length:0}})"},
    };
    for (const Case& c : cases) {
        frame_.log->clear();
        EXPECT_EQ(Run(c.request).code, 0) << c.label;
        // Equality, not a search in the log: the plugin call must be the one call made on the
        // frame, so the map is not moved by the handler itself.
        EXPECT_EQ(frame_.Calls("Frame."), (std::vector<std::string>{c.exec})) << c.label;
        EXPECT_TRUE(frame_.Called("MainWindow.WindowActivate()")) << c.label;
    }

    // Off-line, or with an on-line state that cannot be read, nothing is handed over.
    for (const com::Variant& state : {com::Variant(false), com::Variant()}) {
        // The second state is an empty value; it must count as off-line, not as an error of its
        // own.
        connect_->SetProperty(u"bOnLine", state);
        for (const Case& c : cases) {
            frame_.log->clear();
            EXPECT_EQ(Run(c.request).code, VLN_E_NOT_CONNECT_INTERNET) << c.label;
            EXPECT_TRUE(frame_.Calls("Frame.").empty()) << c.label;
        }
    }
}

// The connection is on-line here, so the refusal comes from the codes. A bad list has to end the
// handler before ExecPlugin, or the plugin would start a search with part of the restriction
// missing.
TEST_F(ControlerTest, CodeListsOutOfRangeAreRefusedBeforeTheSearch) {
    const struct {
        const char* label;
        com::DispPtr request;
    } cases[] = {
        {"area 48", MakeRequest(u"SearchFromSpotNameByArea",
                                {{u"SpotName", Str("駅")}, {u"AreaCode", Str("48")},
                                 {u"AreaCodeCount", Str("1")}, {u"Genre", Str("0")},
                                 {u"GenreCount", Str("1")}})},
        {"count 3 for two", MakeRequest(u"SearchFromSpotNameByArea",
                                        {{u"SpotName", Str("駅")}, {u"AreaCode", Str("13,14")},
                                         {u"AreaCodeCount", Str("3")}, {u"Genre", Str("0")},
                                         {u"GenreCount", Str("1")}})},
        {"unknown genre", MakeRequest(u"SearchFromSpotNameByRange",
                                      {{u"SpotName", Str("駅")}, {u"Range", Str("500")},
                                       {u"Genre", Str("1")}, {u"GenreCount", Str("1")}})},
    };
    for (const auto& c : cases) {
        frame_.log->clear();
        EXPECT_EQ(Run(c.request).code, E_INVALIDARG) << c.label;
        EXPECT_TRUE(frame_.Calls("Frame.").empty()) << c.label;
    }
}

// Going off-line first shows that these two handlers do not depend on the connection, unlike the
// searches.
TEST_F(ControlerTest, BookmarksAndRoutesGoToTheirPluginsAlsoOffLine) {
    connect_->SetProperty(u"bOnLine", com::Variant(false));
    com::Ptr<core::CContainer> marks = core::NewContainer();
    com::DispPtr mark = core::NewItem();
    com::Variant name(u"自宅");
    core::PutItemProperty(mark, u"Name", &name);
    marks->Add(mark);
    Answer a = Run(MakeRequest(u"AddBookmark", {{u"BookmarkArray", com::Variant(marks->Dispatch())},
                                                {u"Folder", Str("お気に入り")}}));
    EXPECT_EQ(a.code, 0);
    const std::vector<std::string> exec = frame_.Calls("Frame.ExecPlugin");
    ASSERT_EQ(exec.size(), 1u);
    // Start and end are compared separately, which leaves open how the log prints the container
    // between them. Type:1 is not in the request; the handler adds it.
    EXPECT_TRUE(exec[0].starts_with("Frame.ExecPlugin(Bookmark,{BookmarkArray:")) << exec[0];
    EXPECT_TRUE(exec[0].ends_with(",Folder:お気に入り,Type:1})")) << exec[0];

    frame_.log->clear();
    // The blob is handed on as the text it came in.
    a = Run(MakeRequest(u"AddRoute", {{u"RouteName", Str("通勤")}, {u"Blob", Str("PFJvdXRlLz4=")}}));
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(*frame_.log,
              (std::vector<std::string>{"Frame.ExecPlugin(Route,{RouteName:通勤,Blob:PFJvdXRlLz4=})",
                                        "MainWindow.WindowActivate()"}));
    frame_.frame->SetMethod(u"ExecPlugin", vln::testing::Returning(com::Variant(), E_OUTOFMEMORY));
    // The plugin call's own failure becomes the ResultCode, even for a request without items.
    EXPECT_EQ(Run(MakeRequest(u"AddRoute", {})).code, E_OUTOFMEMORY);
}

com::DispPtr AddressRequest() {
    return MakeRequest(u"GetLonLatFromAddress", {{u"Address", Str("東京都千代田区丸の内1")}});
}

// The look-up makes an asynchronous search look synchronous: it registers its own receiver, starts
// KeywordSearch, runs the loop until the receiver is called, and restores the page's callbacks.
// The cases cover each way this can end without a timeout.
TEST_F(ControlerTest, AddressLookUpWaitsForTheSearchAndPutsThePagesCallbacksBack) {
    struct Case {
        const char* label;
        int32_t started;                  // what KeywordSearch answers
        std::optional<int32_t> callback;  // the status it calls back with
        bool later;                       // from the loop, after it returned
        bool results;
        std::string longitude, latitude, status;
    };
    // How the search ended is told in Status, while ResultCode stays 0. A completion with 3 gives
    // position 0,0 and Status 1 although a hit is set up, so the results are not used after a
    // failed search. A completion with 0 but no hits gives empty coordinates. A start status of -4
    // ends the look-up without a wait, as no callback will come.
    const std::vector<Case> cases = {
        {"found, later", 0, 0, true, true, "503314560", "128755200", "0"},
        {"found, at once", 0, 0, false, true, "503314560", "128755200", "0"},
        {"not found", 0, 3, true, true, "0", "0", "1"},
        {"no results", 0, 0, true, false, "empty", "empty", "1"},
        {"not started", -4, std::nullopt, false, true, "0", "0", "1"},
    };
    for (const Case& c : cases) {
        ScriptSearch(c.started, c.callback, c.later);
        SetResults(c.results ? std::vector<std::pair<int32_t, int32_t>>{{503314560, 128755200}}
                             : std::vector<std::pair<int32_t, int32_t>>{});
        frame_.log->clear();
        const Answer a = Run(AddressRequest());
        EXPECT_EQ(a.code, 0) << c.label;
        EXPECT_EQ(a.Item(u"Longitude"), c.longitude) << c.label;
        EXPECT_EQ(a.Item(u"Latitude"), c.latitude) << c.label;
        EXPECT_EQ(a.Item(u"Status"), c.status) << c.label;
        EXPECT_TRUE(PageCallbacksAreBack()) << c.label;
        // One start for each look-up, with the address, four zeros and two empty code arrays, so
        // the search is not narrowed by area or genre.
        EXPECT_EQ(frame_.Calls("Search.KeywordSearch"),
                  (std::vector<std::string>{
                      "Search.KeywordSearch(東京都千代田区丸の内1,0,0,0,0,{length:0},{length:0})"}))
            << c.label;
        // The page hears nothing of it; the map stays and the window is not brought up.
        EXPECT_TRUE(frame_.Calls("Page").empty()) << c.label;
        EXPECT_TRUE(frame_.Calls("Frame.").empty()) << c.label;
        EXPECT_TRUE(frame_.Calls("MainWindow.").empty()) << c.label;
    }
}

TEST_F(ControlerTest, AddressLookUpThatNeverEndsIsCancelledAfterItsLimit) {
    // Shortens the wait, which would otherwise hold up the test for the controller's normal limit.
    controler_.SetSearchWaitMs(100);
    // The search reports that it started and then never calls back.
    ScriptSearch(0, std::nullopt, false);
    const Answer a = Run(AddressRequest());
    EXPECT_EQ(a.code, VLN_E_TIMEOUT);
    // The scripted Cancel calls OnCompleteCancel at once, so the page's functions may be restored
    // only after the cancel; otherwise the page would be told of a search it did not start.
    EXPECT_TRUE(frame_.Called("Search.Cancel()"));
    EXPECT_TRUE(PageCallbacksAreBack());
    EXPECT_TRUE(frame_.Calls("Page").empty());  // the cancel went to the controller's receiver
}

// The quit is posted before the request, so it is handled inside the look-up's own wait. The
// look-up must then stop with E_ABORT instead of waiting for its limit.
TEST_F(ControlerTest, AddressLookUpEndsWhenTheProgramQuits) {
    ScriptSearch(0, std::nullopt, false);
    window_ = std::make_unique<loop::MessageWindow>(
        [](uint32_t, uintptr_t, intptr_t) -> intptr_t {
            loop::Quit(0);
            return 0;
        });
    loop::Post(window_->id(), loop::kUserMessage, 0, 0);
    const Answer a = Run(AddressRequest());
    EXPECT_EQ(a.code, E_ABORT);
    EXPECT_TRUE(PageCallbacksAreBack());
    // Returns at once with the code given to Quit, which works only if the quit is still pending.
    // A look-up that swallowed it would leave this call waiting.
    EXPECT_EQ(loop::Run(), 0);  // the quit is left to the loops around
}

TEST_F(ControlerTest, AddressLookUpNeedsAnIdleSearchOnLine) {
    // Would complete at once if it were called, so the empty KeywordSearch log below means the
    // look-up stopped before the start.
    ScriptSearch(0, 0, false);
    search_->SetProperty(u"Exec", com::Variant(int16_t{1}));
    EXPECT_EQ(Run(AddressRequest()).code, E_FAIL);
    // An Exec that cannot be read as idle is refused like a busy one.
    search_->SetProperty(u"Exec", com::Variant());
    EXPECT_EQ(Run(AddressRequest()).code, E_FAIL);
    EXPECT_TRUE(frame_.Calls("Search.KeywordSearch").empty());
    EXPECT_TRUE(PageCallbacksAreBack());

    search_->SetProperty(u"Exec", com::Variant(int16_t{0}));
    connect_->SetProperty(u"bOnLine", com::Variant(false));
    EXPECT_EQ(Run(AddressRequest()).code, VLN_E_NOT_CONNECT_INTERNET);
    EXPECT_TRUE(frame_.Calls("Search.KeywordSearch").empty());

    connect_->SetProperty(u"bOnLine", com::Variant(true));
    // Here the call itself fails, which gives ResultCode E_FAIL; a call that succeeds but answers
    // a negative status gives code 0 and Status 1 instead. The page's callbacks must be back in
    // this case too.
    search_->SetMethod(u"KeywordSearch", vln::testing::Returning(com::Variant(), DISP_E_EXCEPTION));
    EXPECT_EQ(Run(AddressRequest()).code, E_FAIL);
    EXPECT_TRUE(PageCallbacksAreBack());
}

// Goes through the COM object instead of the controller: first the early-bound interface, then the
// same methods by name as a script would call them.
TEST(CoopControlerObject, AnswersItsDualInterfaceByNameWithoutCase) {
    vln::testing::ScratchUserEnv env{"coopcontroler-object"};
    com::Ptr<coopcontroler::CVLNCoopControlerObject> object =
        com::Make<coopcontroler::CVLNCoopControlerObject>();
    ASSERT_TRUE(object);
    // The cast picks one of the two bases that bring in IDispatch; without it the conversion would
    // be ambiguous.
    com::Ptr<IVLNCoopControlerObject> dual = com::QueryAs<IVLNCoopControlerObject>(
        static_cast<IVLNCoopControlerObject*>(object.Get()));
    ASSERT_TRUE(dual);
    EXPECT_EQ(dual->Request(nullptr, nullptr), E_FAIL);

    com::DispPtr script(com::QueryAs<IDispatch>(static_cast<IVLNCoopControlerObject*>(object.Get())));
    ASSERT_TRUE(script);
    for (const auto& [name, id] : std::vector<std::pair<const char16_t*, DISPID>>{
             {u"request", 1}, {u"CONNECTFRAME", 2}, {u"DisconnectFrame", 3}}) {
        DISPID got = 0;
        EXPECT_EQ(script.GetIDOfName(name, &got), S_OK);
        EXPECT_EQ(got, id);
    }
    RecordingFrame frame;
    com::Variant f(frame.Dispatch());
    EXPECT_EQ(script.Invoke1(u"connectframe", &f), S_OK);
    com::DispPtr request = MakeRequest(u"GetRealScale", {});
    // Set after the frame was connected, so the answer 12500 shows that the scale is read when the
    // request is made.
    com::Variant scale(int32_t{12500});
    core::PutItemProperty(frame.global, u"RealScale", &scale);
    com::Variant answer;
    com::Variant req(request.Get());
    // Request is listed with two arguments, so a call with the request alone is refused before
    // DispRequest runs, even though a place for the return value is given.
    ASSERT_EQ(script.Invoke1(u"Request", &req, &answer), DISP_E_BADPARAMCOUNT);
    IDispatch* out = nullptr;
    // A VT_DISPATCH reference to a null pointer: DispRequest has nothing to release and moves the
    // result object into out.
    com::Variant outRef = com::Variant::ByRef(VT_DISPATCH, &out);
    com::Variant args[2] = {outRef, req};  // the last argument first
    ASSERT_EQ(script.InvokeN(u"Request", args, 2), S_OK);
    ASSERT_NE(out, nullptr);
    // Takes over the reference that DispRequest left in out, without adding one, so that it is
    // released at the end of the test.
    com::DispPtr result;
    *result.Out() = out;
    com::Variant list;
    result.GetPropertyByName(u"ResultList", &list);
    com::Variant got;
    com::DispPtr(com::ToDispatch(list)).GetPropertyByName(u"RealScale", &got);
    EXPECT_EQ(Text(got), "12500");
    EXPECT_EQ(script.Invoke0(u"DisconnectFrame"), S_OK);
}

}  // namespace
