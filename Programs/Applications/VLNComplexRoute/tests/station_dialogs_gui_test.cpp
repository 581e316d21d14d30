// The station search dialogs on a real (virtual) display: the progress dialog's text and its
// Cancel leaving it open until Hide; the selection dialog's list, "設定" offered once a row is
// selected, the map moved at the selection, a double-click choosing the row.
// With VLN_SCREENSHOTS set to a folder, each shown dialog is also saved there as a PNG.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/StationSearchDlg.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/gtk_session.h"

namespace vlncomproute {
namespace {

using vln::testing::CallName;

// The dialogs' controls carry their numeric ids as widget names, so a test finds them by text such
// as "204". The first match wins, and null means no such control.
GtkWidget* Named(GtkWidget* root, const char* name) {
    for (GtkWidget* w : ui_test::Descendants(root))
        if (g_strcmp0(gtk_widget_get_name(w), name) == 0) return w;
    return nullptr;
}

// Handles what is already waiting and returns; the pending check matters because
// gtk_main_iteration blocks when there is nothing to do.
void Settle() {
    while (gtk_events_pending()) gtk_main_iteration();
}

// Lets the display paint what changed before a picture is taken.
void Painted() {
    // Ten rounds of 20 ms, about 0.2 s in all. Replies from the display arrive during the sleeps
    // and are handled by the next round; the Settle after the loop takes those of the last sleep.
    for (int i = 0; i < 10; ++i) {
        Settle();
        g_usleep(20000);
    }
    Settle();
}

// Members are destroyed in reverse order, so ui_ goes before the frame it was made with, and the
// scratch environment goes last.
class StationDialogsGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ui_test::PrepareGtk();
        // The backend is chosen before the dialogs' owner is made, and TearDown drops it after
        // that owner is released.
        ASSERT_TRUE(ui_test::UseGtkBackend());
        ASSERT_TRUE(loop::Init());
        ui_ = CStationSearchUI::Make(frame_.Dispatch());
        ASSERT_TRUE(ui_);
    }
    void TearDown() override {
        ui_->HideAll();
        ui_ = nullptr;
        ui_test::DropGtkBackend();
    }

    // Sets a recording function as a handler property. Its calls land in frame_.log under the name
    // in logged, and the returned object gives their arguments.
    com::Ptr<vln::testing::CScriptObject> Put(IDispatch* obj, const char16_t* name, const std::string& logged,
                                              vln::testing::CScriptObject::Method body = nullptr) {
        com::Ptr<vln::testing::CScriptObject> f = vln::testing::MakeFunction(logged, frame_.log, std::move(body));
        f->RecordCalls();
        com::Variant v(static_cast<IDispatch*>(f.Get()));
        EXPECT_EQ(com::DispPtr(obj).PutPropertyByName(name, &v), S_OK);
        return f;
    }

    // Runs the loop until done or 20 seconds have gone by.
    void RunUntil(const std::function<bool()>& done) {
        bool expired = false;
        loop::MessageWindow guard([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            if (msg == loop::kTimerMessage) expired = true;
            return 0;
        });
        loop::SetTimer(guard.id(), 1, 20000);
        loop::RunModal([&] { return expired || done(); });
        // A fatal check ends this helper alone, not the calling test, which goes on with its own
        // checks after a timeout.
        ASSERT_FALSE(expired);
    }

    size_t Logged(const std::string& prefix) const {
        size_t n = 0;
        // rfind starting at 0 can match only at the beginning of the line, so this is a prefix
        // test, and its true adds 1 to the count.
        for (const std::string& l : *frame_.log) n += l.rfind(prefix, 0) == 0;
        return n;
    }

    vln::testing::ScratchUserEnv env_{"stationdialogsgui"};
    vln::testing::RecordingFrame frame_;
    com::Ptr<CStationSearchUI> ui_;
};

