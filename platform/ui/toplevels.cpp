/*
 * Gives one show state to the windows GTK lists at the moment of the call; a window opened while
 * the loop runs is not touched.
 */
#include "platform/ui/toplevels.h"

#include <gtk/gtk.h>

namespace ui {

bool HasDisplay() { return gdk_display_get_default() != nullptr; }

void ShowEveryTopLevel(TopLevelShow how) {
    if (!HasDisplay()) return;
    // GTK hands over the list itself but no references to the windows in it, so both have to be
    // released at the end.
    GList* windows = gtk_window_list_toplevels();
    // Our own references: a window that goes while the others change stays valid to the end.
    for (GList* l = windows; l; l = l->next) g_object_ref(l->data);
    for (GList* l = windows; l; l = l->next) {
        GtkWindow* window = GTK_WINDOW(l->data);
        switch (how) {
        case TopLevelShow::kHide:
            gtk_widget_hide(GTK_WIDGET(window));
            break;
        case TopLevelShow::kIconify:
            gtk_window_iconify(window);
            break;
        case TopLevelShow::kShow:
        case TopLevelShow::kShowMaximized:
            gtk_widget_show(GTK_WIDGET(window));
            if (how == TopLevelShow::kShowMaximized) gtk_window_maximize(window);
            break;
        }
    }
    // Drops the reference taken on each window and frees the list in one go.
    g_list_free_full(windows, g_object_unref);
}

}  // namespace ui
