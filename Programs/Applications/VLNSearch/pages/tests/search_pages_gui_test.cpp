// The search page over a test search object whose callbacks the tests call, as the real
// object does when a request ends.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "Programs/Applications/VLNSearch/pages/tests/page_host.h"
#include "core/Item.h"
#include "platform/text/codepage.h"
#include "vln_pages_VLNSearch.h"

namespace search_pages {
namespace {

using vln::testing::CallHandler;
using vln::testing::MakeObject;
using Log = std::vector<std::string>;

// The path starts with the name under which SetUpTestSuite registers the page bundle.
constexpr char kStartPage[] = "res://app/VLNSearch/search.html";

// Longitude comes before latitude here, but entry() below takes latitude first. Both are plain
// integers, so a swap still compiles.
struct Spot {
    std::u16string name, address, genre;
    int32_t lon, lat;
};

// Makes one item for each inner vector, in order. An empty outer vector gives an empty container
// rather than a null one, which is how the tests hand over a search without hits.
com::Ptr<core::CContainer> MakeList(const std::vector<std::vector<std::pair<std::u16string, com::Variant>>>& items) {
    com::Ptr<core::CContainer> list = core::NewContainer();
    for (const auto& props : items) {
        com::DispPtr item = core::NewItem();
        for (const auto& [name, value] : props) core::PutItemProperty(item, name.c_str(), &value);
        list->Add(item.Get());
    }
    return list;
}

// Order counts from 1, while the page's lists and Click count from 0: the second spot has Order 2
// and index 1.
com::Ptr<core::CContainer> MakeSpots(const std::vector<Spot>& spots) {
    std::vector<std::vector<std::pair<std::u16string, com::Variant>>> items;
    int order = 0;
    for (const Spot& s : spots) {
        items.push_back({{u"Order", com::Variant(++order)}, {u"Genre", com::Variant(s.genre)},
                         {u"Name", com::Variant(s.name)}, {u"Address", com::Variant(s.address)},
                         {u"Latitude", com::Variant(s.lat)}, {u"Longitude", com::Variant(s.lon)}});
    }
    return MakeList(items);
}

// A null object gives an empty Variant, so callers can go on to test the type of the result.
com::Variant Get(IDispatch* obj, const char16_t* name) {
    com::Variant v;
    if (obj) com::DispPtr(obj).GetPropertyByName(name, &v);
    return v;
}

// The elements of a script array as texts.
std::vector<std::string> ArrayTexts(const com::Variant& array) {
    // Reads the length once and then the properties "0", "1" and so on. This works for real script
    // arrays and for items that carry the same property names; a value that is not an object gives
    // an empty vector.
    std::vector<std::string> out;
    if (array.vt != VT_DISPATCH || !array.pdispVal) return out;
    const int32_t length = com::ToI4(Get(array.pdispVal, u"length"));
    for (int32_t i = 0; i < length; ++i) {
        const std::u16string index = text::Utf8ToUtf16(std::to_string(i));
        out.push_back(text::Utf16ToUtf8(com::ToStr(Get(array.pdispVal, index.c_str()))));
    }
    return out;
}

// The three spots differ where the page has a case to choose: two genres with different first
// digits, and a last spot with neither genre nor address.
const std::vector<Spot> kSpots = {
    {u"港浜駅", u"東京都港浜市", u"0401", 128750000, 32880000},
    {u"ノルビック石油 港浜店", u"東京都港浜市本町1-2", u"0201", 128760000, 32890000},
    {u"みなと公園", u"", u"", 128770000, 32870000},
};

// Tests play the search object's part in steps: they choose what a call answers (started_,
// viewStatus_, xmlLoad_), let the page make the call, put the answer into SearchResult, ViewList
// or CountList, and then run the page's callback with Complete. After a ViewSearch answered with 4
// there is no callback, so its list has to be in place before the click.
class SearchPages : public SearchPageHost {
protected:
    static void SetUpTestSuite() { StartHost("search-pages", {{"VLNSearch", vln_pages_VLNSearch_bundle()}}); }

