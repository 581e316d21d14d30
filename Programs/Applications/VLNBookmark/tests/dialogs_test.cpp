// The folder and bookmark dialogs' decisions (the models the GTK dialogs show) and their runs
// without a display: proposed names, refusals and their messages, the icon list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNBookmark/dialogs/BookmarkEditDlg.h"
#include "Programs/Applications/VLNBookmark/tests/icon_fixture.h"
#include "Programs/Applications/VLNBookmark/tree/FolderEditDlg.h"
#include "core/testing/RecordingFrame.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"

namespace vlnbookmark {
namespace {

namespace stdfs = std::filesystem;

// The tests put files and folders into a scratch user folder, build a model or dialog over it and
// check the name it proposes, what Accept refuses and which values it keeps. A model looks at the
// folder's contents, so each test creates its files first. Dialog runs go through a headless
// backend: a test queues the answer for a dialog id, DoModal uses it on the proposed values, and
// refusals reach a recorded message box of the frame.
void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The four arguments of one MessageBoxAPI call, in the order in which the frame receives them.
struct Box {
    int32_t owner;
    std::u16string text;
    std::u16string caption;
    int32_t style;
};

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        folder_ = env_.root() + "/RegistPoint";
        icons_ = env_.root() + "/DispIcon";
        stdfs::create_directories(folder_);
        stdfs::create_directories(icons_);
        // A fixed handle of 7 lets a test see that the box was given the main window as its owner.
        frame_.mainWindow->SetMethod(u"GetHWND", [](const std::vector<com::Variant>&, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = 7;
            return S_OK;
        });
        // Records each box and answers 1 without waiting, so a refusal never blocks a test.
        frame_.mainWindow->SetMethod(u"MessageBoxAPI",
                                     [this](const std::vector<com::Variant>& a, VARIANT* r) {
                                         boxes_.push_back({a[0].lVal, com::ToStr(a[1]),
                                                           com::ToStr(a[2]), a[3].lVal});
                                         r->vt = VT_I4;
                                         r->lVal = 1;
                                         return S_OK;
                                     });
        auto backend = std::make_unique<ui::HeadlessBackend>();
        // The plain pointer is taken before the backend is moved away, since the tests still need
        // it to queue answers. It may be used only until TearDown replaces the backend.
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
    }
    void TearDown() override { ui::SetBackend(nullptr); }

    // Bookmarks are .dat files named after the bookmark, so creating this path is what makes a
    // name taken.
    std::string Item(const std::string& name) const { return folder_ + "/" + name + ".dat"; }

    vln::testing::ScratchUserEnv env_{"bmdialogs"};
    vln::testing::RecordingFrame frame_;
    ui::HeadlessBackend* backend_ = nullptr;
    std::string folder_;
    std::string icons_;
    std::vector<Box> boxes_;
};

