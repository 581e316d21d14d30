// The module object's dialogs and crossing map on the test's display: the save-name dialog with
// the module's title and its dated proposal, the management dialog listing the ".vlc" files,
// the crossing-map window placed from and saved to the "ComplexRoute" section.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/module/CompRouteObject.h"
#include "Programs/Applications/VLNComplexRoute/tests/comp_package_fixture.h"
#include "core/testing/RecordingFrame.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/testing/gtk_session.h"

namespace {

using namespace vlncomproute;
using vln::testing::CallName;
using vln::testing::Text;

// A fixed clock for the object, so the date in the proposed file name is the same on every run.
// Noon local time keeps it well away from a change of day.
std::time_t March5th2009() { return comptest::LocalTime(2009, 3, 5, 12, 0); }

// The widget of that name inside the dialog (the name entry "286", the list "202").
GtkWidget* Child(GtkWidget* dialog, const char* name) {
    // Returns the first descendant with that name. g_strcmp0 accepts a null name, and a null
    // result means none was found, so callers assert before use.
    for (GtkWidget* w : ui_test::Descendants(dialog))
        if (g_strcmp0(gtk_widget_get_name(w), name) == 0) return w;
    return nullptr;
}

// env_ is the first member, so the scratch user folders are set up before the frame and the object
// exist and are removed after both.
class CompRouteViewsGui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ui_test::PrepareGtk();
        ASSERT_TRUE(ui_test::UseGtkBackend());
        ASSERT_TRUE(loop::Init());
        frame_.mainWindow->SetMethod(u"GetHWND", nullptr);
        frame_.AcceptSinks();
        obj_ = com::Ptr<CVLNCompRouteObj>(new com::Object<CVLNCompRouteObj>());
        // Set before any dialog opens, because the save dialog takes its date from this clock.
        obj_->SetClockForTesting(&March5th2009);
        folder_ = env_.data() + "/Norvik Veloranet/Route";
    }
    void TearDown() override {
        // gtest runs TearDown even when an ASSERT in SetUp failed, so obj_ may still be null. The
        // object is disconnected and released while the GTK backend is there; only then is the
        // backend dropped.
        if (obj_) CallName(obj_.Get(), u"DisconnectFrame");
        obj_ = nullptr;
        ui_test::DropGtkBackend();
    }
    // Called by each test itself, since the cross-map test has to write its settings first.
    void Connect() {
        ASSERT_EQ(CallName(obj_.Get(), u"ConnectFrame", {com::Variant(frame_.Dispatch())}), S_OK);
    }
    // The CrossMapWindow value of a settings section ("" without one).
    std::string Place(const char16_t* section) {
        com::Variant name(section), item, value;
        com::DispPtr(frame_.profile->Dispatch()).Invoke1(u"Read", &name, &item);
        if (item.vt != VT_DISPATCH || !item.pdispVal) return "";
        com::DispPtr(item.pdispVal).GetPropertyByName(u"CrossMapWindow", &value);
        return value.vt == VT_BSTR ? Text(value) : "";
    }
    // Writes a new item that holds only this one value, so it suits a section that the test is
    // setting up from nothing.
    void SetPlace(const char16_t* section, const char16_t* place) {
        com::Variant item;
        ASSERT_EQ(com::DispPtr(frame_.Dispatch()).Invoke0(u"CreateItem", &item), S_OK);
        com::Variant v(place);
        com::DispPtr(item.pdispVal).PutPropertyByName(u"CrossMapWindow", &v);
        com::Variant name(section);
        ASSERT_EQ(com::DispPtr(frame_.profile->Dispatch()).Invoke2(u"Write", &name, &item), S_OK);
    }

    vln::testing::ScratchUserEnv env_{"comprouteviewsgui"};
    vln::testing::RecordingFrame frame_;
    com::Ptr<CVLNCompRouteObj> obj_;
    std::string folder_;
};

