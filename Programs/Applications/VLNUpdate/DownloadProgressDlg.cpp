/*
 * Keeps the download's texts, percentage and cancel state in plain fields and copies them to GTK
 * widgets through Refresh, which returns early when there is no window. Create builds and shows
 * the window once, and Destroy, also run by the destructor, takes it down together with the lock
 * on the application's windows. Cancelling is one-way: PressCancel disables the button, fixes the
 * package text and then runs the owner's callback.
 */
#include "Programs/Applications/VLNUpdate/DownloadProgressDlg.h"

#include <gtk/gtk.h>

#include "Programs/Applications/VLNUpdate/common/Packages.h"
#include "platform/text/codepage.h"
#include "platform/winlock/winlock.h"

namespace vlnupdate {

namespace {

bool HaveDisplay() { return gdk_display_get_default() != nullptr; }

std::u16string Size(uint64_t bytes) { return text::Utf8ToUtf16(FormatByteSize(bytes)); }

}  // namespace

CDownloadProgressDlg::CDownloadProgressDlg(std::function<void()> onCancel)
    : onCancel_(std::move(onCancel)) {}

CDownloadProgressDlg::~CDownloadProgressDlg() { Destroy(); }

void CDownloadProgressDlg::Create() {
    // A second call keeps the existing window. Without a display neither the window nor the lock
    // is made.
    if (window_ || !HaveDisplay()) return;
    lock_ = std::make_unique<winlock::AppWindowLock>(nullptr);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Takes a reference of our own, so window_ stays a valid object until the matching unref in
    // Destroy.
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), text::Utf16ToUtf8(kDownloadCaption).c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), 365, -1);  // 243 dialog units
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
    lock_->SetDialog(GTK_WINDOW(window_));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 10);
    gtk_container_add(GTK_CONTAINER(window_), box);
    package_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(package_), 0.0f);
    gtk_box_pack_start(GTK_BOX(box), package_, FALSE, FALSE, 0);
    bar_ = gtk_progress_bar_new();
    gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    size_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(size_), 0.0f);
    gtk_box_pack_start(GTK_BOX(row), size_, TRUE, TRUE, 0);
    cancel_ = gtk_button_new_with_label("ｷｬﾝｾﾙ");
    gtk_box_pack_end(GTK_BOX(row), cancel_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    g_signal_connect_swapped(cancel_, "clicked",
                             G_CALLBACK(+[](CDownloadProgressDlg* self) { self->PressCancel(); }),
                             this);
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, CDownloadProgressDlg* self) -> gboolean {
                         if (self->CancelEnabled()) self->PressCancel();
                         // TRUE stops GTK's default handler, which would destroy the window.
                         // Closing counts as pressing cancel, and the window stays until Destroy.
                         return TRUE;
                     }),
                     this);
    Refresh();
    gtk_widget_show_all(window_);
}

void CDownloadProgressDlg::Destroy() {
    if (window_) {
        GtkWidget* window = window_;
        // The fields are cleared first, so a Refresh reached while GTK tears the widgets down
        // finds no window and returns.
        window_ = package_ = size_ = bar_ = cancel_ = nullptr;
        gtk_widget_destroy(window);
        g_object_unref(window);
    }
    lock_.reset();
}

void CDownloadProgressDlg::Refresh() {
    if (!window_) return;
    gtk_label_set_text(GTK_LABEL(package_), text::Utf16ToUtf8(packageText_).c_str());
    gtk_label_set_text(GTK_LABEL(size_), text::Utf16ToUtf8(sizeText_).c_str());
    // GTK takes a fraction from 0.0 to 1.0, so 45 percent becomes 0.45; dividing by 100 as an
    // integer would give 0.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), percent_ / 100.0);
    gtk_widget_set_sensitive(cancel_, cancelEnabled_);
    gtk_window_set_deletable(GTK_WINDOW(window_), cancelEnabled_);
}

void CDownloadProgressDlg::OnStart(uint64_t displaySize) {
    sizeText_ = u"0KB / " + Size(displaySize);
    percent_ = 0;
    Refresh();
}

void CDownloadProgressDlg::OnProgress(int percent, uint64_t count, uint64_t displaySize) {
    // Keeps the percentage within 0 to 100: -5 is shown as 0 and 130 as 100.
    percent_ = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    sizeText_ = Size(count) + u" / " + Size(displaySize);
    Refresh();
}

void CDownloadProgressDlg::OnPackage(const std::u16string& name, const std::u16string& version) {
    if (!cancelEnabled_) return;  // the cancelling text stays
    packageText_ = name + u"\t" + version;
    Refresh();
}

void CDownloadProgressDlg::PressCancel() {
    if (!cancelEnabled_) return;
    // Cleared before the callback runs, so another press or a window close returns at the check
    // above and onCancel_ runs at most once.
    cancelEnabled_ = false;
    packageText_ = kDownloadCancelling;
    Refresh();
    if (onCancel_) onCancel_();
}

}  // namespace vlnupdate
