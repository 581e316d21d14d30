// Icon adding into the install tree's DispIcon folder, on real files.
#include "Programs/Components/VLNImport/data/AddIcon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Programs/Components/VLNImport/data/tests/unprivileged.h"
#include "Programs/Components/VLNImport/data/tests/store_files.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace vlnimport {
namespace {

using test_support::WriteBytes;
using test_support::ReadBytes;

// The paths sort without regard to case, a path already present is refused, and so are an empty
// one and one of 260 bytes or more, while 259 bytes still fit.
TEST(IconPathList, SortedWithoutCaseAndAddedOnce) {
    CIconPathList list;
    EXPECT_TRUE(list.Add("/c/b.ico"));
    EXPECT_TRUE(list.Add("/c/A.ico"));
    EXPECT_FALSE(list.Add("/c/b.ico"));
    EXPECT_TRUE(list.Add("/c/C.ico"));
    EXPECT_TRUE(list.Add("/c/a0.ico"));
    // In plain byte order C.ico would come before a0.ico and b.ico. A.ico stands before a0.ico
    // because "." sorts below "0".
    EXPECT_EQ(list.Paths(),
              (std::vector<std::string>{"/c/A.ico", "/c/a0.ico", "/c/b.ico", "/c/C.ico"}));
    EXPECT_FALSE(list.Add(""));
    EXPECT_FALSE(list.Add("/" + std::string(255, 'x') + ".ico"));  // 260 bytes
    EXPECT_TRUE(list.Add("/" + std::string(254, 'x') + ".ico"));
    // The indices are rows of the list as it stands: 4 is the long path and 1 is a0.ico. The
    // repeated 1 must not take b.ico as well, and 9, past the end, is ignored.
    list.Remove({4, 1, 1, 9});
    EXPECT_EQ(list.Paths(), (std::vector<std::string>{"/c/A.ico", "/c/b.ico", "/c/C.ico"}));
}

class AddIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        install_ = env_.Path("install");
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(install_ + "/System", ec));
        ASSERT_TRUE(vfs::CreateDirectories(env_.Path("icons"), ec));
        // The engine finds the install tree through this variable, so it has to be set before
        // Reset works out the destination. Only System exists in the tree until then; DispIcon has
        // to be there once Reset returns.
        setenv("VLN_INSTALL_ROOT", install_.c_str(), 1);
        ASSERT_TRUE(engine_.Reset());
        ASSERT_EQ(engine_.Destination(), install_ + "/Plugins/Bookmark/DispIcon");
        ASSERT_TRUE(vfs::IsDirectory(engine_.Destination()));
    }
    // The variable belongs to the whole process and would otherwise reach the tests that run after
    // this one.
    void TearDown() override { unsetenv("VLN_INSTALL_ROOT"); }

    std::string Icon(const std::string& name, const std::string& bytes) {
        const std::string path = env_.Path("icons/" + name);
        WriteBytes(path, bytes);
        return path;
    }
    std::string Installed(const std::string& name) {
        return ReadBytes(engine_.Destination() + "/" + name);
    }

    // Prompts that answer the questions from a script and record everything.
    AddIconPrompts Scripted(std::vector<bool> answers) {
        // The answers are kept in the fixture because the prompts run later, inside AddAll; a new
        // script replaces what is left of the old one. A question beyond the script's end is
        // answered No.
        answers_ = std::move(answers);
        AddIconPrompts prompts;
        prompts.askOverwrite = [this](const std::u16string& q) {
            shown_.push_back(u"? " + q);
            const bool yes = !answers_.empty() && answers_.front();
            if (!answers_.empty()) answers_.erase(answers_.begin());
            return yes;
        };
        prompts.showError = [this](const std::u16string& m) { shown_.push_back(u"! " + m); };
        prompts.showDone = [this](const std::u16string& m) { shown_.push_back(u". " + m); };
        return prompts;
    }

    vln::testing::ScratchUserEnv env_{"addicon"};
    std::string install_;
    CAddIcon engine_;
    std::vector<bool> answers_;
    std::vector<std::u16string> shown_;
};

