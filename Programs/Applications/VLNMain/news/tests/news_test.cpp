// The news object against the stand-in's news list, with a frame and a settings store of the
// test and the GUI loop pumped by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNMain/news/News.h"
#include "core/Dispatch.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/object.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "tools/standin/harness/standin_process.h"

namespace vlnmain {
namespace {

using standin::testing::StandinProcess;

// Guard against a wait that never ends; no test measures time.
constexpr auto kHangGuard = std::chrono::seconds(30);

// Tests done() before anything else, so a condition that already holds returns true without
// pumping. The loop runs on the calling thread, which is where completions reach the test; the
// short sleep is taken just when Pump returns false, to avoid spinning. False means that the guard
// time ran out.
bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!loop::Pump()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The frame's side as the news object uses it: ContentsURL, Profile (its Write(section, item)),
// Advise, UnAdvise and OnCompleteNews; the recording frame with these members.
struct NewsFrame : vln::testing::RecordingFrame {
    // One OnCompleteNews call, with its two arguments in the order they arrive.
    struct Completion {
        int32_t code;
        bool changed;
    };

    // The handlers below capture this, so the frame has to stay at one address for as long as a
    // news object can call it; the fixture holds it through a unique_ptr.
    NewsFrame() {
        SetContents(u"");
        // Reads both properties from the item during the call and keeps their string forms.
        // visible and update change together, after both reads succeeded, while section is already
        // set when a later step fails.
        settings->SetMethod(u"Write", [this](const std::vector<com::Variant>& args, VARIANT*) {
            if (args.size() < 2) return DISP_E_BADPARAMCOUNT;
            section = com::ToStr(args[0]);
            com::DispPtr item(com::ToDispatch(args[1]));
            com::Variant v, u;
            if (!item || FAILED(item.GetPropertyByName(u"NewsVisible", &v)) ||
                FAILED(item.GetPropertyByName(u"NewsUpdate", &u)))
                return E_FAIL;
            visible = com::ToStr(v);
            update = com::ToStr(u);
            return S_OK;
        });
        frame->SetProperty(u"Profile", com::Variant(settings->Dispatch()));
        // Expects the listener first and a by-reference unsigned long second, through which the
        // caller gets its cookie. There is a single sink slot: when several news objects connect
        // to this frame, the latest one replaces the earlier.
        frame->SetMethod(u"Advise", [this](const std::vector<com::Variant>& args, VARIANT*) {
            if (args.size() < 2 || args[1].vt != (VT_BYREF | VT_UI4)) return E_INVALIDARG;
            sink = com::ToDispatch(args[0]);
            *args[1].pulVal = 7;
            return S_OK;
        });
        // Accepts just the cookie that Advise gave out, and clears the sink, so a second call
        // without a new Advise fails and is not counted. unadvised is therefore the number of
        // successful calls.
        frame->SetMethod(u"UnAdvise", [this](const std::vector<com::Variant>& args, VARIANT*) {
            if (args.empty() || com::ToI4(args[0]) != 7 || !sink) return E_FAIL;
            sink = nullptr;
            ++unadvised;
            return S_OK;
        });
        frame->SetMethod(u"OnCompleteNews", [this](const std::vector<com::Variant>& args, VARIANT*) {
            if (args.size() < 2) return DISP_E_BADPARAMCOUNT;
            completions.push_back({com::ToI4(args[0]), com::ToBool(args[1])});
            return S_OK;
        });
    }
    void SetContents(const std::u16string& contents) {
        frame->SetProperty(u"ContentsURL", com::Variant(std::u16string_view(contents)));
    }

