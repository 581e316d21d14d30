// Position edit against the whole program: the staged VLNMain on the test's display against the
// stand-in services, logged in, and the import tool's real dialog in this process beside it,
// with the real cooperation client on the program's cooperation port. Choosing a bookmark shows
// its place on the map; taking the position writes the map's place into another bookmark file.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/MainDlg.h"
#include "Programs/Components/VLNImport/data/BookmarkData.h"
#include "Programs/Components/VLNImport/data/PositionEdit.h"
#include "Programs/Components/VLNImport/data/tests/store_files.h"
#include "Programs/Components/VLNImport/engine/Engines.h"
#include "Programs/Components/VLNImport/engine/Wizard.h"
#include "Programs/Components/VLNImport/pages/WizardPage.h"
#include "core/ScaleTable.h"
#include "core/Utility.h"
#include "platform/com/classreg.h"
#include "platform/com/ptr.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"

namespace vlnimport {
namespace {

// Runs the import tool's dialog in the test process beside the running map program and checks that
// positions travel both ways. The fixture starts the program, OpenTool prepares the environment,
// the class registration and the dialog, and client_ gives the test its own view of the map.
// Selecting a bookmark must move the map; taking the position must write the map's place and scale
// into another bookmark file. The program has to be started and logged in before the tool opens,
// and TearDown undoes the tool's setup before the program's own.
constexpr int kTree = 1034;
constexpr int kList = 1025;
constexpr int kTakePosition = 1026;

// Drains the message loop and then GLib's pending events without blocking. Several rounds are made
// because handling one queue can put new work into the other.
void Pump() {
    for (int i = 0; i < 5; ++i) {
        loop::Pump();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
}

// Sensitivity is asserted because gtk_button_clicked() emits the signal directly, so a press that
// no user could make would otherwise go through. A failed assertion returns from this helper only.
void Click(GtkWidget* root, int id) {
    GtkWidget* w = FindControl(root, id);
    ASSERT_NE(w, nullptr) << id;
    ASSERT_TRUE(gtk_widget_get_sensitive(w)) << id;
    gtk_button_clicked(GTK_BUTTON(w));
    Pump();
}

// The old selection is cleared first, so that exactly one row is selected even where the list
// allows several. Rows count from 0, and the -1 ends GTK's index list.
void SelectRow(GtkWidget* root, int row) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(FindControl(root, kList)));
    gtk_tree_selection_unselect_all(selection);
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_path_free(path);
    Pump();
}

class PositionEditE2E : public e2e::ProgramFixture {
protected:
    // Also runs after a test that stopped early, so each step has to cope with a tool that was
    // never opened. The client and the dialog go first, while the loop and the UI backend they may
    // still use are alive.
    void TearDown() override {
        client_.Reset();
        dialog_.reset();
        for (int type : {kCsvImport, kPositionEdit, kAddIcon}) SetEngineFactory(type, {});
        // The flag also says that the loop is up: OpenTool sets it after loop::Init() has
        // succeeded, with no assertion in between.
        if (backendSet_) {
            ui::SetBackend(nullptr);
            Pump();
            loop::Shutdown();
        }
        // Unloads in-process servers that are no longer in use, which is why client_ has been
        // released by now.
        CoFreeUnusedLibraries();
        vfs::SetInstallFolderOverride("");
        unsetenv("VLN_COOP_PORT");
        e2e::ProgramFixture::TearDown();
    }