TEST_F(DialogsTest, FolderNamesProposedAndRefused) {
    stdfs::create_directories(folder_ + "/新しいフォルダ");
    stdfs::create_directories(folder_ + "/新しいフォルダ(1)");
    stdfs::create_directories(folder_ + "/Other");
    CFolderEditModel created(folder_, u"");
    // The plain name and (1) both exist, so the first free number is 2.
    EXPECT_EQ(created.ShownName(), u"新しいフォルダ(2)");

    CFolderEditModel renamed(folder_, u"Other");
    EXPECT_EQ(renamed.ShownName(), u"Other");
    NameRefusal refusal;
    // Leaving the name as it was must pass, although a folder of that name exists.
    EXPECT_TRUE(renamed.Accept(u"Other", &refusal));  // its own name
    // Each typed name breaks one rule: a leading dot, a taken name, a forbidden character and
    // excessive length. The message has to name that rule.
    struct Case {
        std::u16string typed;
        std::u16string message;
    } cases[] = {
        {u".hidden", u"フォルダ名を入力してください。"},
        {u"新しいフォルダ", u"同名のフォルダが既に存在します。\n別の名前を指定してください。"},
        {u"a|b", u"フォルダ名には次の文字は使用できません。\n\\ / : , ; * ? \" < > |"},
        {std::u16string(250, u'x'), u"フォルダ名が長すぎます。\n別の名前を指定してください。"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(renamed.Accept(c.typed, &refusal)) << text::Utf16ToUtf8(c.typed);
        EXPECT_EQ(refusal.message, c.message);
        EXPECT_EQ(refusal.caption, u"フォルダ名変更");
    }
    // Earlier refusals leave the model usable, and Name() gives the name accepted last.
    EXPECT_TRUE(renamed.Accept(u"New", &refusal));
    EXPECT_EQ(renamed.Name(), u"New");
    // The optional third argument is the limit on typed characters, handed on unchanged.
    EXPECT_EQ(CFolderEditModel(folder_, u"", 60).MaxChars(), 60u);
}

TEST_F(DialogsTest, BookmarkNamesProposedInNewMode) {
    Write(Item("Tokyo(1)"), "x");
    Write(Item("Tokyo(2)"), "x");
    Write(Item("Osaka"), "x");
    // A free name is proposed as it stands, even with a number in it, like Nagoya(2) or Tokyo(0).
    // A taken one loses its number and gets the next free one: Tokyo(1) becomes Tokyo(3), because
    // (2) is taken as well, and Osaka becomes Osaka(1).
    struct Case {
        std::u16string proposed;
        std::u16string shown;
    } cases[] = {
        {u"Tokyo(2)", u"Tokyo(3)"}, {u"Nagoya(2)", u"Nagoya(2)"}, {u"Osaka", u"Osaka(1)"},
        {u"Kyoto", u"Kyoto"},       {u"Tokyo(0)", u"Tokyo(0)"},   {u"Tokyo(1)", u"Tokyo(3)"},
    };
    for (const Case& c : cases) {
        // The false selects new mode, in which a taken name is replaced by a proposal. Edit mode,
        // checked after the loop, doesn't do this.
        CBookmarkEditModel model(folder_, c.proposed, "", u"", false, icons_);
        EXPECT_EQ(model.ShownName(), c.shown) << text::Utf16ToUtf8(c.proposed);
    }
    // In edit mode the name is shown as it is.
    EXPECT_EQ(CBookmarkEditModel(folder_, u"Osaka", "", u"", true, icons_).ShownName(), u"Osaka");
}

TEST_F(DialogsTest, BookmarkNamesRefusedWholeAndOwnNameAccepted) {
    Write(Item("Osaka"), "x");
    Write(Item("Kobe"), "x");
    CBookmarkEditModel edit(folder_, u"Osaka", "", u"", true, icons_);
    NameRefusal refusal;
    // The bookmark's own name is accepted in edit mode although its file exists. An icon index of
    // -1 means that no list entry is chosen.
    EXPECT_TRUE(edit.Accept(u"Osaka", u"", -1, &refusal));
    EXPECT_FALSE(edit.Accept(u"Kobe", u"", -1, &refusal));
    EXPECT_EQ(refusal.message, u"同名のブックマークが既に存在します。\n別の名前を指定してください。");
    EXPECT_EQ(refusal.caption, u"ブックマーク編集");
    // A name past 259 bytes is refused, never cut to fit.
    EXPECT_FALSE(edit.Accept(std::u16string(130, u'長'), u"", -1, &refusal));
    // Each of the 130 characters takes two bytes in CP932, which makes 260, one more than the 259
    // allowed.
    EXPECT_EQ(refusal.message, u"ブックマーク名が長すぎます。\n別の名前を指定してください。");
    EXPECT_FALSE(edit.Accept(u".x", u"", -1, &refusal));
    EXPECT_EQ(refusal.message, u"ブックマーク名を入力してください。");
    EXPECT_FALSE(edit.Accept(u"a:b", u"", -1, &refusal));
    EXPECT_EQ(refusal.message, u"ブックマーク名には次の文字は使用できません。\n\\ / : , ; * ? \" < > |");

    // In new mode a taken name given by a transfer file is refused like any other.
    CBookmarkEditModel transfer(folder_, u"Kobe", "", u"", false, icons_);
    // The proposal avoids the taken name, but typing that name back is refused, because a new
    // bookmark has no own name to be excused.
    EXPECT_EQ(transfer.ShownName(), u"Kobe(1)");
    EXPECT_FALSE(transfer.Accept(u"Kobe", u"", -1, &refusal));

    // The comment is cut to 2000 bytes at a character boundary, when shown and when taken.
    const std::u16string comment = u"a" + std::u16string(1000, u'あ');
    CBookmarkEditModel cut(folder_, u"N", "", comment, false, icons_);
    // The comment has 1 + 1000 * 2 = 2001 bytes. A cut at exactly 2000 would split the last
    // character, so 999 of them stay and the result has 1999 bytes.
    EXPECT_EQ(cut.ShownComment(), u"a" + std::u16string(999, u'あ'));
    ASSERT_TRUE(cut.Accept(u"New", comment, -1, &refusal));
    EXPECT_EQ(cut.Comment(), u"a" + std::u16string(999, u'あ'));
}

TEST_F(DialogsTest, IconListSortedByNameOfTheFilesThatLoad) {
    Write(icons_ + "/b.ico", testing::MakeIcon(32, 0, 200, 0));
    // The extension in capitals still counts as an icon, and the list keeps the file name's
    // spelling.
    Write(icons_ + "/a.ICO", testing::MakeIcon(16, 200, 0, 0));
    // This file and e.ico have picture extensions but no readable content, and d.txt has another
    // extension. None of the three may appear, which leaves two entries.
    Write(icons_ + "/c.bmp", "not a picture");
    Write(icons_ + "/d.txt", "text");
    Write(icons_ + "/e.ico", "broken");
    const std::string given = icons_ + "/b.ico";
    CBookmarkEditModel model(folder_, u"N", given, u"", false, icons_);
    ASSERT_EQ(model.Icons().size(), 2u);
    EXPECT_EQ(model.Icons()[0].path, icons_ + "/a.ICO");
    EXPECT_EQ(model.Icons()[1].path, given);
    EXPECT_EQ(model.Icons()[0].picture.width, 32);  // scaled to the list's size
    EXPECT_EQ(model.Icons()[0].picture.GetPixel(5, 5), gdi::Rgb(200, 0, 0));
    // The icon passed in is found in the list and selected there. A path that isn't in the list,
    // as on the next line, selects the first entry.
    EXPECT_EQ(model.SelectedIcon(), 1);
    EXPECT_EQ(CBookmarkEditModel(folder_, u"N", "/elsewhere/x.ico", u"", false, icons_).SelectedIcon(), 0);
    NameRefusal refusal;
    ASSERT_TRUE(model.Accept(u"N", u"", 0, &refusal));
    // Accept turns the chosen index into a bare file name, without the folder.
    EXPECT_EQ(model.IconFileName(), u"a.ICO");

    // Without pictures the list is empty and OK keeps the icon passed in.
    CBookmarkEditModel none(folder_, u"N", "/x/Bookmark_Icon005.ico", u"", false, env_.root() + "/none");
    EXPECT_TRUE(none.Icons().empty());
    // With an empty list there is nothing to select, and passing this -1 on to Accept is what
    // keeps the given icon, reduced to its file name.
    EXPECT_EQ(none.SelectedIcon(), -1);
    ASSERT_TRUE(none.Accept(u"N", u"", none.SelectedIcon(), &refusal));
    EXPECT_EQ(none.IconFileName(), u"Bookmark_Icon005.ico");
}

TEST_F(DialogsTest, RunsWithoutADisplayAnswerByIdAndShowRefusalsThroughTheFrame) {
    Write(Item("Kobe"), "x");
    // The queued answer serves one run of the dialog with this id. The second bookmark dialog
    // finds none left and ends as cancelled.
    backend_->QueueDialogResult(kBookmarkDialogId, ui::IDOK);
    CBookmarkEditDlg ok(folder_, u"Kobe", "", u"c", false, frame_.Dispatch(), icons_);
    EXPECT_EQ(ok.DoModal(), 1);
    // Kobe is taken, so the proposal Kobe(1) is what OK accepts when nobody types anything.
    EXPECT_EQ(ok.Model().Name(), u"Kobe(1)");

    CBookmarkEditDlg cancelled(folder_, u"Kobe", "", u"", false, frame_.Dispatch(), icons_);
    EXPECT_EQ(cancelled.DoModal(), 2);  // nothing queued: Cancel

    backend_->QueueDialogResult(kFolderDialogId, ui::IDOK);
    CFolderEditDlg folder(folder_, u"", frame_.Dispatch());
    EXPECT_EQ(folder.DoModal(), 1);
    EXPECT_EQ(folder.Name(), u"新しいフォルダ");
    // None of the runs so far was refused, so the box counted below belongs to the last dialog
    // alone.
    EXPECT_TRUE(boxes_.empty());

    // A proposal the rule refuses ends as Cancel after the frame has shown why.
    backend_->QueueDialogResult(kBookmarkDialogId, ui::IDOK);
    CBookmarkEditDlg refused(folder_, u"a:b", "", u"", false, frame_.Dispatch(), icons_);
    // OK was queued, but without a display nobody can correct the name, so the run must end
    // instead of asking again.
    EXPECT_EQ(refused.DoModal(), 2);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].owner, 7);  // the main window's handle
    EXPECT_EQ(boxes_[0].caption, u"ブックマーク編集");
    EXPECT_EQ(boxes_[0].style, static_cast<int32_t>(ui::MB_ICONEXCLAMATION));
}

}  // namespace
}  // namespace vlnbookmark
