// The old bookmark conversion in a scratch user folder: the dialogs (answered by the headless
// UI backend), what is converted, moved, skipped and counted, a failing write and links.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/bookconv/BookmarkConverter.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"

namespace {

using vlnmain::CBookmarkConverter;

// A complete old record: ValidAndInvalidFiles expects its RealScale of 1600000 to come out as
// ScaleId 11. The moved copy in Temp is compared with this whole text, so the old file has to be
// moved with its bytes unchanged.
constexpr char kValidOld[] =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<MapShortcut><Longitude>128000000"
    "</Longitude><Latitude>32000000</Latitude><RealScale>1600000</RealScale></MapShortcut>\n";
// Well-formed XML with a different root element, so the reader rejects it for its content and not
// for broken syntax.
constexpr char kNotABookmark[] = "<?xml version=\"1.0\"?><Other/>";

// The stream is a temporary: it is flushed and closed at the end of the statement, so the
// converter finds the whole text on disk. An existing file is truncated, which lets the looping
// tests reset their files.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
// A file that cannot be opened reads as an empty string, so a comparison with expected text also
// fails when the file is missing.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
bool Exists(const std::string& p) { return vfs::Exists(p); }
// Returns void because ASSERT_TRUE needs a void function. Missing parents are made too, and the
// tests rely on that for paths such as outside/dir.
void MakeDir(const std::string& p) {
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(p, ec)) << p;
}

// Records what each dialog was asked to show; the answers come from the headless backend.
class RecordingDialogs : public vlnmain::CBookmarkConvDialogs {
public:
    // Each override logs first and then calls the base class, so the log holds the texts while the
    // headless backend still sees the dialog and supplies the answer. The question has a fixed
    // text, so a marker is logged for it; log[0] is therefore the question in any run that asks.
    int AskConvert() override {
        log.push_back(u"question");
        return CBookmarkConvDialogs::AskConvert();
    }
    void ShowNotConverted(const std::string& folder) override {
        log.push_back(vlnmain::NotConvertedText(folder));
        CBookmarkConvDialogs::ShowNotConverted(folder);
    }
    void ShowResult(uint32_t converted, uint32_t errors, const std::string& folder) override {
        log.push_back(vlnmain::ResultText(converted, errors, folder));
        CBookmarkConvDialogs::ShowResult(converted, errors, folder);
    }
    int AskOverwrite(std::u16string_view name, bool isBookmark) override {
        log.push_back(vlnmain::OverwriteText(name, isBookmark));
        return CBookmarkConvDialogs::AskOverwrite(name, isBookmark);
    }
    // Grows over all runs of one test; a test that runs the converter more than once and reads by
    // index has to clear it in between.
    std::vector<std::u16string> log;
};

// A file layer whose writes fail.
class FailingWrites : public vlnmain::CBookmarkFiles {
public:
    // Only Write is replaced. Reading and moving stay real, so a test can tell whether the old
    // file was moved although its new form was never written.
    bool Write(const core::CMapShortcutRecord&, const std::string&) override { return false; }
};

// Runs the real converter on a scratch user folder with a headless UI backend. A test puts files
// into the three folders, queues its answers by dialog name, calls Run and then checks counts,
// dialogs and files.
class BookmarkConversion : public testing::Test {
protected:
    // The scratch environment is checked before any folder is looked up, because the three paths
    // must lie inside it. The backend is handed over to the UI layer, and ui_ stays behind as a
    // borrowed pointer for queueing answers and reading calls; it must not be used after TearDown.
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        auto backend = std::make_unique<ui::HeadlessBackend>();
        ui_ = backend.get();
        ui::SetBackend(std::move(backend));
        ASSERT_TRUE(core::GetBookmarkFolder(&bookmark_, true));
        ASSERT_TRUE(core::GetRegistPointFolder(&regist_, true));
        ASSERT_TRUE(core::GetTempFolder(&temp_, true));
    }
    void TearDown() override { ui::SetBackend(nullptr); }

    // Runs the whole step; answers the converter for its counts.
    std::unique_ptr<CBookmarkConverter> Run(vlnmain::CBookmarkFiles* files = nullptr) {
        // A null files pointer selects the converter's own real file layer. The converter keeps
        // only raw pointers, so dialogs_ and a passed files object must outlive the returned
        // converter.
        auto c = std::make_unique<CBookmarkConverter>(&dialogs_, files);
        EXPECT_EQ(c->ConvertOldBookmarks(), 1);
        return c;
    }
    // Lists the dialogs in the order the backend saw them. The progress window does not appear in
    // the expected lists, only the dialogs that wait for the user.
    std::vector<std::string> DialogIds() const {
        std::vector<std::string> ids;
        for (const auto& call : ui_->calls()) ids.push_back(call.dialog);
        return ids;
    }
    std::string B(const std::string& rel) const { return bookmark_ + "/" + rel; }
    std::string R(const std::string& rel) const { return regist_ + "/" + rel; }
    // Moved files keep their path relative to the Bookmark folder below Temp/Bookmark, so S/X.llx
    // is looked for as T("S/X.txt").
    std::string T(const std::string& rel) const { return temp_ + "/Bookmark/" + rel; }

    // Declared first, so it is built before the other members and destroyed after them.
    vln::testing::ScratchUserEnv env_{"bookconv"};
    ui::HeadlessBackend* ui_ = nullptr;
    RecordingDialogs dialogs_;
    std::string bookmark_, regist_, temp_;
};

