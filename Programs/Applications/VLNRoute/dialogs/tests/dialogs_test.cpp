// The route dialogs' decisions on real folders: proposed names, refusals and their messages,
// the listed routes, the buttons a selection allows, delete, rename, and the runs without a
// display.
#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/dialogs/RouteCtrlDlg.h"
#include "Programs/Applications/VLNRoute/dialogs/SetNameDlg.h"
#include "core/testing/RecordingFrame.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"

namespace vlnroute {
namespace {

namespace stdfs = std::filesystem;

// The temporary stream is flushed and closed at the end of the statement, so the file is on disk
// when the call returns. An existing file is cut to the one byte.
void Write(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

struct Box {
    std::u16string text;
    std::u16string caption;
    int32_t style;
};

// Runs the models on a real folder under env_. Nothing needs a display: message boxes go to the
// script method MessageBoxAPI on the recorded frame, modal dialogs to the headless backend.
class RouteDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        folder_ = env_.root() + "/Route";
        stdfs::create_directories(folder_);
        // The handler reads text, caption and style from arguments 1 to 3 and notes them before it
        // answers, so a test can check a box whatever its reply was.
        frame_.mainWindow->SetMethod(u"MessageBoxAPI",
                                     [this](const std::vector<com::Variant>& a, VARIANT* r) {
                                         boxes_.push_back({com::ToStr(a[1]), com::ToStr(a[2]), a[3].lVal});
                                         r->vt = VT_I4;
                                         // Answers are used up in order. Once none is left a box
                                         // is answered with IDOK, so a plain message needs no
                                         // queued answer.
                                         r->lVal = answers_.empty() ? ui::IDOK : answers_.front();
                                         if (!answers_.empty()) answers_.pop_front();
                                         return S_OK;
                                     });
        // The raw pointer is taken before the move, because ui::SetBackend takes over the object.
        // Tests queue dialog results through it; it must not be used after TearDown.
        auto backend = std::make_unique<ui::HeadlessBackend>();
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
    }
    void TearDown() override { ui::SetBackend(nullptr); }

    std::string File(const std::string& name) const { return folder_ + "/" + name; }
    // Keeps the model's row order, so comparing with a vector checks the sorting as well as the
    // content.
    std::vector<std::string> Listed(const CRouteCtrlModel& model) const {
        std::vector<std::string> names;
        for (const RouteRow& row : model.Rows()) names.push_back(row.file);
        return names;
    }

