// The conversion in the real program: it runs in Run, before the main window, and the start
// goes on whatever the user answers. The program's headless UI answers the question with
// Cancel, so the old file stays and the notice names the Bookmark folder.
#include <gtest/gtest.h>

#include <string>

#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/fs/fs.h"

namespace {

using namespace programtest;

TEST(ProgramBookmarkConversion, AskedAtStartAndCancelled) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    const std::string bookmark = box.ProductDataFolder() + "/Bookmark";
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(bookmark, ec));
    WriteFile(bookmark + "/A.llx", MapShortcutDocument("128000000", "32000000", "6250"));

    const Outcome run = box.Execute({"/VLNStart"}, "quit-at-start=0");
    EXPECT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(NoSanitizerReport(run.err)) << run.err;
    const size_t question = run.err.find("dialog [bookconv-question] (answered 2)");
    const size_t notice = run.err.find("dialog [bookconv-not-converted]");
    EXPECT_NE(question, std::string::npos) << run.err;
    EXPECT_NE(notice, std::string::npos) << run.err;
    EXPECT_LT(question, notice);
    EXPECT_TRUE(vfs::Exists(bookmark + "/A.llx"));
    // The start went on: the window was made and the cache check ran.
    const auto records = box.Records();
    EXPECT_NE(IndexOf(records, "Window.Create"), -1);
    EXPECT_NE(IndexOf(records, "Map.CheckCacheData"), -1);
}

TEST(ProgramBookmarkConversion, NothingAskedWithoutOldBookmarks) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    const Outcome run = box.Execute({"/VLNStart"}, "quit-at-start=0");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err.find("bookconv-"), std::string::npos) << run.err;
}

}  // namespace