TEST_F(BookmarkConversion, NothingToConvertShowsNothing) {
    struct Case {
        const char* what;
        void (*make)(const std::string& bookmark, const std::string& outside);
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Case; the
    // folders have to be passed in as arguments.
    const Case cases[] = {
        {"empty", [](const std::string&, const std::string&) {}},
        {"only a text file",
         [](const std::string& b, const std::string&) { WriteText(b + "/note.txt", "x"); }},
        {"links only",
         [](const std::string& b, const std::string& o) {
             // The link target is a valid old bookmark, so the result 0 can only come from the
             // entry being a link.
             WriteText(o + "/x.llx", kValidOld);
             ASSERT_EQ(::symlink((o + "/x.llx").c_str(), (b + "/L.llx").c_str()), 0);
             ASSERT_EQ(::symlink(o.c_str(), (b + "/D").c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Each case starts with an emptied Bookmark folder, so the note or links of one case
        // cannot influence the next.
        vfs::DeleteTree(bookmark_, ec);
        MakeDir(bookmark_);
        // The first letter of the case name keeps the outside folders apart: outside-e, outside-o
        // and outside-l. A new case needs another first letter to get a folder of its own.
        const std::string outside = env_.Path(std::string("outside-") + c.what[0]);
        MakeDir(outside);
        c.make(bookmark_, outside);
        ui_->ClearCalls();
        auto conv = Run();
        EXPECT_TRUE(ui_->calls().empty());
        EXPECT_EQ(CBookmarkConverter::HasOldBookmarks(bookmark_), 0);
    }
    // A folder that does not exist answers 0 just like an empty one, without an error.
    EXPECT_EQ(CBookmarkConverter::HasOldBookmarks(env_.Path("missing")), 0);
}

TEST_F(BookmarkConversion, CancelKeepsEverything) {
    // The upper-case extension also checks that old bookmarks are recognised in any case.
    WriteText(B("A.LLX"), kValidOld);
    // No answer queued: the question answers IDCANCEL.
    auto conv = Run();
    EXPECT_EQ(DialogIds(),
              (std::vector<std::string>{vlnmain::kConvDlgQuestion, vlnmain::kConvDlgNotConverted}));
    ASSERT_EQ(dialogs_.log.size(), 2u);
    EXPECT_EQ(dialogs_.log[1],
              u"変換を行わない場合は手動で削除してください。\n\n" + text::Utf8ToUtf16(bookmark_));
    EXPECT_TRUE(Exists(B("A.LLX")));
    EXPECT_FALSE(Exists(R("A.dat")));
    // The file still counts as an old bookmark, which is why the next start asks again.
    EXPECT_EQ(CBookmarkConverter::HasOldBookmarks(bookmark_), 1);
}

TEST_F(BookmarkConversion, ValidAndInvalidFiles) {
    WriteText(B("A.llx"), kValidOld);
    WriteText(B("B.llx"), kNotABookmark);
    WriteText(B("keep.txt"), "x");
    ui_->QueueDialogResult(vlnmain::kConvDlgQuestion, ui::IDOK);
    auto conv = Run();
    EXPECT_EQ(DialogIds(),
              (std::vector<std::string>{vlnmain::kConvDlgQuestion, vlnmain::kConvDlgResult}));
    // Three files give one converted and one error: keep.txt has another extension and is in
    // neither count.
    EXPECT_EQ(conv->Converted(), 1u);
    EXPECT_EQ(conv->Errors(), 1u);
    ASSERT_EQ(dialogs_.log.size(), 2u);
    EXPECT_EQ(dialogs_.log[1],
              u"ブックマークデータの変換が完了しました。\n\n\t1件完了\n\t1件エラー\n\n"
              u"下記フォルダ内のファイルは変換できませんでした。不要な場合は直接ファイルを削除して"
              u"ください。\n" +
                  text::Utf8ToUtf16(bookmark_));
    ASSERT_TRUE(Exists(R("A.dat")));
    EXPECT_NE(ReadText(R("A.dat")).find("<ScaleId>11</ScaleId>"), std::string::npos);
    EXPECT_EQ(ReadText(T("A.txt")), kValidOld);
    EXPECT_FALSE(Exists(B("A.llx")));
    EXPECT_TRUE(Exists(B("B.llx")));
    EXPECT_TRUE(Exists(B("keep.txt")));
    // With no errors the paragraph naming the folder is left out, although a folder is passed.
    EXPECT_EQ(vlnmain::ResultText(2, 0, "/x"),
              u"ブックマークデータの変換が完了しました。\n\n\t2件完了\n\t0件エラー\n\n");
}

TEST_F(BookmarkConversion, ExistingBookmarkIsAskedFor) {
    struct Case {
        int answer;
        bool converted;
    };
    // Declining comes first and leaves both files in place; accepting then replaces the bookmark.
    // The files are written anew for each case either way.
    for (const Case c : {Case{ui::IDCANCEL, false}, Case{ui::IDOK, true}}) {
        SCOPED_TRACE(c.answer);
        WriteText(B("A.llx"), kValidOld);
        WriteText(R("A.dat"), "old bookmark");
        ui_->ClearCalls();
        dialogs_.log.clear();
        ui_->QueueDialogResult(vlnmain::kConvDlgQuestion, ui::IDOK);
        ui_->QueueDialogResult(vlnmain::kConvDlgOverwrite, c.answer);
        auto conv = Run();
        // Guards the index below: a missing overwrite question stops the test here instead of
        // reading past the end of the log.
        ASSERT_GE(dialogs_.log.size(), 2u);
        EXPECT_EQ(dialogs_.log[1], u"同名のブックマークが既に存在します。\n上書きしますか？\n\nA");
        EXPECT_EQ(conv->Converted(), c.converted ? 1u : 0u);
        // A declined overwrite is the user's choice, so it is neither converted nor an error, and
        // the old file stays in the Bookmark folder.
        EXPECT_EQ(conv->Errors(), 0u);
        EXPECT_EQ(Exists(B("A.llx")), !c.converted);
        EXPECT_EQ(ReadText(R("A.dat")) == "old bookmark", !c.converted);
    }
}

TEST_F(BookmarkConversion, ExistingFolderMergesWithoutAskingPerFile) {
    MakeDir(B("S"));
    MakeDir(R("S"));
    WriteText(B("S/X.llx"), kValidOld);
    WriteText(R("S/X.dat"), "old bookmark");
    ui_->QueueDialogResult(vlnmain::kConvDlgQuestion, ui::IDOK);
    // One answer is queued, for the folder S. A second question for X would show up as an extra
    // entry in DialogIds.
    ui_->QueueDialogResult(vlnmain::kConvDlgOverwrite, ui::IDOK);
    auto conv = Run();
    EXPECT_EQ(DialogIds(),
              (std::vector<std::string>{vlnmain::kConvDlgQuestion, vlnmain::kConvDlgOverwrite,
                                        vlnmain::kConvDlgResult}));
    EXPECT_EQ(dialogs_.log[1], u"同名のフォルダが既に存在します。\n上書きしますか？\n\nS");
    EXPECT_EQ(conv->Converted(), 1u);
    EXPECT_NE(ReadText(R("S/X.dat")), "old bookmark");
    EXPECT_TRUE(Exists(T("S/X.txt")));
    // The emptied sub-folder is gone, so the question does not come again.
    EXPECT_FALSE(Exists(B("S")));
    EXPECT_EQ(CBookmarkConverter::HasOldBookmarks(bookmark_), 0);
}

TEST_F(BookmarkConversion, MovedFileGetsAUniqueName) {
    MakeDir(temp_ + "/Bookmark");
    // Occupies the name the moved file would take, so A.llx has to end up as A(1).txt while the
    // earlier file keeps its text.
    WriteText(T("A.txt"), "earlier");
    WriteText(B("A.llx"), kValidOld);
    ui_->QueueDialogResult(vlnmain::kConvDlgQuestion, ui::IDOK);
    auto conv = Run();
    EXPECT_EQ(conv->Converted(), 1u);
    EXPECT_EQ(ReadText(T("A.txt")), "earlier");
    EXPECT_EQ(ReadText(T("A(1).txt")), kValidOld);
}

// A write that fails must lose neither the old file nor the existing bookmark.
TEST_F(BookmarkConversion, FailingWriteLosesNothing) {
    struct Case {
        const char* what;
        bool injected;  // else the existing bookmark file is read-only
    };
    // The two cases fail at different depths: the injected one replaces Write altogether, the
    // other lets the real write run against a read-only target.
    for (const Case c : {Case{"injected", true}, Case{"read-only target", false}}) {
        SCOPED_TRACE(c.what);
        WriteText(B("A.llx"), kValidOld);
        WriteText(R("A.dat"), "old bookmark");
        std::error_code ec;
        if (!c.injected) {
            ASSERT_TRUE(vfs::SetReadOnly(R("A.dat"), true, ec));
        }
        ui_->QueueDialogResult(vlnmain::kConvDlgQuestion, ui::IDOK);
        ui_->QueueDialogResult(vlnmain::kConvDlgOverwrite, ui::IDOK);
        // Declared before the converter, so it is destroyed after it; the converter holds a raw
        // pointer to it.
        FailingWrites failing;
        auto conv = Run(c.injected ? &failing : nullptr);
        EXPECT_EQ(conv->Converted(), 0u);
        EXPECT_EQ(conv->Errors(), 1u);
        EXPECT_EQ(ReadText(R("A.dat")), "old bookmark");
        EXPECT_EQ(ReadText(B("A.llx")), kValidOld);
        // Nothing in Temp shows that the move is not tried before the write has succeeded.
        EXPECT_FALSE(Exists(T("A.txt")));
        // Lifts the read-only state again so that the file can be replaced or removed afterwards.
        vfs::SetReadOnly(R("A.dat"), false, ec);
    }
}

TEST_F(BookmarkConversion, LinksAreNotFollowed) {
    const std::string outside = env_.Path("outside");
    MakeDir(outside + "/dir");
    WriteText(outside + "/x.llx", kValidOld);
    WriteText(outside + "/dir/y.llx", kValidOld);
    // Both links lead to valid old bookmarks outside the tree. They are skipped without being
    // counted, so they add nothing to the single error expected below.
    ASSERT_EQ(::symlink((outside + "/x.llx").c_str(), B("L.llx").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/dir").c_str(), B("D").c_str()), 0);
    // A real sub-folder whose RegistPoint counterpart is a link to elsewhere.
    MakeDir(B("S"));
    WriteText(B("S/Z.llx"), kValidOld);
    MakeDir(outside + "/target");
    ASSERT_EQ(::symlink((outside + "/target").c_str(), R("S").c_str()), 0);
    ui_->QueueDialogResult(vlnmain::kConvDlgQuestion, ui::IDOK);
    auto conv = Run();
    EXPECT_EQ(conv->Converted(), 0u);
    EXPECT_EQ(conv->Errors(), 1u);  // the sub-folder S
    EXPECT_EQ(ReadText(outside + "/x.llx"), kValidOld);
    EXPECT_EQ(ReadText(outside + "/dir/y.llx"), kValidOld);
    // Checks the far side of the link: a file here would mean that the conversion wrote through
    // R("S").
    EXPECT_FALSE(Exists(outside + "/target/Z.dat"));
    EXPECT_FALSE(Exists(R("L.dat")));
    EXPECT_FALSE(Exists(R("D")));
    EXPECT_TRUE(Exists(B("S/Z.llx")));
}

TEST_F(BookmarkConversion, TempFolderLinkIsNotWrittenThrough) {
    const std::string outside = env_.Path("elsewhere");
    MakeDir(outside);
    // The link sits exactly where the converter would make its own Bookmark folder in Temp.
    ASSERT_EQ(::symlink(outside.c_str(), (temp_ + "/Bookmark").c_str()), 0);
    WriteText(B("A.llx"), kValidOld);
    ui_->QueueDialogResult(vlnmain::kConvDlgQuestion, ui::IDOK);
    auto conv = Run();
    // The old bookmark itself is valid, but a file that cannot be moved away counts as an error
    // and not as converted, and it stays where it was.
    EXPECT_EQ(conv->Converted(), 0u);
    EXPECT_EQ(conv->Errors(), 1u);
    EXPECT_TRUE(Exists(B("A.llx")));
    EXPECT_FALSE(Exists(outside + "/A.txt"));
}

}  // namespace
