/*
 * Offers a Win32-style popup menu, with numbered items described by MenuItemInfo, on top of GTK 3
 * widgets. Inserting an item makes a widget and a record of its description; later changes go to
 * both, while the state queries read the record. Tracking pops the menu up and runs a nested loop
 * until it closes: the activate handler notes the chosen number, an idle callback ends the loop,
 * and the number is returned or posted to a window. The records are handed to the GTK signal
 * handlers as raw pointers, so the order of disconnecting, destroying and freeing matters.
 */
#include "Programs/Applications/VLNWindow/menus/PopupMenu.h"

#include <gtk/gtk.h>

#include <vector>

#include "platform/text/codepage.h"

namespace vlnwindow {

// Kept on the heap through a unique_ptr so that its address, which the signal handlers hold, stays
// the same when items_ changes.
struct CPopupMenu::ItemRecord {
    CPopupMenu* owner = nullptr;
    MenuItemInfo info;
    GtkWidget* holder = nullptr;   // the menu that holds the item
    GtkWidget* widget = nullptr;
    GtkWidget* submenu = nullptr;  // when inserted with MIIM_SUBMENU
};

namespace {

std::function<void(CPopupMenu&)>& ShownHook() {
    static std::function<void(CPopupMenu&)> hook;
    return hook;
}

// Decides the widget type once, at insertion. An item that fails this test stays a plain widget,
// and CheckRadioItem can later mark just its record.
bool IsCheckItem(const MenuItemInfo& info) {
    return (info.fMask & MIIM_CHECKMARKS) || (info.fType & MFT_RADIOCHECK) ||
           ((info.fMask & MIIM_STATE) && (info.fState & MFS_CHECKED));
}

// Lives on the stack of TrackReturnCommand. A non-zero idle means that EndTrack is queued and
// still points here.
struct TrackState {
    loop::ModalLoop loop;
    guint idle = 0;
};

gboolean EndTrack(gpointer data) {
    auto* state = static_cast<TrackState*>(data);
    // Returning G_SOURCE_REMOVE ends the source, so the id is forgotten before TrackReturnCommand
    // could remove it a second time.
    state->idle = 0;
    state->loop.End();
    return G_SOURCE_REMOVE;
}

void OnDeactivate(GtkMenuShell*, gpointer data) {
    auto* state = static_cast<TrackState*>(data);
    // The chosen item is activated right after the menu deactivates: end the loop after that.
    if (!state->idle) state->idle = g_idle_add(EndTrack, state);
}

}  // namespace

void CPopupMenu::SetShownHookForTesting(std::function<void(CPopupMenu&)> hook) {
    ShownHook() = std::move(hook);
}

// A new GtkMenu has a floating reference; sinking it makes this object an owner, which the
// destructor's unref ends.
CPopupMenu::CPopupMenu() : menu_(gtk_menu_new()) { g_object_ref_sink(menu_); }

CPopupMenu::~CPopupMenu() {
    for (auto& [command, record] : items_) {
        // The activate handlers hold record pointers, so they are cut before the records are freed
        // and the widgets destroyed.
        if (record->widget) g_signal_handlers_disconnect_by_data(record->widget, record.get());
    }
    items_.clear();
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
}

GtkWidget* CPopupMenu::MakeWidget(const MenuItemInfo& info, ItemRecord* record) {
    GtkWidget* item = nullptr;
    const bool hasType = (info.fMask & MIIM_TYPE) != 0;
    if (hasType && (info.fType & MFT_SEPARATOR)) {
        item = gtk_separator_menu_item_new();
    } else if (hasType && (info.fType & MFT_OWNERDRAW)) {
        item = gtk_menu_item_new();
        GtkWidget* area = gtk_drawing_area_new();
        int32_t w = 0, h = 0;
        // Measured once, at insertion, so the owner-draw object must be set by then; without one
        // the area asks for 0 by 0.
        if (ownerDraw_) ownerDraw_->MeasureItem(info.itemData, &w, &h);
        gtk_widget_set_size_request(area, w, h);
        g_signal_connect(area, "draw", G_CALLBACK(OnDrawItem), record);
        gtk_container_add(GTK_CONTAINER(item), area);
        gtk_widget_show(area);
    } else {
        const std::string label = text::Utf16ToUtf8(info.text);
        if (IsCheckItem(info)) {
            item = gtk_check_menu_item_new_with_label(label.c_str());
            gtk_check_menu_item_set_draw_as_radio(
                GTK_CHECK_MENU_ITEM(item), (info.fMask & MIIM_CHECKMARKS) || (info.fType & MFT_RADIOCHECK));
            updating_ = true;
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item),
                                           (info.fMask & MIIM_STATE) && (info.fState & MFS_CHECKED));
            updating_ = false;
        } else {
            item = gtk_menu_item_new_with_label(label.c_str());
        }
    }
    if ((info.fMask & MIIM_STATE) && (info.fState & MFS_GRAYED)) gtk_widget_set_sensitive(item, FALSE);
    g_signal_connect(item, "activate", G_CALLBACK(OnActivate), record);
    gtk_widget_show(item);
    return item;
}

