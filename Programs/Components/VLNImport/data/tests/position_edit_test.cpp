// Position edit against a map program played as the cooperation client's own tests play it:
// its mutex, its server's presence name and an answering server on VLN_COOP_PORT; the client
// is the real VLNCoopClient.so, created by its ProgID from the user's class records.
#include "Programs/Components/VLNImport/data/PositionEdit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNCoopClient/tests/coop_test_server.h"
#include "Programs/Components/VLNImport/data/tests/store_files.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace vlnimport {
namespace {

using test_support::Sjis;
using test_support::ReadBytes;

// Every test gets its own scratch environment, with an install root holding the starter program
// and one empty bookmark folder that the engine is pointed at. Tests fill the folder with
// Bookmark(), call Load() on the list and then compare rows, files and the messages collected in
// shown_.
class PositionEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        const std::string system = env_.Path("install/System");
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(system, ec));
        ASSERT_TRUE(vfs::CopyFile(VLN_TEST_STARTER, system + "/VLnet", ec)) << ec.message();
        setenv("VLN_INSTALL_ROOT", env_.Path("install").c_str(), 1);
        // The last test reads this file at its end: an empty or absent record means that no map
        // program was started.
        setenv("VLN_TEST_STARTER_RECORD", env_.Path("starter.txt").c_str(), 1);
        folder_ = env_.Path("data/NVK Velora Common/RegistPoint/shops");
        ASSERT_TRUE(vfs::CreateDirectories(folder_, ec));
        engine_.SetFolder(folder_);
    }
    void TearDown() override {
        // The list goes before CoFreeUnusedLibraries, because COM unloads a module only once no
        // object from it is alive any more.
        list_.reset();
        unsetenv("VLN_INSTALL_ROOT");
        unsetenv("VLN_TEST_STARTER_RECORD");
        CoFreeUnusedLibraries();
    }

    // Records the client for the user only. A test that skips this call has no class behind the
    // ProgID, so CreateClient() fails there.
    void RecordClientClass() {
        const com::ClassRecord record{CLSID_VELORANET_COOPERATE, kCooperateProgId, "",
                                      VLN_COOP_CLIENT_MODULE};
        ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kUser, {&record, 1}), S_OK);
    }

    // A bookmark file named file.dat holding name.
    void Bookmark(const std::string& file, const std::u16string& name, int32_t longitude,
                  int32_t latitude, int32_t scaleId) {
        ASSERT_TRUE(test_support::WriteBookmarkFile(folder_, file, Sjis(name), longitude, latitude,
                                                    scaleId, "memo of " + file));
    }

    BookmarkRecord Read(const std::string& file) {
        BookmarkRecord record;
        EXPECT_EQ(test_support::ReadBookmarkFile(folder_, file, &record), kBookmarkOk) << file;
        return record;
    }

    // Answers each question with yes and logs questions as "? " and errors as "! " in one vector,
    // so a test can check their order as well as their text. The callbacks hold this and must not
    // outlive the fixture.
    EditPrompts Prompts(bool yes) {
        EditPrompts prompts;
        prompts.ask = [this, yes](const std::u16string& q) {
            shown_.push_back(u"? " + q);
            return yes;
        };
        prompts.showError = [this](const std::u16string& m) { shown_.push_back(u"! " + m); };
        return prompts;
    }

    vln::testing::ScratchUserEnv env_{"posedit"};
    std::string folder_;
    CEdit engine_;
    // Declared after engine_, whose address it keeps, so it is also destroyed before it.
    std::unique_ptr<CPositionEditList> list_ = std::make_unique<CPositionEditList>(&engine_);
    std::vector<std::u16string> shown_;
};