    // The tool as it runs from the staged tree, its client reaching this test's program.
    void OpenTool() {
        // The port has to be in the environment before a client is created, or it could not find
        // the program of this test.
        setenv("VLN_COOP_PORT", CoopPort().c_str(), 1);
        vfs::SetInstallFolderOverride(InstallRoot());
        const com::ClassRecord record{CLSID_VELORANET_COOPERATE, kCooperateProgId, "",
                                      VLN_COOP_CLIENT_MODULE};
        // The ProgID lookup further down depends on this record, which is written for the current
        // user only.
        ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kUser, {&record, 1}), S_OK);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ASSERT_TRUE(loop::Init());
        auto backend = std::make_unique<ui::HeadlessBackend>();
        // The raw pointer is kept because ownership moves to ui on the next line. It stays usable
        // until TearDown replaces the backend.
        boxes_ = backend.get();
        ui::SetBackend(std::move(backend));
        backendSet_ = true;
        RegisterEngines();
        dialog_ = std::make_unique<CMainDlg>();
        dialog_->Create();
        Pump();
        // The test's own view of the map program, through the same client.
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(text::Utf8ToUtf16(kCooperateProgId).c_str(), &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVLNCooperate,
                                   reinterpret_cast<void**>(client_.Out())),
                  S_OK);
    }

    GtkWidget* Shown() {
        CWizardPage* page = dialog_->wizard().CurrentPage();
        return page ? page->widget() : nullptr;
    }

    // Longitude comes before latitude, and the one name serves both arguments of the writer.
    // store_ must be set before the first call.
    void Bookmark(const std::string& name, int32_t longitude, int32_t latitude, int32_t scaleId) {
        ASSERT_TRUE(test_support::WriteBookmarkFile(store_, name, name, longitude, latitude, scaleId));
    }
    // Reads from disk, so it sees what the tool really wrote. If reading fails, the test is marked
    // as failed and the record is still returned.
    BookmarkRecord Read(const std::string& name) {
        BookmarkRecord record;
        EXPECT_EQ(test_support::ReadBookmarkFile(store_, name, &record), kBookmarkOk) << name;
        return record;
    }

    std::string store_;
    ui::HeadlessBackend* boxes_ = nullptr;
    bool backendSet_ = false;
    std::unique_ptr<CMainDlg> dialog_;
    com::Ptr<IVLNCooperate> client_;
};

TEST_F(PositionEditE2E, TheToolTakesTheProgramsMapPositionIntoABookmark) {
    Start();
    const e2e::TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    // A fatal assertion inside a helper ends just that helper, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    SettledMap(e2e::MapWindow(main.box));

    OpenTool();
    if (HasFatalFailure()) return;
    LONG lon = 0, lat = 0;
    ASSERT_EQ(client_->GetLonLat(&lon, &lat), S_OK);
    ASSERT_TRUE(core::GetRegistPointFolder(&store_, true));
    // Offset from the current map centre, so that the wait below cannot succeed before the map has
    // moved. In 1/256 arc seconds, 6400 is 25 seconds east and 3200 is 12.5 seconds north.
    const int32_t placeLon = lon + 6400, placeLat = lat + 3200;
    Bookmark("place", placeLon, placeLat, 3);
    Bookmark("unset", 0, 0, 5);

    loop::Post(dialog_->id(), kOpenFunctionMessage, kPositionEdit, 0);
    Pump();
    GtkWidget* folder = Shown();
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(FindControl(folder, kTree), nullptr);
    GtkTreePath* root = gtk_tree_path_new_first();
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(FindControl(folder, kTree))),
                                   root);
    gtk_tree_path_free(root);
    Pump();
    Click(folder, kIdNext);
    GtkWidget* list = Shown();
    ASSERT_NE(list, folder);
    ASSERT_NE(list, nullptr);
    // A box at this point would mean that the page had something to complain about, such as an
    // unavailable client. Its text is put into the failure message.
    for (const auto& box : boxes_->calls()) ADD_FAILURE() << text::Utf16ToUtf8(box.text);

    // Choosing the placed bookmark moves the program's map there.
    SelectRow(list, 0);
    // The map belongs to another process and follows in its own time, so its position is polled
    // until it matches exactly.
    ASSERT_TRUE(e2e::PollUntil(
        [&] {
            LONG x = 0, y = 0;
            return client_->GetLonLat(&x, &y) == S_OK && x == placeLon && y == placeLat;
        },
        std::chrono::seconds(20)))
        << "the map did not move to the bookmark";
    LONG realScale = 0;
    ASSERT_EQ(client_->GetRealScale(&realScale), S_OK);

    // The other bookmark takes the map's place and scale.
    SelectRow(list, 1);
    boxes_->QueueResult(ui::IDYES);
    Click(list, kTakePosition);
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->calls()[0].text, kTakePositionQuestion);
    const BookmarkRecord taken = Read("unset");
    EXPECT_EQ(taken.Longitude, placeLon);
    EXPECT_EQ(taken.Latitude, placeLat);
    // The bookmark stores a scale index while the client reports the real scale, so the value read
    // before the taking is converted for the comparison.
    EXPECT_EQ(taken.ScaleId, core::RealScaleToScaleIndex(realScale));
    EXPECT_EQ(taken.Name, "unset");
    const BookmarkRecord place = Read("place");
    EXPECT_EQ(place.ScaleId, 3);  // the one only shown is left as it was

    // The test lets go of its own client before the program quits. The Reset() in TearDown covers
    // runs that end before this point.
    client_.Reset();
    Quit(main.box);
}

}  // namespace
}  // namespace vlnimport