bool CPopupMenu::AppendItem(const MenuItemInfo& info, GtkWidget* holder) {
    auto record = std::make_unique<ItemRecord>();
    record->owner = this;
    record->info = info;
    record->holder = holder;
    GtkWidget* item = MakeWidget(info, record.get());
    if (!item) return false;
    if (info.fMask & MIIM_SUBMENU) {
        record->submenu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), record->submenu);
    }
    record->widget = item;
    gtk_menu_shell_append(GTK_MENU_SHELL(holder), item);
    // A second item under the same number replaces the record; its widget stays in the menu,
    // as the menu keeps both items.
    items_[info.wID] = std::move(record);
    return true;
}

bool CPopupMenu::InsertItem(const MenuItemInfo& info) { return AppendItem(info, menu_); }

// The parent must have been inserted with MIIM_SUBMENU. Items of submenus share items_ with the
// top level, so numbers count across the whole tree and a submenu item can itself be a parent.
bool CPopupMenu::InsertSubItem(const MenuItemInfo& info, uint32_t parentCommand) {
    auto parent = items_.find(parentCommand);
    if (parent == items_.end() || !parent->second->submenu) return false;
    return AppendItem(info, parent->second->submenu);
}

void CPopupMenu::DeleteItem(uint32_t command) {
    auto it = items_.find(command);
    if (it == items_.end()) return;
    // Taken out of items_ but kept alive to the end of the function, as the handlers point to it
    // until they are disconnected.
    std::unique_ptr<ItemRecord> record = std::move(it->second);
    items_.erase(it);
    // Items of a removed submenu go with it.
    if (record->submenu) {
        // Collected first because the recursive calls erase from items_, which must not happen
        // while it is being walked.
        std::vector<uint32_t> inside;
        for (const auto& [id, r] : items_)
            if (r->holder == record->submenu) inside.push_back(id);
        for (uint32_t id : inside) DeleteItem(id);
    }
    g_signal_handlers_disconnect_by_data(record->widget, record.get());
    gtk_widget_destroy(record->widget);
}

void CPopupMenu::EnableItem(uint32_t command, bool enable) {
    auto it = items_.find(command);
    if (it == items_.end()) return;
    ItemRecord& r = *it->second;
    r.info.fMask |= MIIM_STATE;
    if (enable)
        r.info.fState &= ~MFS_GRAYED;
    else
        r.info.fState |= MFS_GRAYED;
    gtk_widget_set_sensitive(r.widget, enable);
}

// Returns 0 for an unknown number and 1 otherwise, even when the item has no MIIM_CHECKMARKS and
// nothing changes. The group is found by number, not by place: it spreads both ways over
// consecutive numbers in the same menu until a gap or a separator. With 1025 to 1030 present,
// checking 1028 clears the other five.
int CPopupMenu::CheckRadioItem(uint32_t command) {
    auto it = items_.find(command);
    if (it == items_.end()) return 0;
    ItemRecord& target = *it->second;
    if (!(target.info.fMask & MIIM_CHECKMARKS)) return 1;
    auto inGroup = [&](uint32_t id) {
        auto r = items_.find(id);
        if (r == items_.end()) return false;
        const MenuItemInfo& info = r->second->info;
        if ((info.fMask & MIIM_TYPE) && (info.fType & MFT_SEPARATOR)) return false;
        return r->second->holder == target.holder;
    };
    uint32_t first = command, last = command;
    while (first > 0 && inGroup(first - 1)) --first;
    while (last < UINT32_MAX && inGroup(last + 1)) ++last;
    // The end is tested after the work, since id <= last would never become false with last at
    // UINT32_MAX.
    for (uint32_t id = first;; ++id) {
        ItemRecord& r = *items_[id];
        r.info.fMask |= MIIM_STATE;
        if (id == command)
            r.info.fState |= MFS_CHECKED;
        else
            r.info.fState &= ~MFS_CHECKED;
        if (GTK_IS_CHECK_MENU_ITEM(r.widget)) {
            // Changing the state makes GTK emit activate, which OnActivate would otherwise take
            // for the user's choice.
            updating_ = true;
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(r.widget), id == command);
            updating_ = false;
        }
        if (id == last) break;
    }
    return 1;
}