TEST_F(PositionEditTest, ListsTheFolderBookmarks) {
    Bookmark("tower", u"東京タワー", 128785612, 32862489, 5);
    Bookmark("zero", u"未設定", 0, 0, 3);
    std::error_code ec;
    // From here on come entries that must not become rows: an incomplete bookmark, another
    // extension, a folder named like a bookmark and a symbolic link. UPPER.DAT is the exception,
    // since the extension counts in either case.
    std::ofstream(folder_ + "/broken.dat") << "<MapShortcut>";
    std::ofstream(folder_ + "/notes.txt") << "x";
    ASSERT_TRUE(vfs::CopyFile(folder_ + "/tower.dat", folder_ + "/UPPER.DAT", ec));
    ASSERT_TRUE(vfs::CreateDirectories(folder_ + "/sub.dat", ec));
    ASSERT_EQ(symlink((folder_ + "/tower.dat").c_str(), (folder_ + "/link.dat").c_str()), 0);

    list_->Load();
    ASSERT_EQ(list_->Rows().size(), 3u);
    const EditRow& upper = list_->Rows()[0];
    // Rows are in byte order of the file name, so capital "U" comes before small "t".
    EXPECT_EQ(upper.file, "UPPER");
    const EditRow& tower = list_->Rows()[1];
    EXPECT_EQ(tower.file, "tower");
    EXPECT_EQ(tower.name, u"東京タワー");
    // Positions count 1/256 of an arc second: 32862489 / 256 = 128369.1 seconds, which is 35
    // degrees, 39 minutes and 29.1 seconds.
    EXPECT_EQ(tower.latitude, u"N35.39.29.1");
    EXPECT_EQ(tower.longitude, u"E139.44.28.8");
    EXPECT_EQ(tower.scale, u"1/25,000");
    const EditRow& zero = list_->Rows()[2];
    // A position of 0/0 means none is set and shows as dashes, while the scale is still given.
    EXPECT_EQ(zero.latitude, u"-");
    EXPECT_EQ(zero.longitude, u"-");
    EXPECT_EQ(zero.scale, u"1/6,250");
    // Going from 13 to 14 takes the second argument off the width: 365 - 17 = 348.
    EXPECT_EQ(NameColumnWidth(13, 17), 365);
    EXPECT_EQ(NameColumnWidth(14, 17), 348);
}

TEST_F(PositionEditTest, WithoutAClientNothingIsShownOrTaken) {
    Bookmark("tower", u"東京タワー", 503314560, 32862489, 5);
    const std::string before = ReadBytes(folder_ + "/tower.dat");
    EXPECT_FALSE(list_->CreateClient());  // no class recorded
    list_->Load();
    EXPECT_FALSE(list_->OnSelectionChanged({0}));
    // The prompts would say yes, yet the call fails before asking, as the empty shown_ proves.
    EXPECT_FALSE(list_->TakePosition({0}, Prompts(true)));
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(ReadBytes(folder_ + "/tower.dat"), before);
}

