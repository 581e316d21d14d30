// The cache dialogs on a display: the application's windows are locked while a conversion or
// reduction runs and usable again when it ends, also when the map answers inside the call.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "Programs/Applications/VLNMain/cachedlg/tests/cache_rig.h"

namespace {

using cachetest::CacheRig;
using cachetest::Call;
using cachetest::I4;

// Drives the cache dialogs through the frame's dispatch names on a real GTK display, while message
// boxes are still answered by the rig's headless backend. The suite initialises GTK once, and each
// test gets one shown main window whose sensitivity tells whether the window lock is held. A test
// calls the frame, pumps the pending GTK events and then looks at the windows.
class CacheDialogGui : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // No accessibility bridge on the private display.
        setenv("NO_AT_BRIDGE", "1", 1);
        // The environment must be set before this call, since it is read while GTK starts.
        // gtk_init ends the process when no display can be opened, so the suite needs one.
        gtk_init(nullptr, nullptr);
    }
    void SetUp() override {
        main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(main_), "Main");
        gtk_widget_show(main_);
        Pump();
    }
    void TearDown() override {
        if (main_) gtk_widget_destroy(main_);
        Pump();
    }
    static void Pump() {
        // FALSE keeps the iteration from waiting, so the loop ends once nothing is pending instead
        // of hanging the test.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    bool MainUsable() const { return gtk_widget_get_sensitive(main_); }
    // Shown top-level windows titled title.
    static int WindowsTitled(const char* title) {
        int n = 0;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next) {
            const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
            // An untitled window has a null title, so t is tested before a string is built from
            // it.
            if (t && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(l->data))) ++n;
        }
        g_list_free(all);
        return n;
    }

    GtkWidget* main_ = nullptr;
};

TEST_F(CacheDialogGui, ConversionLocksUntilCompletion) {
    CacheRig rig;
    ASSERT_EQ(Call(rig.disp, u"OnCompleteCheckCacheData", {I4(0), I4(1)}), S_OK);
    Pump();
    vlnmain::CConvCacheDataDlg* dlg = rig.dialogs->ConversionDialog();
    ASSERT_NE(dlg, nullptr);
    ASSERT_NE(dlg->Window(), nullptr);
    EXPECT_TRUE(dlg->HasWindowLock());
    EXPECT_FALSE(MainUsable());
    EXPECT_EQ(WindowsTitled("地図データ変換中"), 1);
    EXPECT_EQ(gtk_window_get_transient_for(dlg->Window()), GTK_WINDOW(main_));

    // Closing the window is the cancel button; the window stays.
    GdkEvent* del = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference on the event's window, so the event must own one; without
    // g_object_ref the dialog's window would lose a reference it still needs.
    del->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(dlg->Window()))));
    gtk_main_do_event(del);
    gdk_event_free(del);
    Pump();
    EXPECT_TRUE(dlg->Cancelled());
    EXPECT_FALSE(dlg->CancelEnabled());
    EXPECT_EQ(WindowsTitled("地図データ変換中"), 1);

    ASSERT_EQ(Call(rig.disp, u"OnCompleteConvCacheData", {I4(0)}), S_OK);
    Pump();
    EXPECT_TRUE(MainUsable());
    EXPECT_EQ(WindowsTitled("地図データ変換中"), 0);
}

TEST_F(CacheDialogGui, SynchronousAnswerLeavesWindowsUsable) {
    CacheRig rig;
    IDispatch* frame = rig.disp;
    bool lockedInside = false;
    GtkWidget* mainWindow = main_;
    rig.map->SetMethod(u"ConvertCacheData", [&, frame](const std::vector<com::Variant>&, VARIANT*) {
        // Sampled before the completion is sent, because the completion unlocks the windows again.
        // It proves that the lock is taken before the map is called.
        lockedInside = !gtk_widget_get_sensitive(mainWindow);
        Call(frame, u"OnCompleteConvCacheData", {I4(0)});
        return S_OK;
    });
    rig.FinishReduceInside();
    ASSERT_EQ(Call(rig.disp, u"OnCompleteCheckCacheData", {I4(0), I4(1)}), S_OK);
    Pump();
    EXPECT_TRUE(lockedInside);
    EXPECT_TRUE(MainUsable());
    EXPECT_EQ(WindowsTitled("地図データ変換中"), 0);
    EXPECT_EQ(rig.ExecLocks(), 0);

    rig.ui->QueueResult(ui::IDYES);
    ASSERT_EQ(Call(rig.disp, u"OnLastChance", {}), S_OK);
    Pump();
    EXPECT_TRUE(MainUsable());
    EXPECT_EQ(WindowsTitled("地図データ削除中"), 0);
    EXPECT_EQ(rig.ExecLocks(), 0);
}

TEST_F(CacheDialogGui, ReductionCancelButton) {
    CacheRig rig;
    rig.ui->QueueResult(ui::IDYES);
    ASSERT_EQ(Call(rig.disp, u"OnLastChance", {}), S_OK);
    Pump();
    vlnmain::CCacheReduceDlg* dlg = rig.dialogs->ReductionDialog();
    ASSERT_NE(dlg, nullptr);
    ASSERT_NE(dlg->Window(), nullptr);
    EXPECT_FALSE(MainUsable());
    // The cancel button is the window's direct child, so putting a container around it would break
    // this lookup.
    GtkWidget* button = gtk_bin_get_child(GTK_BIN(dlg->Window()));
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    gtk_button_clicked(GTK_BUTTON(button));
    EXPECT_TRUE(dlg->Cancelled());
    ASSERT_EQ(Call(rig.disp, u"OnCompleteReduce", {}), S_OK);
    Pump();
    EXPECT_TRUE(MainUsable());
}

}  // namespace
