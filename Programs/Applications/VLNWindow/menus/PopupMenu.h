// Popup menus as GTK menus. CPopupMenu remembers every item it inserted, so items can be
// found, enabled, radio-checked or removed by their command number; it is shown either with
// the choice posted to an owner message window or with the choice returned (a nested loop
// runs until the menu closes).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Programs/Applications/VLNWindow/dib/Geometry.h"
#include "platform/loop/loop.h"

typedef struct _cairo cairo_t;
typedef struct _GtkWidget GtkWidget;

namespace vlnwindow {

// What an item is inserted with (the fields of a menu item description).
inline constexpr uint32_t MIIM_STATE = 0x0001;
inline constexpr uint32_t MIIM_ID = 0x0002;
inline constexpr uint32_t MIIM_SUBMENU = 0x0004;
inline constexpr uint32_t MIIM_CHECKMARKS = 0x0008;
inline constexpr uint32_t MIIM_TYPE = 0x0010;

inline constexpr uint32_t MFT_STRING = 0x0000;
inline constexpr uint32_t MFT_OWNERDRAW = 0x0100;
inline constexpr uint32_t MFT_RADIOCHECK = 0x0200;
inline constexpr uint32_t MFT_SEPARATOR = 0x0800;

inline constexpr uint32_t MFS_GRAYED = 0x0003;
inline constexpr uint32_t MFS_DISABLED = MFS_GRAYED;
inline constexpr uint32_t MFS_CHECKED = 0x0008;

struct MenuItemInfo {
    uint32_t fMask = 0;
    uint32_t fType = MFT_STRING;
    uint32_t fState = 0;
    uint32_t wID = 0;
    std::u16string text;          // the item's text (plain items)
    void* itemData = nullptr;     // handed to the owner-draw handler
};

// Draws owner-drawn items: their size and their look (selected or not).
class IMenuOwnerDraw {
public:
    virtual ~IMenuOwnerDraw() = default;
    virtual void MeasureItem(void* itemData, int32_t* width, int32_t* height) = 0;
    virtual void DrawItem(cairo_t* cr, void* itemData, const Rect& rect, bool selected) = 0;
};

class CPopupMenu {
public:
    CPopupMenu();
    virtual ~CPopupMenu();
    CPopupMenu(const CPopupMenu&) = delete;
    CPopupMenu& operator=(const CPopupMenu&) = delete;

    // Appends an item to the top menu (a submenu is created first when MIIM_SUBMENU is set)
    // and records it under its wID. False when the item could not be made.
    bool InsertItem(const MenuItemInfo& info);
    // Appends an item to the submenu of the parent item; false when the parent is unknown or
    // has no submenu.
    bool InsertSubItem(const MenuItemInfo& info, uint32_t parentCommand);
    // Forgets the item and removes it from its menu; nothing when unknown.
    void DeleteItem(uint32_t command);
    // Enabled, or greyed.
    void EnableItem(uint32_t command, bool enable);
    // 1 without doing anything when the item was not inserted with MIIM_CHECKMARKS; else
    // checks it and unchecks the rest of its radio group (the run of recorded items with
    // neighbouring command numbers on both sides, up to a separator or a number without a
    // record) and answers 1; 0 when the item is unknown.
    int CheckRadioItem(uint32_t command);

    // Shows the menu at the screen point; when an item was chosen and is recorded, posts to
    // owner a message whose number and wParam are the item's command number (lParam 0) and
    // answers 1; else 0.
    int TrackAndPost(int32_t x, int32_t y, loop::WindowId owner);
    // Shows the menu at the screen point and answers the chosen item's command number, or -1
    // when nothing was chosen or the item is unknown (number 0 counts as no choice, as the
    // answer 0 of the system's menus does).
    int TrackReturnCommand(int32_t x, int32_t y);

    void SetOwnerDraw(IMenuOwnerDraw* handler) { ownerDraw_ = handler; }

    // The GTK menu and an item's widget (null when unknown), for callers that drive the menu.
    GtkWidget* Handle() const { return menu_; }
    GtkWidget* ItemWidget(uint32_t command) const;
    bool IsChecked(uint32_t command) const;
    bool IsEnabled(uint32_t command) const;
    bool HasItem(uint32_t command) const { return items_.count(command) != 0; }

    // Called with the menu once it is on the screen (while the nested loop runs); tests
    // choose entries from here as a user would.
    static void SetShownHookForTesting(std::function<void(CPopupMenu&)> hook);

private:
    struct ItemRecord;
    GtkWidget* MakeWidget(const MenuItemInfo& info, ItemRecord* record);
    // Makes the item (with its submenu when asked) at the end of holder and records it.
    bool AppendItem(const MenuItemInfo& info, GtkWidget* holder);
    static void OnActivate(GtkWidget* widget, void* data);
    static int OnDrawItem(GtkWidget* widget, cairo_t* cr, void* data);

    GtkWidget* menu_;
    std::map<uint32_t, std::unique_ptr<ItemRecord>> items_;
    IMenuOwnerDraw* ownerDraw_ = nullptr;
    int chosen_ = -1;
    bool updating_ = false;
};

}  // namespace vlnwindow
