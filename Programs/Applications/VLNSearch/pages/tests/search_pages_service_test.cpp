// The search page over the real search object of VLNSearch.so, created by its ProgID as the
// plug-in manager does, against the stand-in search service. The module serves its own pages.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNSearch/pages/tests/page_host.h"
#include "core/Item.h"
#include "platform/com/classreg.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "tools/standin/harness/standin_process.h"

namespace search_pages {
namespace {

using standin::testing::StandinProcess;

constexpr char16_t kSettingsKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLWSearch";
constexpr char kKeywordPath[] = "/Velora-X/srch-bin/vlxsearch.cgi";

// Resolves the name to a DISPID first and returns the lookup's failure code without invoking. The
// flags default to a method call, so reading a property needs DISPATCH_PROPERTYGET passed in.
HRESULT CallByName(IDispatch* obj, const char16_t* name, std::vector<com::Variant> args,
                   VARIANT* result, WORD flags = DISPATCH_METHOD) {
    com::DispPtr d(obj);
    DISPID id = 0;
    const HRESULT hr = d.GetIDOfName(name, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> rg(args.size());
    // IDispatch::Invoke takes its arguments last to first, so {a, b} is stored as rg[0] = b, rg[1]
    // = a. The parameter args lives until this function returns and so outlasts the call.
    for (size_t i = 0; i < args.size(); ++i) rg[args.size() - 1 - i] = args[i];
    DISPPARAMS dp{rg.empty() ? nullptr : rg.data(), nullptr, static_cast<UINT>(rg.size()), 0};
    return obj->Invoke(id, IID_NULL, 0, flags, &dp, result, nullptr, nullptr);
}

class SearchPagesService : public SearchPageHost {
protected:
    static void SetUpTestSuite() {
        StartHost("search-pages-service");
        // The result is only stored here; SetUp asserts it, so a failed loop start fails each test
        // of the suite.
        loopReady_ = loop::Init();
    }

    void SetUp() override {
        SearchPageHost::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so the failure has
        // to be checked before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(loopReady_);
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        standin_ = std::make_unique<StandinProcess>();
        ASSERT_TRUE(standin_->ok()) << standin_->error();
        reg::Key key;
        ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, kSettingsKey, &key), reg::Status::kOk);
        key.SetString(u"SearchHost", text::Utf8ToUtf16("127.0.0.1:" + std::to_string(standin_->port())));
        key.SetDword(u"DeleteTemporaryFile", 1);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.SearchObject.5", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(obj_.Out())),
                  S_OK);
        com::Variant r;
        // The object gets the host's frame here, before a test shows a page; TearDown undoes it
        // with DisconnectFrame.
        ASSERT_EQ(CallByName(obj_.Get(), u"ConnectFrame", {com::Variant(frame_->Dispatch())}, &r), S_OK);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped early, so obj_ may still be null. Otherwise work
        // in progress is cancelled while the page and the frame are still there.
        if (obj_) {
            com::Variant r;
            CallByName(obj_.Get(), u"Cancel", {}, &r);
        }
        SearchPageHost::TearDown();
        if (obj_) {
            com::Variant r;
            CallByName(obj_.Get(), u"DisconnectFrame", {}, &r);
        }
        obj_ = nullptr;
        standin_.reset();
        loop::Pump();
        ::unsetenv("VLN_INSTALL_ROOT");
    }
    IDispatch* SearchObject() override { return obj_.Get(); }

    static inline bool loopReady_ = false;
    com::DispPtr obj_;
    std::unique_ptr<StandinProcess> standin_;
};