    void SetUp() override {
        SearchPageHost::SetUp();
        if (HasFatalFailure()) return;
        search_ = MakeObject("Search", log_);
        // All of these start empty. The first five receive the page's handlers, the other four
        // hold the answers that the tests put in.
        for (const char16_t* p : {u"OnComplete", u"OnCompleteCancel", u"OnCompViewSearch",
                                  u"OnCompViewCount", u"OnCompDownload", u"SearchResult",
                                  u"ViewList", u"CountList", u"AllCount"})
            search_->SetProperty(p, com::Variant());
        // Takes a pointer, so the method answers with the value at the time of the call and a test
        // can change it after SetUp.
        auto answer = [](const int32_t* status) {
            return [status](const std::vector<com::Variant>&, VARIANT* r) {
                if (r) com::Variant(*status).Detach(r);
                return S_OK;
            };
        };
        // The arrays are turned into texts during the call, for later comparison. Argument 5 holds
        // the prefectures and argument 6 the genres; a call with fewer arguments leaves arrays_ as
        // it was.
        search_->SetMethod(u"KeywordSearch", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            if (args.size() > 6) arrays_ = {ArrayTexts(args.at(5)), ArrayTexts(args.at(6))};
            if (r) com::Variant(started_).Detach(r);
            return S_OK;
        });
        search_->SetMethod(u"AreaSearch", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            arrays_ = {ArrayTexts(args.at(5))};
            if (r) com::Variant(started_).Detach(r);
            return S_OK;
        });
        // Has its own status, because 0 and 4 lead the page different ways: after 0 it waits for
        // OnCompViewSearch, after 4 it reads ViewList at once.
        search_->SetMethod(u"ViewSearch", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            arrays_ = {ArrayTexts(args.at(2)), ArrayTexts(args.at(3))};
            if (r) com::Variant(viewStatus_).Detach(r);
            return S_OK;
        });
        search_->SetMethod(u"GetViewCount", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            arrays_ = {ArrayTexts(args.at(1))};
            if (r) com::Variant(started_).Detach(r);
            return S_OK;
        });
        search_->SetMethod(u"Download", answer(&started_));
        search_->SetMethod(u"XMLLoad", answer(&xmlLoad_));
        // The page's cancel handler runs inside the Cancel call, so the page has left its busy
        // state by the time the call returns.
        search_->SetMethod(u"Cancel", [this](const std::vector<com::Variant>&, VARIANT*) {
            return CallHandler(search_->Dispatch(), u"OnCompleteCancel", {});
        });
        // The top level for an empty code, else the sub-genres of that code.
        search_->SetMethod(u"GenreList", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            // The code is the second argument; a call without it asks for the top level.
            const std::u16string code = args.size() > 1 ? com::ToStr(args[1]) : u"";
            core::CContainer* list = code.empty() ? genres_.Get() : nullptr;
            // The count comes first because operator[] would add a null list for an unknown code.
            // Such a code leaves the result empty.
            if (!code.empty() && subGenres_.count(code)) list = subGenres_[code].Get();
            if (r && list) com::Variant(list->Dispatch()).Detach(r);
            return S_OK;
        });
        // As the object answers while it cannot make layers.
        search_->SetMethod(u"CreateLayer", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            // The entries are recorded before the answer is chosen, so they can be checked even
            // when no layer is made.
            layerEntries_.clear();
            for (int32_t i = 0;; ++i) {
                const std::u16string index = text::Utf8ToUtf16(std::to_string(i));
                com::Variant e = Get(args.at(0).pdispVal, index.c_str());
                // The array's length is not read: the first index without an object ends the loop.
                if (e.vt != VT_DISPATCH || !e.pdispVal) break;
                std::string line;
                // Joins the four properties with commas, for example
                // "港浜駅,128750000,32880000,VL04.ico".
                for (const char16_t* p : {u"Name", u"Longitude", u"Latitude", u"Icon"})
                    line += (line.empty() ? "" : ",") + text::Utf16ToUtf8(com::ToStr(Get(e.pdispVal, p)));
                layerEntries_.push_back(line);
            }
            // layer_ is null until a test makes one, so a test that wants icons on the map must
            // set it before the results arrive.
            if (!layer_) return E_NOTIMPL;
            if (r) com::Variant(layer_->Dispatch()).Detach(r);
            return S_OK;
        });
    }
    void TearDown() override {
        // The base goes first, so search_ and layer_ still exist for calls that the page makes
        // while it is taken down.
        SearchPageHost::TearDown();
        search_ = nullptr;
        layer_ = nullptr;
    }
    // The host asks for this whenever the page calls GetPlugin, so search_ must be set before a
    // page is shown.
    IDispatch* SearchObject() override { return search_->Dispatch(); }

    void ShowStart() { ShowPage(kStartPage); }
    // A list entry of the hierarchy answers.
    static std::vector<std::pair<std::u16string, com::Variant>> entry(const char16_t* code, const char16_t* name,
                                                                    int32_t lat, int32_t lon) {
        // These property names are in lower case, unlike those of MakeSpots. A position of 0, 0
        // stands for an entry without a place, which gets no icon on the map.
        return {{u"code", com::Variant(code)}, {u"name", com::Variant(name)},
                {u"latitude", com::Variant(lat)}, {u"longitude", com::Variant(lon)}};
    }
    // The station list down to the lines of 東京都 (answers from the object's cache), and into
    // the line 港浜線.
    void WalkToTheLine() {
        ShowStart();
        Run("document.getElementById('TabStation').click(); 1");
        // Stays 4 after this helper returns, so later clicks in the calling test are answered at
        // once too, from whatever ViewList holds then.
        viewStatus_ = 4;
        search_->SetProperty(u"ViewList", com::Variant(MakeList({entry(u"13", u"東京都", 0, 0)})->Dispatch()));
        // Index 1 of the regions is 関東. Its answer lists 東京都, and the click on that lists the line
        // 港浜線; the calling test makes the click on the line itself.
        Click("#ListEntries li a", 1);
        search_->SetProperty(u"ViewList", com::Variant(MakeList({entry(u"L1", u"港浜線", 0, 0)})->Dispatch()));
        Click("#ListEntries li a", 0);
    }
    // The page as the user sees it, into the test's binary folder.
    void Screenshot(const std::string& name) {
        GtkWidget* w = Window();
        // Without a realized window there is nothing to capture, and the test goes on without a
        // picture.
        if (!w || !gtk_widget_get_window(w)) return;
        // Gives pending drawing about 0.2 seconds (100 rounds of 2 ms) to reach the window. The
        // iterations do not block, so an idle loop cannot hang the test.
        for (int i = 0; i < 100; ++i) {
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(2000);
        }
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(w), 0, 0,
                                                     gtk_widget_get_allocated_width(w),
                                                     gtk_widget_get_allocated_height(w));
        if (!shot) return;
        // The result is not looked at: a picture that cannot be written does not fail the test.
        gdk_pixbuf_save(shot, (std::string(VLN_TEST_BINARY_DIR) + "/" + name).c_str(), "png",
                        nullptr, nullptr);
        g_object_unref(shot);
    }
    // The callback the page registered under name, called with a status.
    void Complete(const char16_t* name, int32_t status) {
        // A failed ASSERT here returns from this helper only, and the calling test runs on. The
        // answer properties must be set before the call, because the page reads them in its
        // handler.
        ASSERT_EQ(CallHandler(search_->Dispatch(), name, {com::Variant(status)}), S_OK)
            << text::Utf16ToUtf8(name);
    }
    void SearchFromTheForm(int kind, const std::string& text) {
        // Setting a value from script fires no change or input event, so whatever the page does on
        // those events does not happen here. The text goes between single quotes unescaped and
        // must hold no quote or backslash.
        Run("document.getElementById('KeywordKind').value = '" + std::to_string(kind) + "';"
            " document.getElementById('KeywordText').value = '" + text + "';"
            " document.getElementById('KeywordButton').click(); 1");
    }
    void Click(const std::string& selector, int index) {
        // The index counts from 0 over all matches in document order. The list must already be on
        // the page, as the click does not wait for it.
        Run("document.querySelectorAll('" + selector + "')[" + std::to_string(index) + "].click(); 1");
    }
    std::string Texts(const std::string& selector) {
        // No match gives an empty string, and so does a single element without text.
        return Run("Array.prototype.map.call(document.querySelectorAll('" + selector +
                   "'), function (e) { return e.textContent; }).join('|')");
    }

    com::Ptr<vln::testing::CScriptObject> search_, layer_;
    // Null until a test sets it; GenreList then answers with an empty result.
    com::Ptr<core::CContainer> genres_;
    std::map<std::u16string, com::Ptr<core::CContainer>> subGenres_;
    int32_t started_ = 0;     // what the search calls answer
    int32_t viewStatus_ = 0;  // what ViewSearch answers
    // A failure unless a test sets 0, which the tests that need the genre lists do before they
    // show the page.
    int32_t xmlLoad_ = -11;
    std::vector<std::vector<std::string>> arrays_;  // script arrays of the last call
    // Holds the entries of the last CreateLayer call, as each call clears it first.
    std::vector<std::string> layerEntries_;
};

