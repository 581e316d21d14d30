// The position edit pages on the real dialog against a played map program (its mutex, its
// cooperation server's presence name and an answering server on VLN_COOP_PORT), with the real
// cooperation client created by its ProgID: the map's position and scale taken into the chosen
// bookmarks, and a map program that cannot tell its position rewriting nothing.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNCoopClient/tests/coop_test_server.h"
#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/data/BookmarkData.h"
#include "Programs/Components/VLNImport/data/PositionEdit.h"
#include "Programs/Components/VLNImport/data/tests/store_files.h"
#include "Programs/Components/VLNImport/engine/Engines.h"
#include "Programs/Components/VLNImport/tests/wizard_test_support.h"
#include "core/Utility.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"

namespace vlnimport {
namespace {

constexpr int kTree = 1034;
constexpr int kList = 1025;
constexpr int kTakePosition = 1026;

using test_support::ReadBytes;

class PositionEditGui : public testing::WizardDialogTest {
protected:
    PositionEditGui() : WizardDialogTest("import-posedit") {}
    void RegisterTestEngines() override { RegisterEngines(); }
    std::vector<int> TestTypes() const override { return {kCsvImport, kPositionEdit, kAddIcon}; }

    void SetUp() override {
        WizardDialogTest::SetUp();
        if (HasFatalFailure()) return;
        // Should the client look for a map program to start, it finds one that only says so.
        std::error_code ec;
        ASSERT_TRUE(vfs::CopyFile(VLN_TEST_STARTER, env_.Path("install/System/VLnet"), ec))
            << ec.message();
        setenv("VLN_INSTALL_ROOT", env_.Path("install").c_str(), 1);
        setenv("VLN_TEST_STARTER_RECORD", env_.Path("starter.txt").c_str(), 1);
        const com::ClassRecord record{CLSID_VELORANET_COOPERATE, kCooperateProgId, "",
                                      VLN_COOP_CLIENT_MODULE};
        ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kUser, {&record, 1}), S_OK);
        ASSERT_TRUE(core::GetRegistPointFolder(&store_, true));
    }
    void TearDown() override {
        WizardDialogTest::TearDown();
        CoFreeUnusedLibraries();
        unsetenv("VLN_INSTALL_ROOT");
        unsetenv("VLN_TEST_STARTER_RECORD");
    }

    void Bookmark(const std::string& name, int32_t longitude, int32_t latitude, int32_t scaleId) {
        ASSERT_TRUE(test_support::WriteBookmarkFile(store_, name, name, longitude, latitude, scaleId,
                                                    "memo of " + name));
    }
    BookmarkRecord Read(const std::string& name) {
        BookmarkRecord record;
        EXPECT_EQ(test_support::ReadBookmarkFile(store_, name, &record), kBookmarkOk) << name;
        return record;
    }

    // Opens position edit by posting its type, chooses the store's root and goes on to the list.
    GtkWidget* OpenList() {
        loop::Post(dialog_->id(), kOpenFunctionMessage, kPositionEdit, 0);
        Pump();
        GtkWidget* folder = Shown();
        if (!folder || !FindControl(folder, kTree)) return nullptr;
        GtkTreePath* root = gtk_tree_path_new_first();
        gtk_tree_selection_select_path(
            gtk_tree_view_get_selection(GTK_TREE_VIEW(FindControl(folder, kTree))), root);
        gtk_tree_path_free(root);
        Pump();
        Click(folder, kIdNext);
        GtkWidget* list = Shown();
        return list != folder ? list : nullptr;
    }

    std::string store_;
};

