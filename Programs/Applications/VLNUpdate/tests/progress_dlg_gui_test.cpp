// The download's progress dialog as a GTK window on the test's display: its texts, the bar and
// the cancel button (pressed as a user presses it).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "Programs/Applications/VLNUpdate/DownloadProgressDlg.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"
#include "platform/ui/testing/gtk_session.h"

namespace vlnupdate {
namespace {

class ProgressDlgGui : public ::testing::Test {
protected:
    // When an ASSERT here fails, GoogleTest skips the test body but still runs TearDown, so
    // TearDown can meet a start that stopped halfway.
    void SetUp() override {
        ui_test::PrepareGtk();
        ASSERT_TRUE(ui_test::UseGtkBackend());
        ASSERT_TRUE(loop::Init());
    }
    void TearDown() override {
        loop::Shutdown();
        ui_test::DropGtkBackend();
    }
    // Drains GTK's queue twenty times with 10 ms between rounds, at least 200 ms in all. The
    // display answers asynchronously, so the queue can be empty for a moment before the window is
    // mapped and drawn; a single drain could return too early.
    static void Settle() {
        for (int i = 0; i < 20; ++i) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            g_usleep(10000);
        }
    }
};

TEST_F(ProgressDlgGui, ShowsThePackageTheSizesAndTakesOneCancel) {
    int cancels = 0;
    CDownloadProgressDlg dlg([&] { ++cancels; });
    dlg.Create();
    ASSERT_TRUE(dlg.HasWindow());
    // Zero bytes have their own text in the dialog, "0KB"; FormatByteSize would give "1.00KB" for
    // 0.
    dlg.OnStart(3 * 1048576 + 1);
    EXPECT_EQ(dlg.SizeText(), u"0KB / 3.00MB");
    dlg.OnPackage(u"地図", u"1.0.0.10");
    // 1258291 / 1048576 is 1.1999998, shown as 1.20MB, and is 40 percent of the total.
    dlg.OnProgress(40, 1258291, 3 * 1048576 + 1);
    EXPECT_EQ(dlg.PackageText(), u"地図\t1.0.0.10");
    EXPECT_EQ(dlg.SizeText(), u"1.20MB / 3.00MB");
    EXPECT_EQ(dlg.Percent(), 40);
    Settle();
    GtkWidget* window = dlg.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(window));
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(window))),
              text::Utf16ToUtf8(kDownloadCaption));
    // The picture is a by-product: no expectation depends on it, and it is skipped when there is
    // no GdkWindow or pixbuf.
    if (GdkWindow* w = gtk_widget_get_window(window)) {
        if (GdkPixbuf* pb = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w),
                                                       gdk_window_get_height(w))) {
            gdk_pixbuf_save(pb, VLN_TEST_BINARY_DIR "/progress_dialog.png", "png", nullptr,
                            nullptr);
            g_object_unref(pb);
        }
    }
    GtkWidget* cancel = ui_test::FindButton(window, "ｷｬﾝｾﾙ");
    ASSERT_NE(cancel, nullptr);
    gtk_button_clicked(GTK_BUTTON(cancel));
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(gtk_widget_get_sensitive(cancel));
    EXPECT_EQ(dlg.PackageText(), kDownloadCancelling);
    dlg.OnPackage(u"next", u"2");  // the cancelling text stays
    EXPECT_EQ(dlg.PackageText(), kDownloadCancelling);
    // gtk_button_clicked emits the signal even on an insensitive button, so the count stays at 1
    // only if the dialog itself ignores a second press.
    gtk_button_clicked(GTK_BUTTON(cancel));
    EXPECT_EQ(cancels, 1);
    dlg.Destroy();
    Settle();
    EXPECT_FALSE(dlg.HasWindow());
}

}  // namespace
}  // namespace vlnupdate