TEST_F(SearchPages, KeywordSearchListsTheResults) {
    ShowStart();
    EXPECT_EQ(Run("document.title"), "検索");
    // The keyword box's model comes from the window object.
    EXPECT_EQ(Calls("Window."), (Log{"Window.CreateControl(clsid:F1E3DD9F-904D-4046-83AF-7B0F472ECC13)",
                                     "Window.CompleteOnLoad(PluginWindow)"}));
    SearchFromTheForm(3, "港浜");
    // The three -1 stand for longitude, latitude and radius when the search is not limited to a
    // circle.
    EXPECT_EQ(Calls("Search.KeywordSearch"), Log{"Search.KeywordSearch(港浜,3,-1,-1,-1,[object],[object])"});
    EXPECT_TRUE(Busy());
    EXPECT_EQ(ResultNames(), "");

    search_->SetProperty(u"SearchResult", com::Variant(MakeSpots(kSpots)->Dispatch()));
    Complete(u"OnComplete", 0);
    EXPECT_FALSE(Busy());
    EXPECT_EQ(ResultNames(), "港浜駅|ノルビック石油 港浜店|みなと公園");
    // Two addresses for three results: みなと公園 has an empty address and gets no address element.
    EXPECT_EQ(Texts("#ResultList .address"), "東京都港浜市|東京都港浜市本町1-2");
    EXPECT_EQ(Message(), "");

    // More results exist than came: the ones that came are listed all the same.
    SearchFromTheForm(3, "みなと");
    search_->SetProperty(u"SearchResult", com::Variant(MakeSpots({kSpots[2]})->Dispatch()));
    Complete(u"OnComplete", 3);
    EXPECT_EQ(ResultNames(), "みなと公園");
}

TEST_F(SearchPages, ClickingAResultJumpsToIt) {
    layer_ = MakeObject("Layer", log_);
    layer_->SetMethod(u"Activate");
    ShowStart();
    SearchFromTheForm(0, "港浜");
    search_->SetProperty(u"SearchResult", com::Variant(MakeSpots(kSpots)->Dispatch()));
    Complete(u"OnComplete", 0);
    // Drops the calls made while loading and searching, so the comparison below covers exactly
    // what the click does, in order.
    log_->clear();
    Click("#ResultList li a", 1);
    // The position goes out with longitude first. Layer.Activate gets the index 1 of the clicked
    // entry, not its Order, which is 2.
    EXPECT_EQ(*log_, (Log{"Frame.SetActiveSpot(,128760000,32890000,ノルビック石油 港浜店)",
                          "Layer.Activate(1)"}));
    EXPECT_EQ(Run("document.querySelector('#ResultList li.selected a').textContent"), "ノルビック石油 港浜店");
}

TEST_F(SearchPages, ResultsBecomeTheResultLayer) {
    layer_ = MakeObject("Layer", log_);
    ShowStart();
    SearchFromTheForm(3, "港浜");
    search_->SetProperty(u"SearchResult", com::Variant(MakeSpots(kSpots)->Dispatch()));
    // Cleared before the callback, not after it, because the layer is made while the callback
    // runs.
    log_->clear();
    Complete(u"OnComplete", 0);
    EXPECT_EQ(Calls("Frame."), (Log{"Frame.SetObject(Search.Result,[object])",
                                    "Frame.ActivateObject(Search.Result)"}));
    // The 3 matches the number of entries; the station list further down hands over two entries
    // and a 2.
    EXPECT_EQ(Calls("Search.CreateLayer"), Log{"Search.CreateLayer([object],0,3,true)"});
    // Every result with its position, and the icon of its genre.
    EXPECT_EQ(layerEntries_, (Log{"港浜駅,128750000,32880000,VL04.ico",
                                  "ノルビック石油 港浜店,128760000,32890000,VL02.ico",
                                  "みなと公園,128770000,32870000,VL00.ico"}));
    EXPECT_TRUE(Calls("Search.GetViewCount").empty());
}

TEST_F(SearchPages, WithoutALayerTheListStillWorks) {
    ShowStart();  // the object answers E_NOTIMPL for CreateLayer
    SearchFromTheForm(3, "港浜");
    search_->SetProperty(u"SearchResult", com::Variant(MakeSpots(kSpots)->Dispatch()));
    log_->clear();
    Complete(u"OnComplete", 0);
    EXPECT_EQ(Calls("Search.CreateLayer").size(), 1u);
    // No layer was on the map before, so the page has none to take away either and leaves the
    // frame alone.
    EXPECT_TRUE(Calls("Frame.").empty());
    EXPECT_EQ(ResultNames(), "港浜駅|ノルビック石油 港浜店|みなと公園");
    EXPECT_EQ(Message(), "");
    log_->clear();
    Click("#ResultList li a", 2);
    // The map still moves to the spot, but there is no layer whose icon could be activated.
    EXPECT_EQ(*log_, Log{"Frame.SetActiveSpot(,128770000,32870000,みなと公園)"});
}

TEST_F(SearchPages, EachStatusShowsItsMessage) {
    struct Case {
        int32_t status;
        bool fromCall;  // answered by the search call rather than its callback
        const char* message;
    };
    // The statuses -1, -4 and -5 come back from the call itself, so no callback follows; the
    // others arrive through OnComplete. The number in the brackets repeats the status, while 1 and
    // 2 are ordinary outcomes and show none.
    const Case cases[] = {
        {1, false, "条件に該当するデータがありません。"},
        {2, false, "検索結果の件数が多すぎます。条件を絞り込んでください。"},
        {-1, true, "アプリケーションエラー [08,-1]"},
        {-4, true, "アプリケーションエラー [08,-4]"},
        {-5, true, "アプリケーションエラー [08,-5]"},
        {-6, false, "入力したキーワードに規定外の文字が含まれます。\nキーワードを指定し直してください。 [08,-6]"},
        {-7, false, "サーバー接続に失敗しました。 [08,-7]"},
        {-8, false, "サーバー接続に失敗しました。 [08,-8]"},
        {-9, false, "サーバー接続に失敗しました。 [08,-9]"},
        {404, false, "サーバー接続に失敗しました。 [08,404]"},
        {-12002, false, "サーバー接続に失敗しました。 [08,-12002]"},
    };
    ShowStart();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // A status other than 0 means that no request is running, so the page must leave its busy
        // state without waiting for a callback.
        started_ = c.fromCall ? c.status : 0;
        search_->SetProperty(u"SearchResult", com::Variant());
        SearchFromTheForm(0, "港浜");
        if (!c.fromCall) Complete(u"OnComplete", c.status);
        EXPECT_EQ(Message(), c.message);
        // The line break in the text of -6 has to become a br element. The other messages have no
        // break, so the count also shows that none is added.
        EXPECT_EQ(Run("document.getElementById('Message').getElementsByTagName('br').length"),
                  c.status == -6 ? "1" : "0");
        EXPECT_FALSE(Busy());
        EXPECT_EQ(ResultNames(), "");
    }
    // The next search clears the message.
    started_ = 0;
    SearchFromTheForm(0, "港浜");
    EXPECT_EQ(Message(), "");
    // So does another tab.
    Complete(u"OnComplete", 1);
    ASSERT_EQ(Message(), "条件に該当するデータがありません。");
    Run("document.getElementById('TabArea').click(); ''");
    // The message belongs to the keyword search that ended just before, so it must not stay above
    // the form of another tab.
    EXPECT_EQ(Message(), "");
}

