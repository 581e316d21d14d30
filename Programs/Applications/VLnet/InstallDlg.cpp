/*
 * Puts up a borderless, centred notice and takes it down again. Create drops an earlier window,
 * builds frame and label, then pumps GTK events itself until the window is mapped and painted.
 * Destroy does nothing without a window, so the destructor and Create can both call it freely.
 */
#include "Programs/Applications/VLnet/InstallDlg.h"

#include <gtk/gtk.h>

#include <cstring>

namespace vlnet {

// Keeps GTK types out of the header; window is null while no notice exists, and Shown and Destroy
// go by that.
struct CInstallDlg::Impl {
    GtkWidget* window = nullptr;
};

CInstallDlg::CInstallDlg() : impl_(std::make_unique<Impl>()) {}

CInstallDlg::~CInstallDlg() { Destroy(); }

bool CInstallDlg::Create() {
    Destroy();
    const char* ui = g_getenv("VLN_UI");
    if (ui && std::strcmp(ui, "headless") == 0) return false;
    if (!gtk_init_check(nullptr, nullptr)) return false;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ALWAYS);
    // 187 x 85 dialog units of the 9 point dialog font.
    gtk_window_set_default_size(GTK_WINDOW(window), 280, 138);
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_OUT);
    GtkWidget* label = gtk_label_new("Veloranetの更新プログラムをインストールしています．．．");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 24);
    gtk_container_add(GTK_CONTAINER(frame), label);
    gtk_container_add(GTK_CONTAINER(window), frame);
    gtk_widget_show_all(window);
    // Painted now: nothing pumps the loop while the installation runs.
    for (int i = 0; i < 50 && !gtk_widget_get_mapped(window); ++i) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        // 50 rounds of 10 ms: a window that does not get mapped holds the installation up for
        // about half a second.
        g_usleep(10000);
    }
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // Pushes buffered drawing requests out now, as the caller blocks this thread next.
    gdk_display_flush(gtk_widget_get_display(window));
    impl_->window = window;
    return true;
}

void CInstallDlg::Destroy() {
    if (!impl_ || !impl_->window) return;
    gtk_widget_destroy(impl_->window);
    impl_->window = nullptr;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

bool CInstallDlg::Shown() const { return impl_->window != nullptr; }

}  // namespace vlnet