TEST_F(AddIconTest, CopiesAsksBeforeReplacingAndReportsFailures) {
    const std::string a = Icon("a.ico", "new a");
    const std::string b = Icon("b.ico", "new b");
    const std::string c = Icon("c.ico", "new c");
    const std::string missing = env_.Path("icons/missing.ico");
    WriteBytes(engine_.Destination() + "/b.ico", "old b");
    WriteBytes(engine_.Destination() + "/c.ico", "old c");

    // a.ico is new and raises no question, b.ico takes the No, c.ico the Yes, and the missing file
    // fails: two copies.
    EXPECT_EQ(engine_.AddAll({a, b, c, missing}, Scripted({false, true})), 2);
    const std::u16string icons = text::Utf8ToUtf16(env_.Path("icons"));
    // Questions and errors name the source path, not the installed one. Code 2 is ENOENT. The
    // completion message comes once, after the last file, even though one of them failed.
    EXPECT_EQ(shown_, (std::vector<std::u16string>{
                          u"? '" + icons + u"/b.ico'は既に存在します。\n上書きしますか？",
                          u"? '" + icons + u"/c.ico'は既に存在します。\n上書きしますか？",
                          u"! '" + icons + u"/missing.ico'のコピーに失敗しました。[2]",
                          u". アイコンの追加が完了しました。"}));
    EXPECT_EQ(Installed("a.ico"), "new a");
    EXPECT_EQ(Installed("b.ico"), "old b");  // No keeps the file
    EXPECT_EQ(Installed("c.ico"), "new c");

    // Nothing copied: no completion message.
    shown_.clear();
    EXPECT_EQ(engine_.AddAll({b, missing}, Scripted({false})), 0);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[1].substr(0, 2), u"! ");
}

TEST_F(AddIconTest, AFailedReplaceLeavesTheOldIcon) {
    const std::string a = Icon("a.ico", "new a");
    const std::string installed = engine_.Destination() + "/a.ico";
    WriteBytes(installed, "old a");
    // A read-only icon is refused whoever runs the program.
    ASSERT_EQ(chmod(installed.c_str(), 0444), 0);
    // CopyIcon called directly asks nothing; the question before a replacement belongs to AddAll.
    EXPECT_EQ(engine_.CopyIcon(a), 0);
    EXPECT_EQ(engine_.LastError(), static_cast<int>(std::errc::permission_denied));
    EXPECT_EQ(Installed("a.ico"), "old a");
    // Writable again, so that the refusal below can come only from the folder.
    ASSERT_EQ(chmod(installed.c_str(), 0644), 0);

    // A DispIcon folder the user may not write to.
    for (const std::string& folder : {env_.root(), env_.Path("icons"), install_,
                                      install_ + "/Plugins", install_ + "/Plugins/Bookmark"}) {
        // The unprivileged user must be able to pass through every folder on the way to the source
        // and the destination, or the same error would come from the wrong place.
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0) << folder;
    }
    ASSERT_EQ(chmod(a.c_str(), 0644), 0);
    ASSERT_EQ(chmod(engine_.Destination().c_str(), 0555), 0);
    // The lambda gives 0 for a copy that succeeds, so an unexpected success fails the comparison
    // below.
    const int error = test_support::RunUnprivileged([&] {
        return engine_.CopyIcon(a) ? 0 : engine_.LastError();
    });
    EXPECT_EQ(error, static_cast<int>(std::errc::permission_denied));
    EXPECT_EQ(Installed("a.ico"), "old a");
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    ASSERT_TRUE(vfs::ListFolder(engine_.Destination(), &entries, ec));
    // The one entry is a.ico itself: the failed copy leaves no partial file beside it.
    EXPECT_EQ(entries.size(), 1u);
    ASSERT_EQ(chmod(engine_.Destination().c_str(), 0755), 0);
}

}  // namespace
}  // namespace vlnimport