GtkWidget* CPopupMenu::ItemWidget(uint32_t command) const {
    auto it = items_.find(command);
    return it == items_.end() ? nullptr : it->second->widget;
}

bool CPopupMenu::IsChecked(uint32_t command) const {
    auto it = items_.find(command);
    return it != items_.end() && (it->second->info.fState & MFS_CHECKED);
}

bool CPopupMenu::IsEnabled(uint32_t command) const {
    auto it = items_.find(command);
    return it != items_.end() && !(it->second->info.fState & MFS_GRAYED);
}

void CPopupMenu::OnActivate(GtkWidget* widget, void* data) {
    auto* record = static_cast<ItemRecord*>(data);
    CPopupMenu* me = record->owner;
    if (me->updating_) return;
    if (record->submenu) return;  // opening a submenu chooses nothing
    // A check item toggles itself when chosen; its state is the menu's to set.
    if (GTK_IS_CHECK_MENU_ITEM(widget)) {
        // Setting the state back emits activate again; the flag stops that nested call at the top.
        me->updating_ = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget),
                                       (record->info.fState & MFS_CHECKED) != 0);
        me->updating_ = false;
    }
    // The number is only noted here; TrackReturnCommand picks it up once its loop has ended.
    me->chosen_ = static_cast<int>(record->info.wID);
}

int CPopupMenu::OnDrawItem(GtkWidget* area, cairo_t* cr, void* data) {
    auto* record = static_cast<ItemRecord*>(data);
    CPopupMenu* me = record->owner;
    if (!me->ownerDraw_) return FALSE;
    GtkAllocation a;
    gtk_widget_get_allocation(area, &a);
    // GTK highlights the menu item, not the drawing area inside it, so the flag is read from the
    // item.
    const bool selected = (gtk_widget_get_state_flags(record->widget) & GTK_STATE_FLAG_PRELIGHT) != 0;
    me->ownerDraw_->DrawItem(cr, record->info.itemData, Rect{0, 0, a.width, a.height}, selected);
    return TRUE;
}

// Blocks until the menu closes and returns the chosen number, or -1 for no choice, a call off the
// GUI thread or a menu that did not open.
int CPopupMenu::TrackReturnCommand(int32_t x, int32_t y) {
    chosen_ = -1;
    if (!loop::IsGuiThread()) return -1;
    GdkWindow* root = gdk_get_default_root_window();
    if (!root) return -1;
    TrackState state;
    const gulong handler = g_signal_connect(menu_, "deactivate", G_CALLBACK(OnDeactivate), &state);
    GdkRectangle at{x, y, 1, 1};
    // The menu pops up with the event that opened it (the click or key being handled); a menu
    // opened outside any event gets a press of the pointer, so GTK knows the seat to grab.
    GdkEvent* trigger = gtk_get_current_event();
    if (!trigger) {
        trigger = gdk_event_new(GDK_BUTTON_PRESS);
        // gdk_event_free releases the event's window, so the event needs a reference of its own.
        trigger->button.window = GDK_WINDOW(g_object_ref(root));
        trigger->button.button = 1;
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.x_root = x;
        trigger->button.y_root = y;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(root));
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
            gdk_event_set_device(trigger, pointer);
    }
    gtk_menu_popup_at_rect(GTK_MENU(menu_), root, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    // A popup that failed to show sends no deactivate, and the loop would then wait for an end
    // that never comes.
    if (gtk_widget_get_visible(menu_)) {
        if (ShownHook()) ShownHook()(*this);
        state.loop.Run();
        // A quit ended the loop: the menu closes without a choice.
        if (gtk_widget_get_visible(menu_)) gtk_menu_popdown(GTK_MENU(menu_));
    }
    // state is about to go out of scope. The handler goes first so that it can queue nothing more,
    // then an idle still waiting, such as one queued by the popdown above, is removed.
    g_signal_handler_disconnect(menu_, handler);
    if (state.idle) g_source_remove(state.idle);
    const int chosen = chosen_;
    chosen_ = -1;
    // Number 0 cannot be returned as a choice, nor can an item deleted while the menu was open.
    if (chosen <= 0 || !HasItem(static_cast<uint32_t>(chosen))) return -1;
    return chosen;
}

// The number travels both as the message and as its first parameter: choosing 1030 posts message
// 1030 with 1030. The owner handles it later from its own loop, after tracking is over.
int CPopupMenu::TrackAndPost(int32_t x, int32_t y, loop::WindowId owner) {
    const int command = TrackReturnCommand(x, y);
    if (command <= 0) return 0;
    loop::Post(owner, static_cast<uint32_t>(command), static_cast<uintptr_t>(command), 0);
    return 1;
}

}  // namespace vlnwindow