TEST_F(CompRouteViewsGui, SaveAndManagementDialogs) {
    Connect();
    com::Ptr<CCompRouteCond> cond = CCompRouteCond::Make();
    comptest::FillCond(cond.Get());
    // Registered before the call that opens the dialog: ShowRouteSaveDlg returns only once the
    // dialog is answered, so the steps inside have to run while it is up.
    ui_test::WhenShown save("路線ルート検索結果の保存", [](GtkWidget* dialog) {
        GtkWidget* entry = Child(dialog, "286");
        ASSERT_TRUE(entry);
        // 20090305 is the date of the fixed clock.
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "20090305_S");
        while (gtk_events_pending()) gtk_main_iteration();
        EXPECT_TRUE(ui_test::Snapshot(dialog, "comproute-save"));
        gtk_entry_set_text(GTK_ENTRY(entry), "通勤");
        gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 1)));
    });
    com::Variant path;
    ASSERT_EQ(CallName(obj_.Get(), u"ShowRouteSaveDlg", {com::Variant(static_cast<IDispatch*>(cond.Get()))}, &path), S_OK);
    // Without this check a dialog that never appeared would also skip the expectations inside the
    // lambda unnoticed.
    EXPECT_TRUE(save.acted());
    // The typed name had no extension; the dialog's result has the folder in front and ".vlc"
    // added.
    EXPECT_EQ(Text(path), folder_ + "/通勤.vlc");

    // The folder must exist by now, as ofstream creates no directories. The names are written out
    // of order on purpose for the row check below.
    for (const char* name : {"通勤.vlc", "b.vlr", "a.vlc"}) std::ofstream(folder_ + "/" + name) << "x";
    ui_test::WhenShown manage("保存結果の管理", [](GtkWidget* dialog) {
        GtkWidget* list = Child(dialog, "202");
        ASSERT_TRUE(list);
        GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
        EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 2);  // the road route is not listed
        // Index 1 is the second row, and -1 ends the index list. With a.vlc in row 0 this selects
        // 通勤.vlc, although it was written first. The selection doesn't take over the path, so it
        // is freed here.
        GtkTreePath* second = gtk_tree_path_new_from_indices(1, -1);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), second);
        gtk_tree_path_free(second);
        gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 1)));
    });
    ASSERT_EQ(CallName(obj_.Get(), u"ShowRouteCtrlDlg", {}, &path), S_OK);
    EXPECT_TRUE(manage.acted());
    EXPECT_EQ(Text(path), folder_ + "/通勤.vlc");
}

TEST_F(CompRouteViewsGui, CrossMapKeepsItsPlaceInTheModuleSection) {
    // The two sections hold different places, so reading or writing the wrong one shows up in the
    // numbers. Both are written before Connect, because the window is expected in its place right
    // after it.
    SetPlace(u"Route", u"500,500,706,679");
    SetPlace(u"ComplexRoute", u"40,30,246,209");
    Connect();
    vlnroute::CRouteCrossMap* window = obj_->CrossMap()->Window();
    // The stored order is top, left, bottom, right: "40,30,246,209" gives top 40 and left 30.
    EXPECT_EQ(window->WindowRect().left, 30);
    EXPECT_EQ(window->WindowRect().top, 40);
    EXPECT_FALSE(window->IsVisible());

    com::Ptr<CCompRouteCond> cond = CCompRouteCond::Make();
    comptest::FillCond(cond.Get());
    // The loader shares the object's own rail and road loaders, and the same two are passed on to
    // build the package.
    com::Ptr<CCompRouteLoader> loader = CCompRouteLoader::Make(obj_->RailLoader(), obj_->RoadLoader());
    com::Ptr<CCompRoutePackage> package =
        comptest::CompletePackage(loader.Get(), obj_->RailLoader(), obj_->RoadLoader(), cond.Get());
    ASSERT_TRUE(package);
    com::Variant view;
    ASSERT_EQ(CallName(obj_.Get(), u"DetailView", {}, &view, DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(CallName(view.pdispVal, u"Show", {com::Variant(2), com::Variant(static_cast<IDispatch*>(package.Get()))}),
              S_OK);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(window->TitleKind(), 3);  // the departure station's mark
    while (gtk_events_pending()) gtk_main_iteration();
    EXPECT_TRUE(ui_test::Snapshot(window->Widget(), "comproute-crossmap"));

    // Moved by the user by its title, then saved at the application's end into the module's own section.
    window->OnLeftButtonDown(60, 20);
    window->OnMouseMove(70, 30);
    window->OnLeftButtonUp(60, 20);  // the pointer where it was on the window that moved
    ASSERT_EQ(CallName(obj_.Get(), u"OnQuitApplication"), S_OK);
    // All four numbers grew by 10, so the window moved but kept its size of 206 by 179. The Route
    // section has to stay as it was written.
    EXPECT_EQ(Place(u"ComplexRoute"), "50,40,256,219");
    EXPECT_EQ(Place(u"Route"), "500,500,706,679");
    ASSERT_EQ(CallName(view.pdispVal, u"Hide"), S_OK);
    EXPECT_FALSE(window->IsVisible());
}

}  // namespace