TEST_F(SearchPages, OffLineShowsTheMessageAndStartsNothing) {
    net_->SetProperty(u"bOnLine", com::Variant(false));
    ShowStart();
    SearchFromTheForm(3, "港浜");
    // The area form is asked as well, because each form has to make the check itself.
    Run("document.getElementById('TabArea').click(); document.getElementById('AreaButton').click(); 1");
    const std::string box = "Window.MessageBox(オフライン中です。オンラインに切替えてください。,認証,48)";
    EXPECT_EQ(Calls("Window.MessageBox"), (Log{box, box}));
    EXPECT_TRUE(Calls("Search.KeywordSearch").empty());
    EXPECT_TRUE(Calls("Search.AreaSearch").empty());
    EXPECT_FALSE(Busy());

    // A job of the simple search while off line does not search either.
    HandOverKeywordJob(0, u"港浜");
    ShowStart();
    // The log still holds the two boxes from above; the third comes from the job, which the page
    // takes up while it loads.
    EXPECT_EQ(Calls("Window.MessageBox").size(), 3u);
    EXPECT_TRUE(Calls("Search.KeywordSearch").empty());
}

TEST_F(SearchPages, TheSimpleSearchsJobStartsAKeywordSearch) {
    HandOverKeywordJob(4, u"03-1234-5678");
    ShowStart();
    // The hyphens are dropped for the search (03-1234-5678 becomes 0312345678), while the box
    // keeps the text as it was handed over.
    EXPECT_EQ(Calls("Search.KeywordSearch"), Log{"Search.KeywordSearch(0312345678,4,-1,-1,-1,[object],[object])"});
    EXPECT_EQ(Run("document.getElementById('KeywordKind').value + '|' + document.getElementById('KeywordText').value"),
              "4|03-1234-5678");
    EXPECT_TRUE(Busy());
    // The job is taken once: the page shown again does not search again.
    com::Variant left;
    ASSERT_EQ(com::DispPtr(work_).GetPropertyByName(u"Wakeup", &left), S_OK);
    // The page overwrites the job with null once it has taken it; otherwise every later load would
    // search again.
    EXPECT_EQ(left.vt, VT_NULL);
    ShowStart();
    EXPECT_EQ(Calls("Search.KeywordSearch").size(), 1u);
    // The second ShowStart replaces the first page, which reports its unload; the page now shown
    // has not unloaded yet.
    EXPECT_EQ(Calls("Window.CompleteOnUnload"), Log{"Window.CompleteOnUnload(PluginWindow)"});
}

// The cooperation searches hand over their limits: prefectures or a range around the map
// centre, and genres, each an item used as a script array.
TEST_F(SearchPages, JobsCarryTheirPrefecturesRangeAndGenres) {
    search_->SetMethod(u"KeywordSearch", [this](const std::vector<com::Variant>& args, VARIANT* r) {
        arrays_ = {ArrayTexts(args.at(5)), ArrayTexts(args.at(6))};
        if (r) com::Variant(started_).Detach(r);
        return S_OK;
    });
    // Makes an item that looks like a script array, with "length" and the elements under "0", "1"
    // and so on. An empty list still has a length of 0.
    auto list = [](std::vector<const char16_t*> texts) {
        com::DispPtr array = core::NewItem();
        com::Variant length(static_cast<int32_t>(texts.size()));
        core::PutItemProperty(array, u"length", &length);
        for (size_t i = 0; i < texts.size(); ++i) {
            com::Variant v(texts[i]);
            core::PutItemProperty(array, text::Utf8ToUtf16(std::to_string(i)).c_str(), &v);
        }
        return array;
    };
    // The job is read back from the work item and extended there. The variant refers to the same
    // item, so the page finds the added limit and genres without another hand-over.
    auto job = [&](const char16_t* limit, com::Variant value, com::DispPtr genres) {
        HandOverKeywordJob(3, u"港浜");
        com::Variant wakeup;
        com::DispPtr(work_).GetPropertyByName(u"Wakeup", &wakeup);
        com::DispPtr item(com::ToDispatch(wakeup));
        core::PutItemProperty(item, limit, &value);
        com::Variant g(genres.Get());
        core::PutItemProperty(item, u"Genre", &g);
    };
    job(u"Pref", com::Variant(list({u"13", u"08"}).Get()), list({u"VL01", u"VLFF"}));
    ShowStart();
    EXPECT_EQ(Calls("Search.KeywordSearch"), Log{"Search.KeywordSearch(港浜,3,-1,-1,-1,[object],[object])"});
    // The codes arrive unchanged and in the order of the job, prefectures first.
    EXPECT_EQ(arrays_, (std::vector<std::vector<std::string>>{{"13", "08"}, {"VL01", "VLFF"}}));

    log_->clear();
    job(u"Area", com::Variant(int32_t{3000}), list({}));
    ShowStart();
    // An Area of 3000 becomes the radius, and the centre comes from the frame's Global. A job
    // without Pref still passes an array for the prefectures, an empty one.
    EXPECT_EQ(Calls("Search.KeywordSearch"),
              Log{"Search.KeywordSearch(港浜,3,128747520,32882688,3000,[object],[object])"});
    EXPECT_EQ(arrays_, (std::vector<std::vector<std::string>>{{}, {}}));
}

TEST_F(SearchPages, FormInputIsCheckedBeforeTheSearch) {
    ShowStart();
    SearchFromTheForm(2, "12");
    // "12" has two digits where at least three are needed. The check runs before the call, so the
    // search object hears nothing.
    EXPECT_EQ(Calls("Window.MessageBox"), Log{"Window.MessageBox(郵便番号は3桁以上7桁以内で入力して下さい。,検索,16)"});
    EXPECT_TRUE(Calls("Search.KeywordSearch").empty());
    // A postal code that passes with a full-width hyphen and digits goes as its digits.
    SearchFromTheForm(2, "１４０－１０００");
    // The full-width digits and hyphen become 1401000, whose seven digits are the most the check
    // allows.
    EXPECT_EQ(Calls("Search.KeywordSearch"), Log{"Search.KeywordSearch(1401000,2,-1,-1,-1,[object],[object])"});
}