    vln::testing::ScratchUserEnv env_{"routedialogs"};
    vln::testing::RecordingFrame frame_;
    ui::HeadlessBackend* backend_ = nullptr;
    std::string folder_;
    std::vector<Box> boxes_;
    std::deque<int> answers_;
};

TEST_F(RouteDialogsTest, ProposedNamesAreFreeFitAndShort) {
    Write(File("a.vlr"));
    Write(File("a(1).vlr"));
    Write(File("b.VLR"));  // another extension
    // A plain exists() follows the link and answers false, so the model must look at the link
    // itself to arrive at c(1).
    stdfs::create_symlink(folder_ + "/nowhere", File("c.vlr"));  // a dangling link is taken
    const std::u16string sixty(60, u'x');
    std::u16string pairs;
    // Each round adds two characters but three UTF-16 units: 65 rounds are 130 characters in 195
    // units. Counting a surrogate pair as two would show in the result.
    for (int i = 0; i < 65; ++i) pairs += u"\U00020B9Fあ";  // one outside CP932 and the basic plane
    Write(File(text::Utf16ToUtf8(sixty) + ".vlr"));
    struct Case {
        std::u16string given;
        std::u16string shown;
    } cases[] = {
        {u"a", u"a(2)"},
        {u"b", u"b"},
        {u"c", u"c(1)"},
        {u"x:y/z\t*", u"x_y_z__"},
        {std::u16string(70, u'y'), std::u16string(60, u'y')},
        // Taken at sixty characters, and sixty with "(1)" is too long: shortened to a free name.
        {sixty + u"zz", std::u16string(57, u'x')},
        {pairs, [] {
             std::u16string cut;
             // The surrogate pair becomes one underscore, not two, so 30 rounds give exactly the
             // 60 characters that fit.
             for (int i = 0; i < 30; ++i) cut += u"_あ";
             return cut;
         }()},
        {u"a\u03b1\u00e9\u2603b", u"aα__b"},  // α is in CP932; é and the snowman are not
    };
    for (const Case& c : cases) {
        // The false marks a save, for which the model looks for a free name; the rename below
        // passes true and keeps "a" although a.vlr exists.
        CSetNameModel model(folder_, c.given, false, ".vlr", kRouteSaveTitle);
        EXPECT_EQ(model.ShownName(), c.shown) << text::Utf16ToUtf8(c.given);
    }
    // A rename shows the name as it is.
    EXPECT_EQ(CSetNameModel(folder_, u"a", true, ".vlr", u"t").ShownName(), u"a");

    // This is 5 March 2009, since tm_year counts from 1900 and tm_mon from 0. At 23:59 the UTC
    // date is already the 6th in zones behind UTC, so there the check also tells local from UTC
    // dates.
    std::tm t{};
    t.tm_year = 109;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_isdst = -1;
    EXPECT_EQ(DatedRouteName(u"Tokyo", std::mktime(&t)), u"20090305_Tokyo");
}

TEST_F(RouteDialogsTest, OkChecksEveryNameWithTheDialogsMessages) {
    Write(File("taken.vlr"));
    Write(File("mine.vlr"));
    const std::u16string title = u"保存結果の管理";
    CSetNameModel rename(folder_, u"mine", true, ".vlr", title);
    struct Case {
        std::u16string typed;
        std::u16string message;
    } cases[] = {
        {u"a:b", u"ルート名には次の文字は使用できません。\n\\ / : , ; * ? \" < > |"},
        {u"tab\there", u"ルート名には次の文字は使用できません。\n\\ / : , ; * ? \" < > |"},
        {u".hidden", u"ルート名を入力してください。"},
        {std::u16string(130, u'あ'), u"ルート名が長すぎます。\n別の名前を指定してください。"},
        {u"taken", u"同名のルートが既に存在します。\n別の名前を指定してください。"},
    };
    NameRefusal refusal;
    // One refusal object serves all the cases, so a refused call has to overwrite both the message
    // and the caption.
    for (const Case& c : cases) {
        EXPECT_FALSE(rename.Accept(c.typed, &refusal)) << text::Utf16ToUtf8(c.typed);
        EXPECT_EQ(refusal.message, c.message);
        EXPECT_EQ(refusal.caption, title);
    }
    // An empty name is refused without a message. The text left by the last case must be gone, or
    // the caller would show it.
    EXPECT_FALSE(rename.Accept(u"", &refusal));
    EXPECT_TRUE(refusal.message.empty());
    // Its own name passes; a bad name is refused even when it is the one given.
    EXPECT_TRUE(rename.Accept(u"mine", &refusal));
    EXPECT_EQ(rename.Path(), File("mine.vlr"));
    CSetNameModel badGiven(folder_, u"a:b", true, ".vlr", title);
    EXPECT_FALSE(badGiven.Accept(u"a:b", &refusal));
    // A save refuses its own proposal once the file exists.
    CSetNameModel save(folder_, u"new", false, ".vlr", title);
    // The proposal was settled at construction, while "new" was still free. Writing the file now
    // shows that Accept looks at the disk again.
    Write(File("new.vlr"));
    EXPECT_FALSE(save.Accept(save.ShownName(), &refusal));
    EXPECT_TRUE(save.Accept(u"other", &refusal));
    EXPECT_EQ(save.Path(), File("other.vlr"));
}

TEST_F(RouteDialogsTest, ListsRouteFilesSortedAndTheSelectionSetsTheButtons) {
    // Of these, a, b and f.x match: the extension is compared by case and must come last, and only
    // that last part is cut from the shown name.
    for (const char* name : {"b.vlr", "a.vlr", "c.vlr.bak", "d.VLR", "e.vlc", "f.x.vlr"}) Write(File(name));
    // A folder with the right extension is left out of the list, while a link to a file is shown
    // under the link's own name.
    stdfs::create_directories(File("dir.vlr"));
    stdfs::create_symlink(File("a.vlr"), File("link.vlr"));
    CRouteCtrlModel model(folder_, ".vlr", kRouteCtrlTitle, frame_.Dispatch());
    model.Fill();
    EXPECT_EQ(Listed(model), (std::vector<std::string>{"a", "b", "f.x", "link"}));

    struct Case {
        std::vector<int> select;
        size_t count;
        bool open, del;
    } cases[] = {{{}, 0, false, false}, {{1}, 1, true, true}, {{3, 0}, 2, false, true},
                 {{0, 9, -1}, 1, true, true}};
    for (const Case& c : cases) {
        // Indices outside the list are dropped: {0, 9, -1} leaves one selected row, which allows
        // open and rename. Two rows allow only delete.
        model.Select(c.select);
        EXPECT_EQ(model.Selection().size(), c.count);
        EXPECT_EQ(model.CanOpen(), c.open);
        EXPECT_EQ(model.CanRename(), c.open);
        EXPECT_EQ(model.CanDelete(), c.del);
    }
    // Open still succeeds with two rows selected, although the {3, 0} case above shows the button
    // disabled for two. It takes row 1, not the 3 that was passed first.
    model.Select({3, 1});
    ASSERT_TRUE(model.Open());
    EXPECT_EQ(model.ChosenPath(), File("b.vlr"));  // the first selected in list order

    // A folder that does not exist gives an empty list, and Open then has nothing to choose.
    CRouteCtrlModel missing(folder_ + "/none", ".vlr", kRouteCtrlTitle, frame_.Dispatch());
    missing.Fill();
    EXPECT_TRUE(missing.Rows().empty());
    EXPECT_FALSE(missing.Open());

    // Other kinds of route files through the same dialog.
    CRouteCtrlModel other(folder_, ".vlc", kRouteCtrlTitle, frame_.Dispatch());
    other.Fill();
    EXPECT_EQ(Listed(other), (std::vector<std::string>{"e"}));
}

TEST_F(RouteDialogsTest, DeleteAsksOnceAndAHalfWayFailureRefillsTheList) {
    for (const char* name : {"a.vlr", "b.vlr", "c.vlr"}) Write(File(name));
    CRouteCtrlModel model(folder_, ".vlr", kRouteCtrlTitle, frame_.Dispatch());
    model.Fill();

    model.Select({0});
    answers_ = {ui::IDNO};
    // The result is 0 when nothing was done, here because the user declined; 1 means deleted and
    // -1 a failure.
    EXPECT_EQ(model.DeleteSelected(), 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, u"’a’を削除してもよろしいですか？");
    EXPECT_EQ(boxes_[0].caption, u"ルートの削除");
    EXPECT_EQ(boxes_[0].style, static_cast<int32_t>(ui::MB_YESNO));
    EXPECT_TRUE(stdfs::exists(File("a.vlr")));

    // b cannot be deleted: a goes, the message follows, and the list shows what is left.
    stdfs::permissions(File("b.vlr"), stdfs::perms::owner_read);
    model.Select({0, 1, 2});
    // One answer is enough: the failure message is the second box and gets the default IDOK.
    answers_ = {ui::IDYES};
    boxes_.clear();
    EXPECT_EQ(model.DeleteSelected(), -1);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, u"選択している全てのルートを削除してもよろしいですか？");
    EXPECT_EQ(boxes_[1].text, u"削除に失敗しました。");
    EXPECT_EQ(boxes_[1].style, static_cast<int32_t>(ui::MB_ICONEXCLAMATION));
    // Deleting stops at the first failure, so c stays although nothing protects it.
    EXPECT_EQ(Listed(model), (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(model.Selection().empty());

    stdfs::permissions(File("b.vlr"), stdfs::perms::owner_all);
    model.Select({0, 1});
    answers_ = {ui::IDYES};
    EXPECT_EQ(model.DeleteSelected(), 1);
    EXPECT_TRUE(model.Rows().empty());
    EXPECT_TRUE(stdfs::is_empty(folder_));
    EXPECT_EQ(model.DeleteSelected(), 0);  // nothing selected: nothing asked
}

TEST_F(RouteDialogsTest, RenameNeverReplacesAFile) {
    // The two files hold different text, so reading taken.vlr back shows whether it was
    // overwritten, which its mere existence would not.
    std::ofstream(File("old.vlr")) << "old";
    std::ofstream(File("taken.vlr")) << "taken";
    CRouteCtrlModel model(folder_, ".vlr", kRouteCtrlTitle, frame_.Dispatch());
    model.Fill();
    model.Select({0});
    ASSERT_EQ(model.Rows()[0].file, "old");
    EXPECT_FALSE(model.RenameSelected(u"taken"));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, u"ルート名の変更に失敗しました。");
    EXPECT_EQ(boxes_[0].caption, u"ルート名の変更");
    std::string kept;
    std::ifstream(File("taken.vlr")) >> kept;
    EXPECT_EQ(kept, "taken");

    EXPECT_TRUE(model.RenameSelected(u"新しい名前"));
    EXPECT_EQ(Listed(model), (std::vector<std::string>{"taken", "新しい名前"}));
    EXPECT_FALSE(stdfs::exists(File("old.vlr")));
    EXPECT_TRUE(model.Selection().empty());
}

TEST_F(RouteDialogsTest, RunsWithoutADisplayAnswerById) {
    Write(File("b.vlr"));
    Write(File("a.vlr"));
    // Results are queued per dialog id. The second run below has none queued and ends with
    // kRouteCtrlClose.
    backend_->QueueDialogResult(kRouteCtrlDialogId, kRouteCtrlOpen);
    CRouteCtrlDlg opened(folder_, ".vlr", kRouteCtrlTitle, frame_.Dispatch());
    EXPECT_EQ(opened.DoModal(), kRouteCtrlOpen);
    // The test selected no row; the path is the first in sorted order, although b.vlr was written
    // first.
    EXPECT_EQ(opened.ChosenPath(), File("a.vlr"));
    CRouteCtrlDlg closed(folder_, ".vlr", kRouteCtrlTitle, frame_.Dispatch());
    EXPECT_EQ(closed.DoModal(), kRouteCtrlClose);
    EXPECT_TRUE(closed.ChosenPath().empty());

    backend_->QueueDialogResult(kRouteNameDialogId, ui::IDOK);
    CSetNameDlg name(folder_, u"a", false, ".vlr", kRouteSaveTitle, frame_.Dispatch());
    // The proposal is accepted as it stands: a.vlr exists, so the path carries (1).
    EXPECT_EQ(name.DoModal(), 1);
    EXPECT_EQ(name.Path(), File("a(1).vlr"));
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace vlnroute
