#include "Programs/Applications/VLNMain/FrameWindows.h"

#include <gtk/gtk.h>

#include "Programs/Applications/VLNMain/FrameStartup.h"
#include "core/WindowObject.h"

namespace vlnmain {
namespace {

constexpr char kClosingNoticeText[] = "終了処理中．．．";

// The handler of one widget of the chain, or null.
const core::PreTranslateHandler* HandlerOf(GtkWidget* widget) {
    return static_cast<const core::PreTranslateHandler*>(
        g_object_get_data(G_OBJECT(widget), core::kPreTranslateKey));
}

// The GDK event handler while the message loop runs: key events go through the chain first.
void DispatchEvent(GdkEvent* event, gpointer) {
    if (PreTranslateKeyEvent(event)) return;
    gtk_main_do_event(event);
}

// GTK's own handling, put back when the loop has ended.
void PlainDispatch(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

}  // namespace

ClosingNotice::ClosingNotice() {
    if (gdk_display_get_default() == nullptr) return;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    GtkWidget* label = gtk_label_new(kClosingNoticeText);
    gtk_widget_set_margin_start(label, 24);
    gtk_widget_set_margin_end(label, 24);
    gtk_widget_set_margin_top(label, 16);
    gtk_widget_set_margin_bottom(label, 16);
    gtk_container_add(GTK_CONTAINER(window_), label);
    gtk_widget_show_all(window_);
    gdk_display_flush(gtk_widget_get_display(window_));
}

ClosingNotice::~ClosingNotice() {
    if (window_) gtk_widget_destroy(window_);
}

bool RouteKeyEventsThroughChain() {
    if (gdk_display_get_default() == nullptr) return false;
    gdk_event_handler_set(DispatchEvent, nullptr, nullptr);
    return true;
}

void RestorePlainEventHandling() { gdk_event_handler_set(PlainDispatch, nullptr, nullptr); }

bool PreTranslateKeyEvent(GdkEvent* event) {
    if (!event || (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE)) return false;
    // A modal box, dialog or menu holds the grab while its own loop runs: its keys are its own.
    if (gtk_grab_get_current() != nullptr) return false;
    GtkWidget* target = gtk_get_event_widget(event);
    if (!target) return false;
    GtkWidget* top = gtk_widget_get_toplevel(target);
    GtkWidget* widget = target;
    if (GTK_IS_WINDOW(top)) {
        if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top))) widget = focus;
    }
    // Widgets are held while their handlers run: a handler may destroy what it was offered.
    while (widget) {
        g_object_ref(widget);
        if (const core::PreTranslateHandler* h = HandlerOf(widget); h && h->function) {
            const intptr_t answer = h->function(h->data, widget, core::kPreTranslateMessage, event);
            if (answer != 0) {
                g_object_unref(widget);
                return true;
            }
        }
        GtkWidget* next = gtk_widget_get_parent(widget);
        if (!next && GTK_IS_WINDOW(widget)) {
            GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(widget));
            next = owner ? GTK_WIDGET(owner) : nullptr;
        }
        g_object_unref(widget);
        widget = next;
    }
    return false;
}

bool SetClipboardUtf8(const std::string& utf8) {
    if (gdk_display_get_default() == nullptr) return false;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return false;
    gtk_clipboard_set_text(clipboard, utf8.data(), static_cast<gint>(utf8.size()));
    return true;
}

}  // namespace vlnmain