TEST_F(PositionEditGui, TakesTheMapsPositionIntoTheChosenBookmarks) {
    cooptest::PlayedMapProgram program;
    ASSERT_TRUE(program.Run());
    cooptest::AnsweringServer server;
    server.SetAnswerXml(
        "<Response><ResultCode>0</ResultCode><ResultList><Longitude>128785612</Longitude>"
        "<Latitude>32862489</Latitude><RealScale>12500</RealScale></ResultList></Response>");
    Bookmark("alpha", 128755200, 32850000, 5);
    Bookmark("beta", 0, 0, 3);
    Bookmark("gamma", 128700000, 32800000, 6);

    GtkWidget* list = OpenList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(Boxes().empty());  // a client was made: no note that the map program is missing
    EXPECT_EQ(Column(list, kList, 0), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_FALSE(Sensitive(list, kTakePosition));

    // One bookmark with a position is shown in the map program; one without a position, or a
    // second row added to the choice, is not. The button follows the choice.
    SelectRows(list, kList, {0});
    EXPECT_TRUE(Sensitive(list, kTakePosition));
    SelectRows(list, kList, {});
    EXPECT_FALSE(Sensitive(list, kTakePosition));
    SelectRows(list, kList, {1});
    EXPECT_TRUE(Sensitive(list, kTakePosition));
    GtkTreePath* first = gtk_tree_path_new_first();
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(FindControl(list, kList))),
                                   first);
    gtk_tree_path_free(first);
    Pump();
    EXPECT_TRUE(Sensitive(list, kTakePosition));
    std::vector<std::string> requests = server.RequestXml();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "<Request><Method>CallMap</Method><RequestList><Longitude>128755200</Longitude>"
              "<Latitude>32850000</Latitude><RealScale>25000</RealScale></RequestList>"
              "</Request>\n");

    // "いいえ": nothing asked of the map program, nothing rewritten.
    const std::string gammaBefore = ReadBytes(store_ + "/gamma.dat");
    const std::string gammaLatitude = Column(list, kList, 1)[2], gammaScale = Column(list, kList, 3)[2];
    const std::string alphaBefore = ReadBytes(store_ + "/alpha.dat");
    boxes_->QueueResult(ui::IDNO);
    Click(list, kTakePosition);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, kTakePositionQuestion);
    EXPECT_EQ(Boxes()[0].caption, kEditCaption);
    EXPECT_EQ(Boxes()[0].style, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(ReadBytes(store_ + "/alpha.dat"), alphaBefore);

    // "はい": the two chosen bookmarks take the map's position and scale, the third keeps its own.
    boxes_->ClearCalls();
    boxes_->QueueResult(ui::IDYES);
    Click(list, kTakePosition);
    ASSERT_EQ(Boxes().size(), 1u);  // the question only
    requests = server.RequestXml();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], "<Request><Method>GetLonLat</Method><RequestList/></Request>\n");
    EXPECT_EQ(requests[2], "<Request><Method>GetRealScale</Method><RequestList/></Request>\n");
    for (const std::string name : {"alpha", "beta"}) {
        const BookmarkRecord record = Read(name);
        EXPECT_EQ(record.Longitude, 128785612) << name;
        EXPECT_EQ(record.Latitude, 32862489) << name;
        EXPECT_EQ(record.ScaleId, 4) << name;
        EXPECT_EQ(record.Name, name);
        EXPECT_EQ(record.Comment, "memo of " + name) << name;
    }
    EXPECT_EQ(ReadBytes(store_ + "/gamma.dat"), gammaBefore);
    EXPECT_EQ(Column(list, kList, 1), (std::vector<std::string>{"N35.39.29.1", "N35.39.29.1", gammaLatitude}));
    EXPECT_EQ(Column(list, kList, 2)[1], "E139.44.28.8");
    EXPECT_EQ(Column(list, kList, 3), (std::vector<std::string>{"1/12,500", "1/12,500", gammaScale}));
    EXPECT_TRUE(Sensitive(list, kTakePosition));  // the choice stays
    for (int i = 0; i < 30; ++i) {  // the display catches up with the last changes
        Pump();
        g_usleep(10000);
    }
    EXPECT_TRUE(ui_test::Snapshot(gtk_widget_get_toplevel(list), "position-edit-taken"));

    EXPECT_EQ(ReadBytes(env_.Path("starter.txt")), "");  // the map program ran: none was started
}

// A map program that cannot tell its position, or answers with an error: the error is shown
// and no bookmark or row changes.
TEST_F(PositionEditGui, AFailedAnswerRewritesNothingAndShowsTheError) {
    cooptest::PlayedMapProgram program;
    ASSERT_TRUE(program.Run());
    cooptest::AnsweringServer server;
    server.SetAnswerXml("<Response><ResultCode>0</ResultCode></Response>");
    Bookmark("alpha", 128755200, 32850000, 5);
    const std::string before = ReadBytes(store_ + "/alpha.dat");

    GtkWidget* list = OpenList();
    ASSERT_NE(list, nullptr);
    SelectRows(list, kList, {0});
    ASSERT_TRUE(Sensitive(list, kTakePosition));
    const std::vector<std::string> rowBefore = {Column(list, kList, 1)[0], Column(list, kList, 3)[0]};

    // No result list; an error code; a positive code, which the client hands on as it came.
    for (const char* answer : {"<Response><ResultCode>0</ResultCode></Response>",
                               "<Response><ResultCode>-1</ResultCode><ResultList><Longitude>1"
                               "</Longitude><Latitude>2</Latitude><RealScale>12500</RealScale>"
                               "</ResultList></Response>",
                               "<Response><ResultCode>1</ResultCode></Response>"}) {
        SCOPED_TRACE(answer);
        server.SetAnswerXml(answer);
        boxes_->ClearCalls();
        boxes_->QueueResult(ui::IDYES);
        Click(list, kTakePosition);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, kTakePositionQuestion);
        EXPECT_EQ(boxes[1].text, kPositionNotTaken);
        EXPECT_EQ(boxes[1].caption, kEditCaption);
        EXPECT_EQ(boxes[1].style, ui::MB_OK | ui::MB_ICONERROR);
        EXPECT_EQ(ReadBytes(store_ + "/alpha.dat"), before);
        EXPECT_EQ((std::vector<std::string>{Column(list, kList, 1)[0], Column(list, kList, 3)[0]}),
                  rowBefore);
    }
}

}  // namespace
}  // namespace vlnimport