// The keyword box is a history edit box over the native model: a search that passes its check
// goes into the history, Enter in the box searches, and the history outlives the page.
TEST_F(SearchPages, KeywordBoxKeepsItsHistoryAcrossLoads) {
    ShowStart();
    SearchFromTheForm(3, "港浜");
    // Nothing was found, and yet the text is kept below: what counts for the history is the check
    // before the search, not the result.
    Complete(u"OnComplete", 1);
    SearchFromTheForm(2, "12");  // refused by the check: not kept
    // Goes the way a user types: script assignment fires no input event, so the event is sent by
    // hand before the Enter key.
    Run("document.getElementById('KeywordKind').value = '3';"
        " var box = document.getElementById('KeywordText'); box.value = 'みなと';"
        " box.dispatchEvent(new Event('input'));"
        " box.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'})); 1");
    EXPECT_EQ(Calls("Search.KeywordSearch").back(), "Search.KeywordSearch(みなと,3,-1,-1,-1,[object],[object])");
    Complete(u"OnComplete", 1);
    const std::string history =
        "Array.prototype.map.call(document.querySelectorAll('#KeywordBox option'), function (o) { return o.value; }).join('|')";
    // The newest entry comes first, and the refused "12" is missing.
    EXPECT_EQ(Run(history), "みなと|港浜");
    // The page goes and comes back: the drop-down offers the same entries, from a new model.
    ShowStart();
    EXPECT_EQ(Calls("Window.CompleteOnUnload"), Log{"Window.CompleteOnUnload(PluginWindow)"});
    EXPECT_EQ(Run(history), "みなと|港浜");
    // The history comes back with the new page, but the text that was in the box does not.
    EXPECT_EQ(Run("document.getElementById('KeywordText').value"), "");
}

