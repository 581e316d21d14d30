/*
 * Prepares GTK for GUI tests, puts the UI service on its GTK backend, and finds and answers
 * dialogs while their own loops run. UseGtkBackend comes before a test's first box and
 * DropGtkBackend after its last one. WhenShown works from GLib timers in the default main context,
 * so it acts while the code under test is blocked in a dialog, and it finds that dialog by title
 * with FindDialog. Widget pointers handed out here are borrowed and last only as long as the
 * widget.
 */
#include "platform/ui/testing/gtk_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/ui/backend.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"

namespace ui_test {

void PrepareGtk() {
    // A last argument of 1 replaces a value the caller has set, while 0 keeps it.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // The private X server has no GPU: without these the toolkit and the web engine load the
    // software GL driver, whose allocations remain behind it when it is unloaded at exit. A
    // setting the caller made already is kept.
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    unsetenv("WAYLAND_DISPLAY");
}

bool UseGtkBackend() {
    PrepareGtk();
    unsetenv("VLN_UI");
    std::unique_ptr<ui::Backend> gtk = ui::CreateGtkBackend();
    if (!gtk) return false;
    ui::SetBackend(std::move(gtk));
    return true;
}

void DropGtkBackend() {
    ui::SetModalHooks({}, {});
    ui::SetBackend(nullptr);
    // Dispatches what is ready without blocking and stops at the first round that finds nothing to
    // do.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

GtkWidget* FindDialog(const std::string& title) {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = windows; l; l = l->next) {
        GtkWindow* window = GTK_WINDOW(l->data);
        const char* t = gtk_window_get_title(window);
        if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) && t &&
            title == t) {
            found = GTK_WIDGET(window);
        }
    }
    // The list belongs to the caller, the windows in it do not.
    g_list_free(windows);
    return found;
}

namespace {

void Collect(GtkWidget* widget, gpointer out) {
    static_cast<std::vector<GtkWidget*>*>(out)->push_back(widget);
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), Collect, out);
}

}  // namespace

std::vector<GtkWidget*> Descendants(GtkWidget* root) {
    std::vector<GtkWidget*> all;
    Collect(root, &all);
    return all;
}

GtkWidget* FindButton(GtkWidget* root, const std::string& label) {
    for (GtkWidget* w : Descendants(root)) {
        if (GTK_IS_BUTTON(w)) {
            // A button built around another widget can have a null label.
            const char* l = gtk_button_get_label(GTK_BUTTON(w));
            if (l && label == l) return w;
        }
    }
    return nullptr;
}

WhenShown::WhenShown(std::string title, std::function<void(GtkWidget*)> act)
    : title_(std::move(title)), act_(std::move(act)) {
    // The timer holds a bare this, so the destructor has to remove a source that is still pending.
    poll_ = g_timeout_add(10, &WhenShown::Poll, this);
}

WhenShown::~WhenShown() {
    if (poll_) g_source_remove(poll_);
    if (guard_) g_source_remove(guard_);
}

gboolean WhenShown::Poll(gpointer data) {
    auto* self = static_cast<WhenShown*>(data);
    GtkWidget* dialog = FindDialog(self->title_);
    if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
    // The source ends when this returns, so its id is cleared; otherwise the destructor would
    // remove a source that is gone.
    self->poll_ = 0;
    self->acted_ = true;
    self->guard_ = g_timeout_add_seconds(20, &WhenShown::Guard, self);
    self->act_(dialog);
    return G_SOURCE_REMOVE;
}

gboolean WhenShown::Guard(gpointer data) {
    auto* self = static_cast<WhenShown*>(data);
    self->guard_ = 0;
    if (GtkWidget* dialog = FindDialog(self->title_)) {
        ADD_FAILURE() << "\"" << self->title_ << "\" is still open";
        gtk_widget_destroy(dialog);
    }
    return G_SOURCE_REMOVE;
}

bool Snapshot(GtkWidget* dialog, const std::string& name) {
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gtk_widget_get_window(dialog), 0, 0,
                                               gtk_widget_get_allocated_width(dialog),
                                               gtk_widget_get_allocated_height(dialog));
    if (!pb) return false;
    if (const char* dir = std::getenv("VLN_SCREENSHOTS"))
        gdk_pixbuf_save(pb, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    int dark = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x) {
            // Rows can be padded, so a row starts at y * stride and not at y * width * channels.
            const guchar* p = px + y * stride + x * channels;
            // All three channels must be below 80: (79, 79, 79) counts, (80, 0, 0) does not.
            dark += p[0] < 80 && p[1] < 80 && p[2] < 80;
        }
    g_object_unref(pb);
    return dark > 50;
}

}  // namespace ui_test