    com::Ptr<vln::testing::CScriptObject> settings = vln::testing::MakeObject("Profile", log);
    std::u16string section, visible, update;
    com::DispPtr sink;
    int unadvised = 0;
    std::vector<Completion> completions;
};

// The entries of NewsResult as (Date, Icon, Body); nothing when it is null.
std::vector<std::vector<std::u16string>> Entries(CNews* news) {
    std::vector<std::vector<std::u16string>> out;
    // Goes through the dispatch interface by name, as a script would, instead of through C++
    // members, so the tests also cover the exposed property names.
    com::DispPtr self(news->Dispatch());
    com::Variant result;
    // A failed read and a null result both give an empty vector, the same as a list without
    // entries; callers cannot tell these apart.
    if (FAILED(self.GetPropertyByName(u"NewsResult", &result))) return out;
    com::DispPtr list(com::ToDispatch(result));
    if (!list) return out;
    com::Variant count;
    list.GetPropertyByName(u"Count", &count);
    for (int32_t i = 0; i < com::ToI4(count); ++i) {
        com::Variant index(i), item;
        list.Invoke1(u"Item", &index, &item);
        com::DispPtr entry(com::ToDispatch(item));
        std::vector<std::u16string> row;
        // A row gets its three cells even if Item gave no object or a property read failed, so
        // tests may index columns 0 (Date), 1 (Icon) and 2 (Body) once they have checked the row
        // count.
        for (const char16_t* name : {u"Date", u"Icon", u"Body"}) {
            com::Variant v;
            if (entry) entry.GetPropertyByName(name, &v);
            row.push_back(com::ToStr(v));
        }
        out.push_back(row);
    }
    return out;
}

// Creates the key when needed, and opens it when an earlier call has made it: SetUp already writes
// HostURL here before a test adds its own values.
bool SetNewsSetting(const char16_t* name, const std::u16string& value) {
    reg::Key key;
    return reg::CreateKey(reg::Hive::kCurrentUser, kNewsKey, &key) == reg::Status::kOk &&
           key.SetString(name, value) == reg::Status::kOk;
}

struct NewsFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(env.ok());
        ASSERT_TRUE(loop::Init());
        ASSERT_TRUE(standin.ok()) << standin.error();
        ASSERT_TRUE(SetNewsSetting(u"HostURL",
                                   u"127.0.0.1:" + text::Utf8ToUtf16(std::to_string(standin.port()))));
        news = MakeNews();
        ASSERT_TRUE(news);
    }
    void TearDown() override {
        // Disconnects while the frame is still alive. A test may have disconnected an object
        // itself, so DisconnectFrame is called twice on it and has to bear that.
        for (auto& n : made) n->DisconnectFrame();
    }
    // Objects from here share the one frame, so their completions land in the same vector. An
    // object whose ConnectFrame fails is still returned, but is left out of made.
    com::Ptr<CNews> MakeNews() {
        com::Ptr<CNews> n = CreateFrameNews();
        if (n && n->ConnectFrame(frame->Dispatch())) made.push_back(n);
        return n;
    }
    // Starts a request and waits for its completion; the code and changed flag.
    NewsFrame::Completion Fetch(CNews* n) {
        // Completions pile up over a test, so the count before the request is what tells the new
        // one from older ones.
        const size_t before = frame->completions.size();
        // Starts at a value that is neither 0 nor an expected error, so the check below fails if
        // GetNews does not write the status.
        int32_t status = -99;
        EXPECT_EQ(n->GetNews(&status), S_OK);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(PumpUntil([&] { return frame->completions.size() > before; }));
        EXPECT_FALSE(n->Running());
        // After a timeout the check above has already failed the test; -999 merely avoids reading
        // the back of an empty vector.
        return frame->completions.empty() ? NewsFrame::Completion{-999, false}
                                          : frame->completions.back();
    }
    // Switches the stand-in's list through its control endpoint.
    bool SetMode(const std::string& mode) const {
        // rfind with position 0 is a prefix test: the switch counts as done only if the answer's
        // status line starts with a 200.
        return standin
                   .RawExchange("GET /__news?mode=" + mode +
                                " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                   .rfind("HTTP/1.1 200", 0) == 0;
    }
    // Collects one string per header line, not per request, with the header name included. A
    // request without the header adds nothing, so the size also shows whether it was sent.
    std::vector<std::string> SentSince() const {
        std::vector<std::string> out;
        for (const auto& r : standin.RequestsFor("/newswindow/News3.xml"))
            for (const auto& line : r.Lines("If-Modified-Since")) out.push_back(line);
        return out;
    }

    vln::testing::ScratchUserEnv env{"news"};
    StandinProcess standin;
    std::unique_ptr<NewsFrame> frame = std::make_unique<NewsFrame>();
    com::Ptr<CNews> news;
    std::vector<com::Ptr<CNews>> made;
};

TEST_F(NewsFixture, FirstFetchThenNotModifiedReadsTheCachedCopy) {
    EXPECT_TRUE(frame->sink);  // connected: listens to the frame
    auto c = Fetch(news.Get());
    EXPECT_EQ(c.code, 0);
    EXPECT_TRUE(c.changed);
    ASSERT_EQ(Entries(news.Get()).size(), 3u);
    EXPECT_EQ(Entries(news.Get())[0][0], u"2025/12/19");
    EXPECT_EQ(Entries(news.Get())[0][2], u"地図データを更新しました");
    EXPECT_TRUE(vfs::Exists(news->NewsFile()));
    EXPECT_NE(news->NewsFile().find("/VLNNews.xml"), std::string::npos);

    // The second request carries the date of the first answer, so the list comes back as
    // unchanged: code 0 without the changed flag, and the entries are still there.
    c = Fetch(news.Get());
    EXPECT_EQ(c.code, 0);
    EXPECT_FALSE(c.changed);
    EXPECT_EQ(Entries(news.Get()).size(), 3u);

    // Without a cached copy every list is newer; then the answer's own date.
    const auto since = SentSince();
    ASSERT_EQ(since.size(), 2u);
    EXPECT_EQ(since[0], "If-Modified-Since:Tue, 01 Jan 1980 00:00:00 GMT");
    EXPECT_EQ(since[1], "If-Modified-Since:Fri, 19 Dec 2025 00:00:00 GMT");
    const auto requests = standin.RequestsFor("/newswindow/News3.xml");
    ASSERT_FALSE(requests.empty());
    // Whole header lines are compared, spacing included: User-Agent has a space after the colon,
    // Accept-Language has none.
    EXPECT_EQ(requests[0].Lines("User-Agent"), std::vector<std::string>{"User-Agent: Veloranet 10.0"});
    EXPECT_EQ(requests[0].Lines("Accept-Language"),
              std::vector<std::string>{"Accept-Language:ja"});

    // The next run restores the date from the settings and reads the copy on 304.
    com::Ptr<CNews> next = MakeNews();
    com::DispPtr self(next->Dispatch());
    com::Variant date(std::u16string(u"Fri, 19 Dec 2025 00:00:00 GMT"));
    // This object has downloaded nothing itself, so the three entries below can only come from the
    // copy the first object saved.
    ASSERT_EQ(self.PutPropertyByName(u"LastModified", &date), S_OK);
    c = Fetch(next.Get());
    EXPECT_EQ(c.code, 0);
    EXPECT_FALSE(c.changed);
    EXPECT_EQ(Entries(next.Get()).size(), 3u);
}

// The list's texts reach pages without anything that could run.
TEST_F(NewsFixture, EntriesAreHandedOnAsHarmlessMarkup) {
    ASSERT_TRUE(SetMode("hostile"));
    ASSERT_EQ(Fetch(news.Get()).code, 0);
    const auto rows = Entries(news.Get());
    ASSERT_EQ(rows.size(), 3u);
    // A link to javascript:OnClickUpdate() would end up like this: PageAction cuts the
    // 11-character scheme and recognises the call, then AppendTag drops the original address and
    // writes the fixed href and handler in its place.
    EXPECT_EQ(rows[1][2], u"<a href=\"#\" onclick=\"OnClickUpdate();return false;\">update</a>");
    // Column 1 is the Icon, so this text is expected in reduced form just like the body. A src of
    // x passes IsRelativePath, having no colon, backslash or control character.
    EXPECT_EQ(rows[2][1], u"<img src=\"x\">");
    EXPECT_EQ(rows[2][2], u"<b>bold</b>");
}

TEST_F(NewsFixture, FailedAnswers) {
    struct Case {
        const char* mode;
        int32_t code;
    } cases[] = {{"notfound", -4}, {"broken", -4}, {"empty", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(SetMode(c.mode));
        // A fresh object per case, because a failed request can leave an earlier list in place and
        // Entries would then not be empty.
        com::Ptr<CNews> n = MakeNews();
        std::error_code ec;
        vfs::RemoveFile(n->NewsFile(), ec);  // a full download each time
        auto got = Fetch(n.Get());
        EXPECT_EQ(got.code, c.code);
        EXPECT_FALSE(got.changed);
        EXPECT_TRUE(Entries(n.Get()).empty());
    }
    // A 404 leaves no last-modified date behind, which the settings receive at quit.
    com::DispPtr self(news->Dispatch());
    com::Variant on(true);
    ASSERT_EQ(self.PutPropertyByName(u"bNewsVisible", &on), S_OK);
    EXPECT_TRUE(news->IsNewsVisible());
    ASSERT_TRUE(SetMode("notfound"));
    com::Variant date(std::u16string(u"Fri, 19 Dec 2025 00:00:00 GMT"));
    ASSERT_EQ(self.PutPropertyByName(u"LastModified", &date), S_OK);
    EXPECT_EQ(Fetch(news.Get()).code, -4);
    ASSERT_EQ(self.Invoke0(u"OnQuitApplication"), S_OK);
    EXPECT_EQ(frame->section, u"Main");
    // A true VARIANT_BOOL is -1, which is how it reads as a string.
    EXPECT_EQ(frame->visible, u"-1");
    // update also starts out empty, so this check means something only together with the two
    // above, which show that Write ran and read both properties. The date put in before the 404
    // must be gone.
    EXPECT_EQ(frame->update, u"");
}

TEST_F(NewsFixture, OffLineKeepsTheLastList) {
    ASSERT_EQ(Fetch(news.Get()).code, 0);
    ASSERT_EQ(Entries(news.Get()).size(), 3u);
    standin.Stop();
    auto c = Fetch(news.Get());
    // Only the sign is checked, since the exact code depends on how the connection fails. Unlike
    // an unreadable cached copy, a failed connection leaves the previous entries standing.
    EXPECT_LT(c.code, 0);
    EXPECT_FALSE(c.changed);
    EXPECT_EQ(Entries(news.Get()).size(), 3u);
}

TEST_F(NewsFixture, CorruptCachedCopyIsDeletedOn304) {
    ASSERT_EQ(Fetch(news.Get()).code, 0);
    std::error_code ec;
    // The object still holds the date of the first answer, so the server replies 304 and the news
    // object turns to this truncated copy.
    ASSERT_TRUE(vfs::WriteFileAtomic(news->NewsFile(), "<NewsList><News>", ec));
    auto c = Fetch(news.Get());
    EXPECT_EQ(c.code, -4);
    EXPECT_FALSE(vfs::Exists(news->NewsFile()));
    EXPECT_TRUE(Entries(news.Get()).empty());
    // So the next request downloads the list again.
    c = Fetch(news.Get());
    EXPECT_EQ(c.code, 0);
    // A set flag shows that a full list was sent, not another 304: the last-modified date must
    // have been dropped along with the file.
    EXPECT_TRUE(c.changed);
}

TEST_F(NewsFixture, OneRequestAtATimeAndCancel) {
    int32_t first = -1, second = -1;
    ASSERT_EQ(news->GetNews(&first), S_OK);
    // No pumping happens between the two calls, so the first request is still open here. The
    // second call also reports 0, but joins the running request: one completion and one request
    // are counted below.
    ASSERT_EQ(news->GetNews(&second), S_OK);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    ASSERT_TRUE(PumpUntil([&] { return !frame->completions.empty(); }));
    // Extra rounds give a stray second completion the chance to show up before the count is
    // checked.
    for (int i = 0; i < 20; ++i) loop::Pump();
    EXPECT_EQ(frame->completions.size(), 1u);
    EXPECT_EQ(standin.RequestsFor("/newswindow/News3.xml").size(), 1u);

    ASSERT_EQ(news->GetNews(&first), S_OK);
    // Cancelling ends the request at once and without OnCompleteNews, so the completion count
    // stays at 1 even after further pumping.
    news->Cancel();
    EXPECT_FALSE(news->Running());
    for (int i = 0; i < 20; ++i) loop::Pump();
    EXPECT_EQ(frame->completions.size(), 1u);
    // Disconnecting stops listening to the frame.
    news->DisconnectFrame();
    EXPECT_EQ(frame->unadvised, 1);
}

TEST_F(NewsFixture, ListAddressOfTheLimitIsRefused) {
    ASSERT_TRUE(SetNewsSetting(u"FileURI", std::u16string(240, u'n')));
    com::Ptr<CNews> n = MakeNews();
    int32_t status = 0;
    // The refusal comes through the status while the call itself returns S_OK, so callers have to
    // look at both. No request is started, hence no completion to wait for.
    ASSERT_EQ(n->GetNews(&status), S_OK);
    EXPECT_EQ(status, -2);
    EXPECT_FALSE(n->Running());
    // Without a host setting the frame's ContentsURL is read at each request.
    ASSERT_TRUE(SetNewsSetting(u"FileURI", u"newswindow/News3.xml"));
    reg::Key key;
    ASSERT_EQ(reg::OpenKey(reg::Hive::kCurrentUser, kNewsKey, reg::Access::kWrite, &key),
              reg::Status::kOk);
    ASSERT_EQ(key.DeleteValue(u"HostURL"), reg::Status::kOk);
    frame->SetContents(text::Utf8ToUtf16(standin.Url("")));
    com::Ptr<CNews> viaFrame = MakeNews();
    auto c = Fetch(viaFrame.Get());
    EXPECT_EQ(c.code, 0);
    frame->SetContents(u"");
    std::error_code ec;
    vfs::RemoveFile(viaFrame->NewsFile(), ec);
    // Fetch still expects status 0, so a missing host is not refused up front like the long
    // address above; it is reported through the completion as a negative code.
    c = Fetch(viaFrame.Get());
    EXPECT_LT(c.code, 0);
    EXPECT_FALSE(c.changed);
}

}  // namespace
}  // namespace vlnmain
