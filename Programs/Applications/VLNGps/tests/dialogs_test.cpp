// The log name dialogs: the name rules of their model, and runs without a display answered by
// id, with refusals shown through the frame's message box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNGps/dialogs/GpsDialogs.h"
#include "core/testing/RecordingFrame.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/msgbox.h"

namespace {

using namespace vlngps;

// Caption expected on a refused name, compared both with the one the model returns and with the
// one passed to the frame's message box.
constexpr char16_t kCaption[] = u"GPSログファイル編集";

// Each test starts with a folder holding taken.dat, a frame that records message boxes, and a
// headless backend that answers dialogs from queued results.
class GpsDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        std::error_code ec;
        // The rules are tested with names without an extension, so this file is what makes "taken"
        // a name already in use.
        ASSERT_TRUE(vfs::WriteFileAtomic(folder_.Path("taken.dat"), "x", ec));
        // The box text arrives as argument 1 and the caption as argument 2. Answering 1 closes the
        // box as OK would, so a refusal does not wait for a user.
        frame_.mainWindow->SetMethod(u"MessageBoxAPI",
                                     [this](const std::vector<com::Variant>& a, VARIANT* r) {
                                         boxes_.push_back(com::ToStr(a[1]));
                                         captions_.push_back(com::ToStr(a[2]));
                                         r->vt = VT_I4;
                                         r->lVal = 1;
                                         return S_OK;
                                     });
        auto backend = std::make_unique<ui::HeadlessBackend>();
        // SetBackend takes ownership, so the plain pointer is kept before the move. It stays
        // usable until TearDown replaces the backend.
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
    }
    void TearDown() override { ui::SetBackend(nullptr); }

    vln::testing::ScratchFolder folder_{"gpsdialogs"};
    vln::testing::RecordingFrame frame_;
    ui::HeadlessBackend* backend_ = nullptr;
    std::vector<std::u16string> boxes_, captions_;
};

TEST_F(GpsDialogsTest, NameRules) {
    const std::u16string chars = u"ログファイル名には次の文字は使用できません。\n\\ / : , ; * ? \" < > |";
    const std::u16string exists = u"同名のログファイルが既に存在します。\n別の名前を指定してください。";
    const std::u16string tooLong = u"ログファイル名が長すぎます。\n別の名前を指定してください。";
    const std::u16string enter = u"ログファイル名を入力してください。";
    // An empty message marks a name that must be accepted; otherwise it is the exact text of the
    // refusal.
    struct Case {
        std::u16string name, message;
    } cases[] = {
        {u"朝の散歩", u""},       {u"taken(1)", u""},   {u".log", enter},
        {u"a\tb", chars},         {u"a/b", chars},      {u"a:b", chars},
        {u"a|b", chars},          {u"taken", exists},   {std::u16string(61, u'a'), tooLong},
        {u"TAKEN", u""},  // another case is another file on this file system
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so an accepted name cannot influence the next one.
        CGpsNameModel model(folder_.path(), u"");
        vlnbookmark::NameRefusal refusal;
        const bool ok = model.Accept(c.name, &refusal);
        EXPECT_EQ(ok, c.message.empty()) << text::Utf16ToUtf8(c.name);
        if (ok) {
            EXPECT_EQ(model.Name(), c.name);
        } else {
            EXPECT_EQ(refusal.message, c.message);
            EXPECT_EQ(refusal.caption, kCaption);
        }
    }
    // Called without a model, so this answer depends on the text alone and not on the folder.
    EXPECT_FALSE(CGpsNameModel::CanAccept(u""));
    // A rename to the present name closes at once.
    CGpsNameModel rename(folder_.path(), u"taken", u"taken");
    // taken.dat exists, but the third constructor argument gives it as the present name, which
    // lifts the duplicate rule. Accept also takes a null refusal here.
    EXPECT_TRUE(rename.Accept(u"taken", nullptr));
    EXPECT_EQ(rename.Name(), u"taken");
}

TEST_F(GpsDialogsTest, RunsWithoutADisplayAnswerById) {
    // Results are queued under the dialog's id and must be in place before DoModal asks for one.
    backend_->QueueDialogResult(kGpsSaveDialogId, ui::IDOK);
    CGpsSaveDlg save(folder_.path(), kNewLogName, u"分割したファイルに名前をつけて保存します。",
                     frame_.Dispatch());
    EXPECT_EQ(save.DoModal(), 1);
    EXPECT_EQ(save.Name(), kNewLogName);

    CGpsSaveDlg cancelled(folder_.path(), kNewLogName, u"", frame_.Dispatch());
    // The queued OK was used up by the first dialog, so this run finds no answer and ends as
    // cancelled.
    EXPECT_EQ(cancelled.DoModal(), 2);

    backend_->QueueDialogResult(kGpsSaveDialogId, ui::IDOK);
    CGpsSaveDlg refused(folder_.path(), u"taken", u"", frame_.Dispatch());
    // OK is answered for a name in use. The refusal shows one box, and as there is no further
    // answer queued the dialog ends with 2 instead of 1.
    EXPECT_EQ(refused.DoModal(), 2);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(captions_[0], kCaption);

    backend_->QueueDialogResult(kGpsEditDialogId, ui::IDOK);
    CGpsEditDlg edit(folder_.path(), u"taken", frame_.Dispatch());
    EXPECT_EQ(edit.DoModal(), 1);
    EXPECT_EQ(edit.Name(), u"taken");
    // The count is still the one from the refused save, so keeping the present name in the edit
    // dialog showed no box.
    EXPECT_EQ(boxes_.size(), 1u);
}

}  // namespace
