#include "Programs/Applications/VLNWindow/object/WindowHandles.h"

#include <gtk/gtk.h>

#include <unordered_map>

namespace vlnwindow {
namespace {

constexpr char kHandleKey[] = "vln-window-handle";

struct Table {
    std::unordered_map<uint32_t, GtkWindow*> windows;
    uint32_t next = 0;
};

Table& TheTable() {
    static Table* table = new Table();  // lives as long as the process: windows may outlive us
    return *table;
}

// The entry goes with the window: the id stays unknown from then on.
void OnWindowGone(gpointer data, GObject* gone) {
    const uint32_t id = GPOINTER_TO_UINT(data);
    Table& table = TheTable();
    auto it = table.windows.find(id);
    if (it != table.windows.end() && G_OBJECT(it->second) == gone) table.windows.erase(it);
}

}  // namespace

uint32_t RegisterWindowHandle(GtkWindow* window) {
    if (!window) return 0;
    const uint32_t known = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), kHandleKey));
    Table& table = TheTable();
    if (known != 0 && table.windows.count(known)) return known;
    if (table.next == UINT32_MAX) return 0;  // ids are never reused
    const uint32_t id = ++table.next;
    table.windows.emplace(id, window);
    g_object_set_data(G_OBJECT(window), kHandleKey, GUINT_TO_POINTER(id));
    g_object_weak_ref(G_OBJECT(window), &OnWindowGone, GUINT_TO_POINTER(id));
    return id;
}

void UnregisterWindowHandle(uint32_t id) {
    Table& table = TheTable();
    auto it = table.windows.find(id);
    if (it == table.windows.end()) return;
    GtkWindow* window = it->second;
    table.windows.erase(it);
    g_object_weak_unref(G_OBJECT(window), &OnWindowGone, GUINT_TO_POINTER(id));
    g_object_set_data(G_OBJECT(window), kHandleKey, nullptr);
}

GtkWindow* LookupWindowHandle(uint32_t id) {
    if (id == 0) return nullptr;
    Table& table = TheTable();
    auto it = table.windows.find(id);
    return it == table.windows.end() ? nullptr : it->second;
}

}  // namespace vlnwindow
