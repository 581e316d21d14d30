#include "platform/winlock/winlock.h"

#include <gtk/gtk.h>

#include <vector>

namespace winlock {
namespace {

// A window held by the lock: weakly, so a window destroyed meanwhile is simply gone.
struct Entry {
    explicit Entry(GtkWindow* w, bool was_sensitive) : sensitive(was_sensitive) {
        g_weak_ref_init(&window, w);
    }
    ~Entry() { g_weak_ref_clear(&window); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    GWeakRef window;
    bool sensitive;
    gulong active_handler = 0;
};

// The window if it still exists: a strong reference, or nullptr. A weak reference is cleared
// when its window is destroyed, also when someone still holds a reference to the destroyed
// window.
GtkWindow* Existing(GWeakRef* ref) { return static_cast<GtkWindow*>(g_weak_ref_get(ref)); }

bool HasTitle(GtkWindow* window) {
    const char* title = gtk_window_get_title(window);
    return title != nullptr && title[0] != '\0';
}

}  // namespace

struct AppWindowLock::State {
    State() {
        g_weak_ref_init(&parent, nullptr);
        g_weak_ref_init(&dialog, nullptr);
    }
    ~State() {
        g_weak_ref_clear(&parent);
        g_weak_ref_clear(&dialog);
    }

    // Appends the shown, titled windows transient for owner (none: the windows without a
    // transient parent), each followed by its own, until the list is full.
    void Collect(GtkWindow* owner, GtkWindow* excluded) {
        std::vector<GtkWindow*> scan;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l != nullptr && scan.size() < kWindowsPerScan; l = l->next) {
            scan.push_back(GTK_WINDOW(l->data));
        }
        g_list_free(all);
        for (GtkWindow* window : scan) {
            if (entries.size() >= kMaxLockedWindows) return;
            if (gtk_window_get_transient_for(window) != owner || window == excluded ||
                !gtk_widget_get_visible(GTK_WIDGET(window)) || !HasTitle(window)) {
                continue;
            }
            entries.push_back(
                std::make_unique<Entry>(window, gtk_widget_get_sensitive(GTK_WIDGET(window))));
            Collect(window, excluded);
        }
    }

    // A locked window became the active one: the dialog takes its place.
    static void OnActiveChanged(GObject* object, GParamSpec*, gpointer data) {
        if (!gtk_window_is_active(GTK_WINDOW(object))) return;
        auto* self = static_cast<State*>(data);
        GtkWindow* shown = Existing(&self->dialog);
        if (shown == nullptr) return;
        if (gtk_widget_get_visible(GTK_WIDGET(shown))) gtk_window_present(shown);
        g_object_unref(shown);
    }

    GWeakRef parent;
    GWeakRef dialog;
    std::vector<std::unique_ptr<Entry>> entries;
};

AppWindowLock::AppWindowLock(GtkWindow* parent, GtkWindow* dialog)
    : state_(std::make_unique<State>()) {
    g_weak_ref_set(&state_->parent, parent);
    state_->Collect(nullptr, dialog);
    for (const std::unique_ptr<Entry>& entry : state_->entries) {
        GtkWindow* window = static_cast<GtkWindow*>(g_weak_ref_get(&entry->window));
        gtk_widget_set_sensitive(GTK_WIDGET(window), FALSE);
        entry->active_handler = g_signal_connect(window, "notify::is-active",
                                                 G_CALLBACK(State::OnActiveChanged), state_.get());
        g_object_unref(window);
    }
    if (dialog != nullptr) SetDialog(dialog);
}

AppWindowLock::~AppWindowLock() {
    for (const std::unique_ptr<Entry>& entry : state_->entries) {
        GtkWindow* window = Existing(&entry->window);
        if (window == nullptr) continue;
        if (g_signal_handler_is_connected(window, entry->active_handler)) {
            g_signal_handler_disconnect(window, entry->active_handler);
        }
        gtk_widget_set_sensitive(GTK_WIDGET(window), entry->sensitive);
        g_object_unref(window);
    }
}

void AppWindowLock::SetDialog(GtkWindow* dialog) {
    g_weak_ref_set(&state_->dialog, dialog);
    if (dialog == nullptr) return;
    GtkWindow* owner = Existing(&state_->parent);
    if (owner == nullptr && !state_->entries.empty()) owner = Existing(&state_->entries[0]->window);
    if (owner != nullptr && owner != dialog) {
        gtk_window_set_transient_for(dialog, owner);
    }
    if (owner != nullptr) g_object_unref(owner);
}

GtkWindow* AppWindowLock::GetDialog() const {
    GtkWindow* dialog = Existing(&state_->dialog);
    if (dialog != nullptr) g_object_unref(dialog);  // GTK holds every top-level window
    return dialog;
}

size_t AppWindowLock::LockedCount() const { return state_->entries.size(); }

}  // namespace winlock