TEST_F(SearchPagesService, SimpleSearchJobListsTheNamesTheServiceAnswers) {
    com::Variant url;
    ASSERT_EQ(CallByName(obj_.Get(), u"GetURL", {}, &url), S_OK);
    EXPECT_EQ(text::Utf16ToUtf8(com::ToStr(url)), "res://app/VLNSearch/search.html");

    // The simple search's job: a spot name. The service finds the genre list the object sends
    // out of date (none has been downloaded yet); the page renews it and searches again.
    HandOverKeywordJob(3, u"ノルビック石油");
    ShowPage(text::Utf16ToUtf8(com::ToStr(url)));
    // Idle alone could also be true before the search has begun, so a name or a message must be
    // there too. Accepting a message lets a failed search end the wait at once instead of running
    // into the time limit.
    ASSERT_TRUE(WaitUntil([&] { return !Busy() && (ResultNames() != "" || Message() != ""); }, 60000));
    EXPECT_EQ(Message(), "");

    // The names listed are those of the object's result container, in its order.
    com::Variant result;
    ASSERT_EQ(CallByName(obj_.Get(), u"SearchResult", {}, &result, DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    com::Variant count;
    ASSERT_EQ(com::DispPtr(result.pdispVal).GetPropertyByName(u"Count", &count), S_OK);
    // An empty container would skip the loop and leave the first item's values, needed for the
    // click below, unset.
    ASSERT_GT(com::ToI4(count), 0);
    std::string expected;
    com::Variant firstLon, firstLat, firstName;
    for (int32_t i = 0; i < com::ToI4(count); ++i) {
        com::Variant index(i), item;
        ASSERT_EQ(CallByName(result.pdispVal, u"Item", {index}, &item), S_OK);
        com::Variant name;
        com::DispPtr(item.pdispVal).GetPropertyByName(u"Name", &name);
        const std::string n = text::Utf16ToUtf8(com::ToStr(name));
        // rfind with position 0 can match only at the start, so this is a prefix test: each name
        // must begin with the searched words.
        EXPECT_EQ(n.rfind("ノルビック石油", 0), 0u) << n;
        // Builds the same form as ResultNames(): names A and B give "A|B", with no bar before the
        // first.
        expected += (i ? "|" : "") + n;
        if (i == 0) {
            firstName = name;
            com::DispPtr(item.pdispVal).GetPropertyByName(u"Longitude", &firstLon);
            com::DispPtr(item.pdispVal).GetPropertyByName(u"Latitude", &firstLat);
        }
    }
    EXPECT_EQ(ResultNames(), expected);

    // The last request carried the renewed genre list's version.
    const auto requests = standin_->RequestsFor(kKeywordPath);
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().body.find("&GenreCodeVer=2025.12"), std::string::npos);
    // Every request the object started has ended.
    EXPECT_EQ(Calls("Frame.StartProcess").size(), Calls("Frame.StopProcess").size());
    // Without this, the equal counts above would also hold for zero starts and zero stops.
    EXPECT_FALSE(Calls("Frame.StartProcess").empty());

    // Cleared only after the start and stop counts are checked, so that the comparison below sees
    // the click's calls alone.
    log_->clear();
    Run("document.querySelector('#ResultList li a').click(); 1");
    // Exactly one call is expected, with an empty first argument, then the longitude, latitude and
    // name of the container's first item.
    EXPECT_EQ(Calls("Frame.SetActiveSpot"),
              std::vector<std::string>{"Frame.SetActiveSpot(," + text::Utf16ToUtf8(com::ToStr(firstLon)) + "," +
                                       text::Utf16ToUtf8(com::ToStr(firstLat)) + "," +
                                       text::Utf16ToUtf8(com::ToStr(firstName)) + ")"});
}

}  // namespace
}  // namespace search_pages

namespace search_pages {
namespace {

// Walks down the address tab from region to prefecture to city, then opens each row of the city's
// index and compares its list with the count on the row's label.
TEST_F(SearchPagesService, DistrictListThroughTheReadingIndex) {
    com::Variant url;
    ASSERT_EQ(CallByName(obj_.Get(), u"GetURL", {}, &url), S_OK);
    ShowPage(text::Utf16ToUtf8(com::ToStr(url)));
    auto entries = [&] {
        return Run("Array.prototype.map.call(document.querySelectorAll('#ListEntries li a'),"
                   " function (a) { return a.textContent; }).join('|')");
    };
    // The assertion leaves only the lambda: a timeout is recorded as a failure, but the test body
    // goes on.
    auto waitIdle = [&] { ASSERT_TRUE(WaitUntil([&] { return !Busy(); }, 60000)); };
    Run("document.getElementById('TabAddress').click(); 1");
    Run("document.querySelectorAll('#ListEntries li a')[1].click(); 1");  // 関東
    waitIdle();
    // The prefectures of the region only, in code order.
    EXPECT_EQ(entries(), "茨城県|栃木県|群馬県|埼玉県|千葉県|東京都|神奈川県");
    // Indexes start at 0, so 5 is the sixth prefecture in the list above, 東京都.
    Run("document.querySelectorAll('#ListEntries li a')[5].click(); 1");
    waitIdle();
    EXPECT_EQ(entries(), "港浜市");
    Run("document.querySelectorAll('#ListEntries li a')[0].click(); 1");
    waitIdle();
    EXPECT_EQ(Message(), "");
    // Each row of the index lists as many districts as its count says.
    const int rows = std::stoi(Run("document.querySelectorAll('#ListIndex button').length"));
    ASSERT_GT(rows, 0);
    int total = 0;
    for (int i = 0; i < rows; ++i) {
        const std::string label = Run("document.querySelectorAll('#ListIndex button')[" + std::to_string(i) + "].textContent");
        SCOPED_TRACE(label);
        // The count follows the bracket: for a label ending in "(12)" the substring is "12)", and
        // stoi stops at the closing bracket, giving 12.
        const int count = std::stoi(label.substr(label.find('(') + 1));
        total += count;
        Run("document.querySelectorAll('#ListIndex button')[" + std::to_string(i) + "].click(); 1");
        waitIdle();
        EXPECT_EQ(Message(), "");
        EXPECT_EQ(std::stoi(Run("document.querySelectorAll('#ListEntries li a').length")), count);
        // Goes back to the index, where the next pass looks up its button by position again.
        Run("document.getElementById('ListBack').click(); 1");
        waitIdle();
    }
    // The heading must show the sum over the rows: counts of 3 and 4 would need "全7件".
    EXPECT_EQ(Run("document.querySelector('#ListIndex div').textContent"), "全" + std::to_string(total) + "件");
    EXPECT_EQ(Calls("Frame.StartProcess").size(), Calls("Frame.StopProcess").size());
}

}  // namespace
}  // namespace search_pages