TEST_F(StationDialogsGuiTest, ProgressCancelStaysOpenUntilHide) {
    CProgressDlg* progress = ui_->Progress();
    Put(progress, u"OnCancel", "Progress.OnCancel");
    // These flags give the title and message for the starting point searched by keyword. The
    // callback below runs later, from the loop, so it may be registered after Show.
    progress->Show(false, true);
    bool checked = false;
    ui_test::WhenShown shown("出発地駅検索", [&](GtkWidget* dialog) {
        GtkWidget* message = Named(dialog, "202");
        // A fatal check in here leaves only the callback. checked then stays false and the wait in
        // RunUntil fails after 20 seconds.
        ASSERT_TRUE(message);
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(message)), "出発地の最寄駅をキーワード検索中です。");
        Painted();
        EXPECT_TRUE(ui_test::Snapshot(dialog, "station_progress"));
        gtk_button_clicked(GTK_BUTTON(ui_test::FindButton(dialog, "キャンセル")));
        Settle();
        // Cancel reports to the script once and does nothing to the window; closing is left to the
        // handler's owner, played here by the Hide at the end.
        EXPECT_EQ(Logged("Progress.OnCancel"), 1u);
        EXPECT_TRUE(gtk_widget_get_mapped(dialog));  // still open
        checked = true;
        progress->Hide();
    });
    // Waits for both, since checked is set before Hide is called.
    RunUntil([&] { return checked && !progress->IsShown(); });
    Settle();
    EXPECT_TRUE(shown.acted());
    EXPECT_EQ(ui_test::FindDialog("出発地駅検索"), nullptr);
}

TEST_F(StationDialogsGuiTest, SelectionMovesTheMapAndADoubleClickChooses) {
    // The list dialog reads its rows from a container of script items, so the test builds one with
    // the four properties used here.
    com::Ptr<core::CContainer> result = core::NewContainer();
    const struct {
        const char16_t* name;
        int32_t lon, lat, distance;
    } stations[] = {{u"港浜", 128763765, 32837475, 120}, {u"北浜", 128770000, 32840000, 840}};
    for (const auto& s : stations) {
        com::DispPtr item = core::NewItem();
        const com::Variant name(s.name), lon(s.lon), lat(s.lat), d(s.distance);
        item.PutPropertyByName(u"Name", &name);
        item.PutPropertyByName(u"Longitude", &lon);
        item.PutPropertyByName(u"Latitude", &lat);
        item.PutPropertyByName(u"Distance", &d);
        result->Add(item.Get());
    }
    CSelectDlg* select = ui_->Select();
    // The handler hides the dialog itself, which ends the wait in RunUntil below.
    com::Ptr<vln::testing::CScriptObject> ok =
        Put(select, u"OnOK", "Select.OnOK", [&](const std::vector<com::Variant>&, VARIANT*) {
            select->Hide();
            return S_OK;
        });
    ASSERT_TRUE(select->Show(true, false, result->Dispatch(), 0, 0));
    bool acted = false;
    ui_test::WhenShown shown("目的地の最寄駅一覧", [&](GtkWidget* dialog) {
        acted = true;
        GtkWidget* list = Named(dialog, "204");
        ASSERT_TRUE(list);
        std::vector<std::string> rows;
        // GTK returns null for an index past the last row, and that ends the loop.
        for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), i); ++i)
            rows.emplace_back(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(row)))));
        EXPECT_EQ(rows, (std::vector<std::string>{"港浜 ( 120 m )", "北浜 ( 840 m )"}));
        GtkWidget* set = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), ui::IDOK);
        // No row is selected at first, so there is nothing to confirm and the button must be
        // greyed out.
        EXPECT_FALSE(gtk_widget_get_sensitive(set));
        GtkListBoxRow* second = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 1);
        gtk_list_box_select_row(GTK_LIST_BOX(list), second);
        Settle();
        EXPECT_TRUE(gtk_widget_get_sensitive(set));
        // One selection moves the map exactly once. The log shows an empty first argument, then
        // longitude, latitude and name of the second station.
        EXPECT_EQ(frame_.Calls("Frame.SetActiveSpot"),
                  (std::vector<std::string>{"Frame.SetActiveSpot(,128770000,32840000,北浜)"}));
        Painted();
        EXPECT_TRUE(ui_test::Snapshot(dialog, "station_select"));
        // GTK's list box emits this signal on a double-click; raising it directly avoids the need
        // for real mouse events.
        g_signal_emit_by_name(list, "row-activated", second);
    });
    RunUntil([&] { return acted && !select->IsShown(); });
    Settle();
    // One choice gives one call, and its argument is the chosen item as an object, so the handler
    // can read any of its properties. The second row was activated, hence the name expected below.
    ASSERT_EQ(ok->Calls().size(), 1u);
    com::Variant name;
    ASSERT_EQ(ok->Calls()[0].args[0].vt, VT_DISPATCH);
    ASSERT_EQ(com::DispPtr(ok->Calls()[0].args[0].pdispVal).GetPropertyByName(u"Name", &name), S_OK);
    EXPECT_EQ(com::ToStr(name), u"北浜");
    EXPECT_EQ(ui_test::FindDialog("目的地の最寄駅一覧"), nullptr);
}

}  // namespace
}  // namespace vlncomproute