TEST_F(SearchPages, NearbySearchAroundTheMapCentre) {
    auto genre = [](const char16_t* name, const char16_t* code) {
        std::vector<std::pair<std::u16string, com::Variant>> g{{u"name", com::Variant(name)}};
        // A null code leaves the property out altogether, which is how a group without a code of
        // its own looks to the page.
        if (code) g.push_back({u"code", com::Variant(code)});
        g.push_back({u"child", com::Variant(1)});
        return g;
    };
    xmlLoad_ = 0;
    genres_ = MakeList({genre(u"ショッピング", u"01"), genre(u"グループ", nullptr), genre(u"グルメ", u"03")});
    layer_ = MakeObject("Layer", log_);
    ShowStart();
    // The filling stations and car parks are always offered first and need no genre list. グループ is
    // left out, as there is no code to search by.
    EXPECT_EQ(Texts("#AreaGenre option"), "ガソリンスタンド|駐車場|ショッピング|グルメ");
    struct Case {
        int option;
        const char* radius;
        const char* call;
        std::vector<std::string> genres;
        const char* icon;
    };
    // The option decides the first argument: 8 for filling stations, 9 for car parks, 7 for a
    // genre. Option 3 is グルメ, after the two fixed entries and ショッピング, and it alone passes a code,
    // "03".
    const Case cases[] = {
        {0, "1000", "Search.AreaSearch(8,128747520,32882688,1000,100,[object])", {}, "gs0000.ico"},
        {1, "500", "Search.AreaSearch(9,128747520,32882688,500,100,[object])", {}, "pk0000.ico"},
        {3, "5000", "Search.AreaSearch(7,128747520,32882688,5000,100,[object])", {"03"}, "VL04.ico"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        log_->clear();
        Run("document.getElementById('TabArea').click();"
            " document.getElementById('AreaGenre').selectedIndex = " + std::to_string(c.option) + ";"
            " document.getElementById('AreaRadius').value = '" + c.radius + "';"
            " document.getElementById('AreaButton').click(); 1");
        EXPECT_EQ(Calls("Search.AreaSearch"), Log{c.call});
        // Guards the index below: with an empty arrays_ the test ends here instead of reading past
        // the end.
        ASSERT_EQ(arrays_.size(), 1u);
        EXPECT_EQ(arrays_[0], c.genres);
        search_->SetProperty(u"SearchResult", com::Variant(MakeSpots({kSpots[0]})->Dispatch()));
        Complete(u"OnComplete", 0);
        EXPECT_EQ(ResultNames(), "港浜駅");
        // Filling stations and car parks get an icon of their own, whatever genre the spot has. A
        // genre search goes by the spot: its 0401 gives VL04.ico although 03 was searched.
        EXPECT_EQ(layerEntries_, Log{std::string("港浜駅,128750000,32880000,") + c.icon});
    }
}

TEST_F(SearchPages, AnOutOfDateGenreListIsRenewedAndTheSearchRepeated) {
    ShowStart();
    SearchFromTheForm(3, "港浜");
    log_->clear();
    // Status 5 is not shown as an error at first. The page fetches the genre list and stays busy,
    // since the user's search has yet to be answered.
    Complete(u"OnComplete", 5);
    EXPECT_EQ(Calls("Search.Download"), Log{"Search.Download()"});
    EXPECT_TRUE(Busy());
    xmlLoad_ = 0;
    log_->clear();
    Complete(u"OnCompDownload", 0);
    EXPECT_EQ(Calls("Search.XMLLoad").size(), 2u);  // the renewed list, and the genres shown
    // The repeated search has the arguments of the first one, without another click.
    EXPECT_EQ(Calls("Search.KeywordSearch"), Log{"Search.KeywordSearch(港浜,3,-1,-1,-1,[object],[object])"});
    // Out of date again: no second renewal.
    log_->clear();
    // One renewal per search: without that limit a service that keeps answering 5 would send the
    // page round for ever.
    Complete(u"OnComplete", 5);
    EXPECT_TRUE(Calls("Search.Download").empty());
    EXPECT_EQ(Message(), "サーバー接続に失敗しました。 [08,5]");

    // A renewal that fails shows its status.
    SearchFromTheForm(3, "港浜");
    Complete(u"OnComplete", 5);
    log_->clear();
    // Without a renewed list the search is not repeated, and the status of the download is what
    // the message shows.
    Complete(u"OnCompDownload", -10);
    EXPECT_TRUE(Calls("Search.KeywordSearch").empty());
    EXPECT_EQ(Message(), "サーバー接続に失敗しました。 [08,-10]");
}

TEST_F(SearchPages, CancelEndsTheBusyState) {
    ShowStart();
    SearchFromTheForm(0, "港浜");
    EXPECT_TRUE(Busy());
    Run("document.getElementById('CancelButton').click(); 1");
    EXPECT_EQ(Calls("Search.Cancel"), Log{"Search.Cancel()"});
    // No status arrives after a cancel; the cancel handler alone has to end the busy state.
    EXPECT_FALSE(Busy());

    // A search started while one runs: the object cancels the running one first, inside the
    // call; the new one runs on.
    bool running = false;
    search_->SetMethod(u"KeywordSearch", [&](const std::vector<com::Variant>&, VARIANT* r) {
        // The second search triggers the cancel handler before its own call has returned. The page
        // must not take that for the end of the new search.
        if (running) CallHandler(search_->Dispatch(), u"OnCompleteCancel", {});
        running = true;
        if (r) com::Variant(0).Detach(r);
        return S_OK;
    });
    SearchFromTheForm(0, "港浜");
    SearchFromTheForm(0, "港浜駅");
    // The handler has ended the busy state of the first search, but the second one was answered
    // with 0 and is still running.
    EXPECT_TRUE(Busy());
}

TEST_F(SearchPages, DistrictListWalksTheHierarchy) {
    ShowStart();
    Run("document.getElementById('TabAddress').click(); 1");
    // The regions are part of the page: no ViewSearch is made until one is clicked.
    EXPECT_EQ(Texts("#ListEntries li a"), "北海道・東北|関東|北陸|中部|近畿|中国|四国|九州・沖縄");
    Click("#ListEntries li a", 1);
    EXPECT_EQ(Calls("Search.ViewSearch"), Log{"Search.ViewSearch(0,0,[object],[object])"});
    // The region 関東 goes out as the level code "2Dis"; the second array is for readings and stays
    // empty.
    EXPECT_EQ(arrays_, (std::vector<std::vector<std::string>>{{"2Dis"}, {}}));
    search_->SetProperty(u"ViewList", com::Variant(MakeList({
        {{u"code", com::Variant(u"13")}, {u"name", com::Variant(u"東京都")}, {u"latitude", com::Variant(0)}, {u"longitude", com::Variant(0)}},
        {{u"code", com::Variant(u"14")}, {u"name", com::Variant(u"神奈川県")}, {u"latitude", com::Variant(0)}, {u"longitude", com::Variant(0)}},
    })->Dispatch()));
    // viewStatus_ is still 0, so the list appears only when the callback has come.
    Complete(u"OnCompViewSearch", 0);
    EXPECT_EQ(Texts("#ListEntries li a"), "東京都|神奈川県");
    EXPECT_EQ(Run("document.getElementById('ListPath').textContent"), "関東");

    // An answer from the object's cache is shown at once, without a callback.
    viewStatus_ = 4;
    search_->SetProperty(u"ViewList", com::Variant(MakeList({
        {{u"code", com::Variant(u"13101")}, {u"name", com::Variant(u"港浜市")}, {u"latitude", com::Variant(32880000)}, {u"longitude", com::Variant(128750000)}},
    })->Dispatch()));
    log_->clear();
    Click("#ListEntries li a", 0);
    EXPECT_EQ(Calls("Search.ViewSearch"), Log{"Search.ViewSearch(0,1,[object],[object])"});
    // The region's code is gone: from the prefecture on, the codes start with the prefecture's
    // own.
    EXPECT_EQ(arrays_, (std::vector<std::vector<std::string>>{{"13"}, {}}));
    EXPECT_EQ(Texts("#ListEntries li a"), "港浜市");
    EXPECT_FALSE(Busy());
    // An entry with a position can be shown on the map.
    log_->clear();
    Click("#ListEntries li .jump", 0);
    // Here the position is given with longitude first, the other way round from the order in the
    // entry above.
    EXPECT_EQ(*log_, Log{"Frame.SetActiveSpot(,128750000,32880000,港浜市)"});

    // The districts of a city: first the index of readings with its counts.
    Click("#ListEntries li a", 0);
    EXPECT_EQ(Calls("Search.GetViewCount"), Log{"Search.GetViewCount(2,[object])"});
    // The index is asked for with the codes of the path so far, prefecture and then city.
    EXPECT_EQ(arrays_, (std::vector<std::vector<std::string>>{{"13", "13101"}}));
    search_->SetProperty(u"AllCount", com::Variant(5));
    search_->SetProperty(u"CountList", com::Variant(MakeList({
        {{u"y", com::Variant(0)}, {u"c", com::Variant(2)}},
        {{u"y", com::Variant(5)}, {u"c", com::Variant(3)}},
        {{u"y", com::Variant(17)}, {u"c", com::Variant(0)}},
    })->Dispatch()));
    Complete(u"OnCompViewCount", 0);
    EXPECT_EQ(Texts("#ListIndex div"), "全5件");
    // y counts along the kana and c is the number of districts: 0 gives ア(2) and 5 gives カ(3). The
    // entry with y 17 has no district and gets no button, and the total of 5 is 2 + 3.
    EXPECT_EQ(Texts("#ListIndex button"), "ア(2)|カ(3)");
    viewStatus_ = 0;
    log_->clear();
    Click("#ListIndex button", 1);
    EXPECT_EQ(Calls("Search.ViewSearch"), Log{"Search.ViewSearch(0,2,[object],[object])"});
    // The button カ asks for the voiced ガ too, so districts with either reading are found.
    EXPECT_EQ(arrays_, (std::vector<std::vector<std::string>>{{"13", "13101"}, {"カ", "ガ"}}));
    // No district there.
    Complete(u"OnCompViewSearch", -10);
    EXPECT_EQ(Message(), "サーバー接続に失敗しました。 [08,-10]");

    // Back up the trail: the index again, then the city.
    log_->clear();
    Run("document.getElementById('ListBack').click(); 1");
    // Going back asks for the counts again instead of reusing those shown before, and the path
    // ends at the city once more.
    EXPECT_EQ(Calls("Search.GetViewCount"), Log{"Search.GetViewCount(2,[object])"});
    EXPECT_EQ(Run("document.getElementById('ListPath').textContent"), "関東 > 東京都 > 港浜市");
}

TEST_F(SearchPages, StationListEndsAtTheStation) {
    WalkToTheLine();
    search_->SetProperty(u"ViewList", com::Variant(MakeList({entry(u"1", u"港浜駅", 32880000, 128750000)})->Dispatch()));
    Click("#ListEntries li a", 0);
    // Nothing has cleared the log since the page was shown, so the three steps down to the
    // stations are listed together. The 1 in front is the category of the stations; the districts
    // have 0.
    EXPECT_EQ(Calls("Search.ViewSearch"), (Log{"Search.ViewSearch(1,0,[object],[object])",
                                               "Search.ViewSearch(1,1,[object],[object])",
                                               "Search.ViewSearch(1,2,[object],[object])"}));
    // The region does not count as a level here either: only the prefecture and the line are
    // passed.
    EXPECT_EQ(arrays_[0], (std::vector<std::string>{"13", "L1"}));
    // A station: step 4 asks for it by prefecture, line and station, and the map goes there.
    search_->SetProperty(u"ViewList", com::Variant(MakeList({entry(u"1", u"港浜駅", 32880000, 128750000)})->Dispatch()));
    log_->clear();
    Click("#ListEntries li a", 0);
    // The click on a station goes from step 2 to step 4.
    EXPECT_EQ(Calls("Search.ViewSearch"), Log{"Search.ViewSearch(1,4,[object],[object])"});
    // The second element joins prefecture, line and station with commas, unlike the separate codes
    // of the steps before.
    EXPECT_EQ(arrays_[0], (std::vector<std::string>{"13", "13,L1,1"}));
    EXPECT_EQ(Calls("Frame.SetActiveSpot"), Log{"Frame.SetActiveSpot(,128750000,32880000,港浜駅)"});
    EXPECT_EQ(Run("document.getElementById('ListPath').textContent"), "関東 > 東京都 > 港浜線 > 港浜駅");
}

// The icons of an earlier search leave the map when a later search finds nothing, when it
// ends with an error, and when the page goes.
TEST_F(SearchPages, EarlierIconsLeaveTheMapWhenNothingIsFoundOnAnErrorAndWithThePage) {
    layer_ = MakeObject("Layer", log_);
    ShowStart();
    // The check inside makes sure that icons are on the map before each case; a removal would
    // prove nothing without them. A failure there returns from the lambda only.
    auto searchWithResults = [&] {
        SearchFromTheForm(3, "港浜");
        search_->SetProperty(u"SearchResult", com::Variant(MakeSpots(kSpots)->Dispatch()));
        Complete(u"OnComplete", 0);
        ASSERT_EQ(Calls("Frame.SetObject").back(), "Frame.SetObject(Search.Result,[object])");
    };
    // Putting null under the name takes the layer off the map.
    const Log removed{"Frame.SetObject(Search.Result,null)"};

    searchWithResults();
    log_->clear();
    SearchFromTheForm(3, "どこにもない");
    // The search itself succeeds with status 0, so the page has to look into the container to see
    // that nothing was found.
    search_->SetProperty(u"SearchResult", com::Variant(MakeSpots({})->Dispatch()));
    Complete(u"OnComplete", 0);
    EXPECT_EQ(Calls("Frame.SetObject"), removed);
    EXPECT_EQ(ResultNames(), "");

    searchWithResults();
    log_->clear();
    SearchFromTheForm(3, "みなと");
    // SearchResult still holds the three spots of the search before. The empty list below shows
    // that the page does not read it after an error.
    Complete(u"OnComplete", -10);
    EXPECT_EQ(Calls("Frame.SetObject"), removed);
    EXPECT_EQ(ResultNames(), "");

    searchWithResults();
    log_->clear();
    // The event runs the page's unload handlers without leaving the page, so their calls can be
    // checked right away.
    Run("window.dispatchEvent(new Event('unload')); 1");
    EXPECT_EQ(Calls("Frame.SetObject"), removed);
}

// Each search tab shows its own results, in the list and on the map, or none.
TEST_F(SearchPages, EachSearchTabShowsItsOwnResults) {
    layer_ = MakeObject("Layer", log_);
    ShowStart();
    SearchFromTheForm(3, "港浜");
    search_->SetProperty(u"SearchResult", com::Variant(MakeSpots(kSpots)->Dispatch()));
    Complete(u"OnComplete", 0);
    const std::string keywordHits = "港浜駅|ノルビック石油 港浜店|みなと公園";
    ASSERT_EQ(ResultNames(), keywordHits);

    // The nearby tab has not searched yet: no list, no icons.
    log_->clear();
    Run("document.getElementById('TabArea').click(); 1");
    EXPECT_EQ(ResultNames(), "");
    EXPECT_EQ(Run("document.getElementById('ResultCount').textContent"), "");
    // The keyword search's icons leave the map as soon as its tab does, since this tab has no
    // results to put in their place.
    EXPECT_EQ(Calls("Frame.SetObject"), Log{"Frame.SetObject(Search.Result,null)"});

    // A second layer object, so that each tab's results have a layer of their own.
    layer_ = MakeObject("AreaLayer", log_);
    Run("document.getElementById('AreaGenre').selectedIndex = 0;"
        " document.getElementById('AreaButton').click(); 1");
    search_->SetProperty(u"SearchResult", com::Variant(MakeSpots({kSpots[1]})->Dispatch()));
    Complete(u"OnComplete", 0);
    EXPECT_EQ(ResultNames(), "ノルビック石油 港浜店");

    // Back on the keyword tab: its own hits, and its layer on the map again.
    log_->clear();
    Run("document.getElementById('TabKeyword').click(); 1");
    EXPECT_EQ(ResultNames(), keywordHits);
    // The layer was taken away on the tab change and has to be put back and activated; the page
    // has kept it for that.
    EXPECT_EQ(Calls("Frame."), (Log{"Frame.SetObject(Search.Result,[object])",
                                    "Frame.ActivateObject(Search.Result)"}));
    Click("#ResultList li a", 2);
    // The click must use the spots of this tab: the area search has left a single spot in
    // SearchResult, which has no index 2.
    EXPECT_EQ(Calls("Frame.SetActiveSpot"), Log{"Frame.SetActiveSpot(,128770000,32870000,みなと公園)"});

    // The lists show no search results.
    Run("document.getElementById('TabStation').click(); 1");
    EXPECT_EQ(ResultNames(), "");
    Run("document.getElementById('TabArea').click(); 1");
    // The hits come back without a new search.
    EXPECT_EQ(ResultNames(), "ノルビック石油 港浜店");
}

// The entries of the district and station lists that have a place go on the map under their
// own layer, which leaves with the list.
TEST_F(SearchPages, ListEntriesWithAPlaceGoOnTheMap) {
    layer_ = MakeObject("Layer", log_);
    WalkToTheLine();
    // Entries without a place put nothing on the map.
    EXPECT_TRUE(Calls("Search.CreateLayer").empty());
    search_->SetProperty(u"ViewList", com::Variant(MakeList({
        entry(u"1", u"港浜駅", 32880000, 128750000), entry(u"2", u"本町駅", 32890000, 128760000),
        entry(u"3", u"名無し", 0, 0)})->Dispatch()));
    log_->clear();
    Click("#ListEntries li a", 0);
    // Three entries are listed but two are handed over, because 名無し has no place.
    EXPECT_EQ(Calls("Search.CreateLayer"), Log{"Search.CreateLayer([object],0,2,true)"});
    EXPECT_EQ(layerEntries_, (Log{"港浜駅,128750000,32880000,VL04.ico", "本町駅,128760000,32890000,VL04.ico"}));
    // The lists use the name Search.View and the searches Search.Result, so that replacing one
    // layer leaves the other alone.
    EXPECT_EQ(Calls("Frame."), (Log{"Frame.SetObject(Search.View,[object])",
                                    "Frame.ActivateObject(Search.View)"}));
    // The search results' layer is another one.
    EXPECT_TRUE(Calls("Frame.SetObject(Search.Result").empty());

    search_->SetProperty(u"ViewList", com::Variant(MakeList({entry(u"L1", u"港浜線", 0, 0)})->Dispatch()));
    log_->clear();
    // One level up, the lines have no place, so the stations' icons must go without new ones
    // taking their place.
    Run("document.getElementById('ListBack').click(); 1");
    EXPECT_EQ(Calls("Frame.SetObject"), Log{"Frame.SetObject(Search.View,null)"});
    search_->SetProperty(u"ViewList", com::Variant(MakeList({entry(u"1", u"港浜駅", 32880000, 128750000)})->Dispatch()));
    Click("#ListEntries li a", 0);
    log_->clear();
    // Leaving the tab removes the layer as well, even though the list itself has not changed.
    Run("document.getElementById('TabKeyword').click(); 1");
    EXPECT_EQ(Calls("Frame.SetObject"), Log{"Frame.SetObject(Search.View,null)"});
}

// Keyword searches of spots, telephone-directory names and television spots narrow to a circle
// around the map centre, spots also to a genre or one of its sub-genres; nearby spots narrow to
// a sub-genre too.
TEST_F(SearchPages, SearchesNarrowByCircleGenreAndSubGenre) {
    // The child value decides whether a second choice is offered: グルメ has 1 and sub-genres in
    // subGenres_, 交通 has 0.
    auto genre = [](const char16_t* name, const char16_t* code, int child) {
        return std::vector<std::pair<std::u16string, com::Variant>>{
            {u"name", com::Variant(name)}, {u"code", com::Variant(code)}, {u"child", com::Variant(child)}};
    };
    xmlLoad_ = 0;
    genres_ = MakeList({genre(u"グルメ", u"03", 1), genre(u"交通", u"04", 0)});
    subGenres_[u"03"] = MakeList({genre(u"飲食店", u"0301", 1), genre(u"喫茶店・カフェ", u"0302", 0)});
    ShowStart();
    auto choose = [&](const std::string& id, const std::string& value) {
        // The page shows and fills the dependent fields on the change event, which assignment from
        // script does not fire, so it is sent by hand.
        Run("var s = document.getElementById('" + id + "'); s.value = '" + value + "';"
            " s.dispatchEvent(new Event('change')); 1");
    };
    auto shown = [&](const std::string& id) {
        // Looks at the element's own display value; an element inside a hidden parent still counts
        // as shown.
        return Run("getComputedStyle(document.getElementById('" + id + "')).display") != "none";
    };
    // Addresses have no narrowing; spots have the circle and the genres.
    choose("KeywordKind", "0");
    EXPECT_FALSE(shown("KeywordNarrow"));
    choose("KeywordKind", "3");
    EXPECT_TRUE(shown("KeywordNarrow"));
    EXPECT_EQ(Texts("#KeywordGenre option"), "すべてのジャンル|グルメ|交通");
    EXPECT_FALSE(shown("KeywordSubGenre"));
    choose("KeywordGenre", "03");
    EXPECT_TRUE(shown("KeywordSubGenre"));
    // The first option stands for the whole genre and has an empty value, which the second case
    // below relies on.
    EXPECT_EQ(Texts("#KeywordSubGenre option"), "すべて|飲食店|喫茶店・カフェ");
    Screenshot("search_page_narrowing.png");

    struct Case {
        const char* kind;
        const char* range;
        const char* sub;
        const char* call;
        std::vector<std::string> genres;
    };
    // A chosen sub-genre replaces its genre, so 0302 goes out without 03, and an empty one leaves
    // 03. A range of 0 gives the three -1. Kind 5 takes the circle but no genre, and kind 0 takes
    // neither, although the fields still hold their values.
    const Case cases[] = {
        {"3", "3000", "0302", "Search.KeywordSearch(港浜,3,128747520,32882688,3000,[object],[object])", {"0302"}},
        {"3", "0", "", "Search.KeywordSearch(港浜,3,-1,-1,-1,[object],[object])", {"03"}},
        {"5", "1000", "", "Search.KeywordSearch(港浜,5,128747520,32882688,1000,[object],[object])", {}},
        {"0", "10000", "", "Search.KeywordSearch(港浜,0,-1,-1,-1,[object],[object])", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The kind comes before the genre and the genre before its sub-genre, since the choices of
        // the sub-genre are filled when the genre changes.
        choose("KeywordKind", c.kind);
        choose("KeywordGenre", "03");
        choose("KeywordSubGenre", c.sub);
        choose("KeywordRange", c.range);
        log_->clear();
        Run("document.getElementById('KeywordText').value = '港浜';"
            " document.getElementById('KeywordButton').click(); 1");
        EXPECT_EQ(Calls("Search.KeywordSearch"), Log{c.call});
        ASSERT_EQ(arrays_.size(), 2u);
        EXPECT_EQ(arrays_[0], std::vector<std::string>{});
        EXPECT_EQ(arrays_[1], c.genres);
        // Ends the search, so that the next case starts from a page that is not busy.
        Complete(u"OnComplete", 1);
    }

    // Nearby: a genre with sub-genres offers them.
    Run("document.getElementById('TabArea').click(); 1");
    EXPECT_FALSE(shown("AreaSubGenre"));
    // The value holds the search type and the genre code, "7:03"; the call below shows the 7 as
    // its first argument.
    choose("AreaGenre", "7:03");
    EXPECT_EQ(Texts("#AreaSubGenre option"), "すべて|飲食店|喫茶店・カフェ");
    choose("AreaSubGenre", "0301");
    log_->clear();
    Run("document.getElementById('AreaButton').click(); 1");
    EXPECT_EQ(Calls("Search.AreaSearch"), Log{"Search.AreaSearch(7,128747520,32882688,1000,100,[object])"});
    ASSERT_EQ(arrays_.size(), 1u);
    // As in the keyword search, the sub-genre's code goes out alone, without the 03 above it.
    EXPECT_EQ(arrays_[0], std::vector<std::string>{"0301"});
}

}  // namespace
}  // namespace search_pages
