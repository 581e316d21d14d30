// The script popup menu: any page shows a menu described by a script array of item objects
// (the window object's ShowContextMenu). Items with an Image are owner-drawn with their icon,
// recoloured by the filters while selected.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Programs/Applications/VLNWindow/filters/Filters.h"
#include "Programs/Applications/VLNWindow/menus/PopupMenu.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace vlnwindow {

// One entry, as read from its script object.
struct CScriptMenuItem {
    std::u16string text;      // at most 99 bytes in CP932, cut at a character boundary
    bool checked = false;
    bool enabled = true;
    bool radioCheck = false;
    bool isSeparator = false;
    bool visible = true;
    com::DispPtr click;       // the Click function, or null
    std::string image;        // path of an .ico file (UTF-8), at most 259 bytes, or empty
    uint32_t command = 0;
    com::DispPtr object;      // the script item itself
};

// Size limits of an entry's fields (terminating zero included), and of the array.
inline constexpr size_t kScriptMenuTextBytes = 100;
inline constexpr size_t kScriptMenuImageBytes = 260;
inline constexpr int32_t kScriptMenuMaxEntries = 0xFFFF;

// Draws bitmap scaled to width x height at (x, y), row by row as runs of one colour; magenta
// runs are skipped and pixels at negative device coordinates are left out.
void DrawBitmapAsLines(cairo_t* cr, int32_t x, int32_t y, int32_t width, int32_t height,
                       const Dib& bitmap);

class CScriptPopupMenu : public IMenuOwnerDraw {
public:
    CScriptPopupMenu();
    ~CScriptPopupMenu() override;

    // Frees the previous menu, then builds one from the array ("length", then the elements
    // "0", "1", ...; an element that is not an object is skipped, a hidden one dropped; the
    // command number of element i is i + 1). 1 when a menu was built, 0 when the array is
    // empty (a length of 0 or less).
    int BuildScriptMenu(IDispatch* array);
    // Re-reads the menu metrics and shows the menu at the screen point; the chosen entry, or
    // null.
    const CScriptMenuItem* ShowScriptMenu(int32_t x, int32_t y);
    void FreeScriptMenu();

    // ShowContextMenu of the window object: S_FALSE (nothing shown) for an empty array; else
    // shows the menu, calls the chosen entry's Click (DISPID 0, the item object as its one
    // argument) and puts the item object into result (when given); the menu is freed; S_OK.
    HRESULT ShowContextMenu(int32_t x, int32_t y, IDispatch* items, VARIANT* result);

    // Owner-drawn entries.
    void MeasureItem(void* itemData, int32_t* width, int32_t* height) override;
    void DrawItem(cairo_t* cr, void* itemData, const Rect& rect, bool selected) override;
    void MeasureScriptItem(const CScriptMenuItem& item, int32_t* width, int32_t* height);
    void DrawScriptItem(cairo_t* cr, const CScriptMenuItem& item, const Rect& rect, bool selected);

    CPopupMenu* CurrentMenu() const { return menu_.get(); }
    const CScriptMenuItem* Record(uint32_t command) const;

private:
    void ReadMetrics();
    int TextWidth(const std::u16string& text);

    std::unique_ptr<CPopupMenu> menu_;
    std::map<uint32_t, std::unique_ptr<CScriptMenuItem>> records_;
    std::string fontName_;
    int32_t smallIconWidth_ = 16;
    int32_t smallIconHeight_ = 16;
    double highlight_[3] = {0.2, 0.4, 0.8};
    double highlightText_[3] = {1, 1, 1};
    double background_[3] = {1, 1, 1};
    double text_[3] = {0, 0, 0};
    CFilterList filters_;
};

}  // namespace vlnwindow