TEST_F(PositionEditTest, ShowsOneBookmarkAndRewritesTheSelection) {
    RecordClientClass();
    cooptest::PlayedMapProgram program;
    ASSERT_TRUE(program.Run());
    cooptest::AnsweringServer server;
    // One fixed answer serves each request of this test, so it carries both the position and the
    // scale.
    server.SetAnswerXml(
        "<Response><ResultCode>0</ResultCode><ResultList><Longitude>128785612</Longitude>"
        "<Latitude>32862489</Latitude><RealScale>12500</RealScale></ResultList></Response>");
    ASSERT_TRUE(list_->CreateClient());

    Bookmark("a", u"一", 503314560, 128755200, 5);
    Bookmark("b", u"二", 0, 0, 3);
    Bookmark("c-file", u"三", 503314561, 128755201, 6);  // its name is not its file's
    list_->Load();
    ASSERT_EQ(list_->Rows().size(), 3u);

    // One bookmark with a position is shown in the map program; 0/0 or two are not.
    EXPECT_TRUE(list_->OnSelectionChanged({0}));
    // True does not mean that something was shown: rows without a position and double selections
    // also return true. The single request counted below tells the difference.
    EXPECT_TRUE(list_->OnSelectionChanged({1}));
    EXPECT_TRUE(list_->OnSelectionChanged({0, 2}));
    EXPECT_FALSE(list_->OnSelectionChanged({}));
    std::vector<std::string> requests = server.RequestXml();
    ASSERT_EQ(requests.size(), 1u);
    // The position is sent as stored, but the scale id is turned into a real scale: id 5 becomes
    // 25000.
    EXPECT_EQ(requests[0],
              "<Request><Method>CallMap</Method><RequestList><Longitude>503314560</Longitude>"
              "<Latitude>128755200</Latitude><RealScale>25000</RealScale></RequestList>"
              "</Request>\n");

    // No: nothing is asked of the map program, nothing rewritten.
    EXPECT_TRUE(list_->TakePosition({0, 1, 2}, Prompts(false)));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(Read("a").Longitude, 503314560);

    // Yes, with the second file deleted meanwhile: it is reported, the others are rewritten.
    std::error_code ec;
    // The file goes after Load(), so its row is still there and can be selected.
    ASSERT_TRUE(vfs::RemoveFile(folder_ + "/b.dat", ec));
    shown_.clear();
    EXPECT_TRUE(list_->TakePosition({2, 0, 1}, Prompts(true)));
    // The question comes once for the whole selection. The error names the bookmark by its row's
    // name, not by its file, and ends with the error code.
    EXPECT_EQ(shown_, (std::vector<std::u16string>{
                          u"? 「Veloranet」で表示中の位置に変更しますか？",
                          u"! 二の編集に失敗しました。[-5]"}));
    for (const std::string file : {"a", "c-file"}) {
        const BookmarkRecord record = Read(file);
        EXPECT_EQ(record.Longitude, 128785612) << file;
        EXPECT_EQ(record.Latitude, 32862489) << file;
        // The answered real scale 12500 is stored as scale id 4, the reverse of the step from 5 to
        // 25000 above.
        EXPECT_EQ(record.ScaleId, 4) << file;
        EXPECT_EQ(record.Comment, "memo of " + file) << file;
    }
    EXPECT_EQ(Read("c-file").Name, Sjis(u"三"));
    // A rewrite goes back to the file the row was read from. Had it used the bookmark's name, a
    // second file would appear here.
    EXPECT_FALSE(vfs::Exists(folder_ + "/" + Sjis(u"三") + ".dat"));
    // The rows change without another Load().
    EXPECT_EQ(list_->Rows()[0].scale, u"1/12,500");
    EXPECT_EQ(list_->Rows()[1].latitude, u"-");  // the failed row is left as it was
    EXPECT_EQ(list_->Rows()[2].latitude, u"N35.39.29.1");
    requests = server.RequestXml();
    // Position and scale are asked for once, not per row: one earlier request plus these two makes
    // three.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], "<Request><Method>GetLonLat</Method><RequestList/></Request>\n");
    EXPECT_EQ(requests[2], "<Request><Method>GetRealScale</Method><RequestList/></Request>\n");

    // A map program that cannot tell its position: an error, and no file rewritten.
    const std::string before = ReadBytes(folder_ + "/a.dat");
    // The result code still says success; only the result list is absent, and that alone must make
    // the call fail.
    server.SetAnswerXml("<Response><ResultCode>0</ResultCode></Response>");
    shown_.clear();
    EXPECT_FALSE(list_->TakePosition({0, 2}, Prompts(true)));
    EXPECT_EQ(shown_.back(), u"! Veloranetで表示している位置情報を取得できませんでした。");
    EXPECT_EQ(ReadBytes(folder_ + "/a.dat"), before);
    EXPECT_EQ(ReadBytes(env_.Path("starter.txt")), "");  // it ran: nothing was started
}

}  // namespace
}  // namespace vlnimport
