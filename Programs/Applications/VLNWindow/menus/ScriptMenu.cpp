/*
 * Turns a script array of item objects into a popup menu, shows it and reports the choice back to
 * the script. ShowContextMenu drives the whole path: BuildScriptMenu reads the elements into
 * records, CPopupMenu shows them and answers a command number, and Record maps that number back to
 * the script object whose Click is called. The GTK items hold raw pointers to the records, so the
 * records must outlive the menu. ReadMetrics caches font, icon size and colours, which the
 * measuring and drawing methods then use for items with an image.
 */
#include "Programs/Applications/VLNWindow/menus/ScriptMenu.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include "Programs/Applications/VLNWindow/filters/ButtonImages.h"
#include "platform/text/codepage.h"

namespace vlnwindow {
namespace {

// A property of a script object; VT_EMPTY when it is missing or cannot be read.
com::Variant ReadProperty(const com::DispPtr& object, const char16_t* name) {
    // On failure v is cleared, so a half-filled value never reaches the callers and Missing sees
    // VT_EMPTY.
    com::Variant v;
    if (FAILED(object.GetPropertyByName(name, &v))) v.Clear();
    return v;
}

// VT_ERROR counts as missing too, so an omitted value takes the caller's default instead of being
// converted.
bool Missing(const VARIANT& v) { return v.vt == VT_EMPTY || v.vt == VT_NULL || v.vt == VT_ERROR; }

// The fallback covers both a missing property and a value that cannot be converted to a boolean.
// An entry without Enabled is therefore enabled, while one without Checked is unchecked.
bool ReadBool(const com::DispPtr& object, const char16_t* name, bool fallback) {
    com::Variant v = ReadProperty(object, name);
    if (Missing(v)) return fallback;
    bool ok = false;
    com::Variant b = com::ConvertTo(v, VT_BOOL, &ok);
    return ok ? b.boolVal != VARIANT_FALSE : fallback;
}

std::u16string ReadText(const com::DispPtr& object, const char16_t* name) {
    com::Variant v = ReadProperty(object, name);
    if (Missing(v)) return {};
    bool ok = false;
    com::Variant s = com::ConvertTo(v, VT_BSTR, &ok);
    return ok ? std::u16string(s.StrView()) : std::u16string();
}

// The text as it fits a buffer of size bytes in CP932 (cut at a character boundary).
std::u16string FitCp932(const std::u16string& text, size_t size) {
    // The limit counts the terminating zero. With size 100, text of up to 99 bytes is kept whole;
    // 50 two-byte characters take 100 bytes and are cut to 49 characters, since a 99-byte cut
    // would split the last one.
    const std::string bytes = text::ToCp932(text);
    if (bytes.size() < size) return text;
    return text::FromCp932(text::TruncateCp932(bytes, size - 1));
}

// Writes only red, green and blue into out. When the theme has no value or a fully transparent
// background, out keeps what it held, so the member defaults or the last colours read stay in use.
void ColourOf(GtkStyleContext* context, GtkStateFlags flags, bool background, double out[3]) {
    GdkRGBA rgba{};
    if (background) {
        GdkRGBA* value = nullptr;
        gtk_style_context_get(context, flags, GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &value, nullptr);
        if (!value) return;
        rgba = *value;
        // gtk_style_context_get hands out an allocated copy of the colour, which the caller must
        // free.
        gdk_rgba_free(value);
        if (rgba.alpha == 0) return;  // keeps the default
    } else {
        gtk_style_context_get_color(context, flags, &rgba);
    }
    out[0] = rgba.red;
    out[1] = rgba.green;
    out[2] = rgba.blue;
}

}  // namespace

void DrawBitmapAsLines(cairo_t* cr, int32_t x, int32_t y, int32_t width, int32_t height,
                       const Dib& bitmap) {
    if (!cr || bitmap.IsNull() || width <= 0 || height <= 0) return;
    cairo_save(cr);
    // Without antialiasing, neighbouring runs and rows meet without blended edges.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (int32_t row = 0; row < height; ++row) {
        // Nearest-neighbour sampling: a 32-pixel-high bitmap drawn 16 high takes source row 10 for
        // row 5. The 64-bit product cannot overflow, and because row is below height the result
        // stays below bitmap.Height().
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(row) * bitmap.Height() / height);
        int32_t col = 0;
        while (col < width) {
            const COLORREF c = bitmap.GetPixel(
                static_cast<int32_t>(static_cast<int64_t>(col) * bitmap.Width() / width), sy);
            int32_t end = col + 1;
            // Extends the run while the sampled colour stays the same, so that one rectangle
            // covers it instead of one per pixel.
            while (end < width &&
                   bitmap.GetPixel(static_cast<int32_t>(static_cast<int64_t>(end) * bitmap.Width() / width),
                                   sy) == c)
                ++end;
            if (c != kMagenta) {
                // Only the part of the run at non-negative device coordinates is drawn.
                double dx = x + col, dy = y + row;
                cairo_user_to_device(cr, &dx, &dy);
                if (dy >= 0) {
                    double startX = x + col;
                    // Moves the start right by the part that lies left of device column 0. With x
                    // 2, col 0 and a translation of -5, dx is -3 and startX becomes 5, which is
                    // device column 0. A run that ends before that point is dropped by the test
                    // below.
                    if (dx < 0) startX += -dx;
                    const double endX = x + end;
                    if (endX > startX) {
                        cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
                        cairo_rectangle(cr, startX, y + row, endX - startX, 1);
                        cairo_fill(cr);
                    }
                }
            }
            col = end;
        }
    }
    cairo_restore(cr);
}

CScriptPopupMenu::CScriptPopupMenu() = default;
// The explicit call fixes the order: members are destroyed in reverse order of declaration, which
// would free records_ before the menu whose items point into it.
CScriptPopupMenu::~CScriptPopupMenu() { FreeScriptMenu(); }

void CScriptPopupMenu::FreeScriptMenu() {
    // The menu goes first because its items carry pointers to the records as itemData.
    menu_.reset();
    records_.clear();
}

const CScriptMenuItem* CScriptPopupMenu::Record(uint32_t command) const {
    auto it = records_.find(command);
    return it == records_.end() ? nullptr : it->second.get();
}

// Answers 1 as soon as the array has a positive length, even if no element became an item;
// ShowContextMenu therefore tests records_ as well.
int CScriptPopupMenu::BuildScriptMenu(IDispatch* array) {
    FreeScriptMenu();
    if (!array) return 0;
    com::DispPtr items(array);
    com::Variant lengthValue = ReadProperty(items, u"length");
    const int32_t length = Missing(lengthValue) ? 0 : com::ToI4(lengthValue);
    if (length <= 0) return 0;
    const int32_t count = length > kScriptMenuMaxEntries ? kScriptMenuMaxEntries : length;
    menu_ = std::make_unique<CPopupMenu>();
    menu_->SetOwnerDraw(this);
    // Runs before the first insertion, so font and icon size are in place whenever the menu asks
    // for an item's size.
    ReadMetrics();
    for (int32_t i = 0; i < count; ++i) {
        const std::u16string index = text::Utf8ToUtf16(std::to_string(i));
        com::Variant element = ReadProperty(items, index.c_str());
        // A skipped element still uses up its number: if element 1 is no object, element 2 keeps
        // command 3.
        if (element.vt != VT_DISPATCH || !element.pdispVal) continue;
        com::DispPtr object(element.pdispVal);
        auto record = std::make_unique<CScriptMenuItem>();
        record->text = FitCp932(ReadText(object, u"Text"), kScriptMenuTextBytes);
        record->checked = ReadBool(object, u"Checked", false);
        record->enabled = ReadBool(object, u"Enabled", true);
        record->radioCheck = ReadBool(object, u"RadioCheck", false);
        record->isSeparator = ReadBool(object, u"IsSeparator", false);
        record->visible = ReadBool(object, u"Visible", true);
        com::Variant click = ReadProperty(object, u"Click");
        if (click.vt == VT_DISPATCH && click.pdispVal) record->click = com::DispPtr(click.pdispVal);
        const std::string image = text::Utf16ToUtf8(ReadText(object, u"Image"));
        // A path that is too long is dropped, not cut, since a shortened path would name another
        // file. The entry then becomes a plain text item.
        record->image = text::Cp932Length(text::Utf8ToUtf16(image)) < kScriptMenuImageBytes ? image : std::string();
        // Numbers start at 1 because TrackReturnCommand treats 0 as no choice.
        record->command = static_cast<uint32_t>(i) + 1;
        record->object = object;
        if (!record->visible) continue;

        MenuItemInfo info;
        info.fMask = MIIM_STATE | MIIM_ID | MIIM_TYPE;
        info.wID = record->command;
        info.text = record->text;
        // The raw pointer stays valid after the move into records_ below, since moving a
        // unique_ptr leaves the object where it is.
        info.itemData = record.get();
        if (!record->image.empty()) info.fType |= MFT_OWNERDRAW;
        if (record->radioCheck) info.fType |= MFT_RADIOCHECK;
        if (record->isSeparator) info.fType |= MFT_SEPARATOR;
        if (record->checked) info.fState |= MFS_CHECKED;
        if (!record->enabled) info.fState |= MFS_GRAYED;
        if (!menu_->InsertItem(info)) continue;  // a failed insertion drops the record
        records_[record->command] = std::move(record);
    }
    return 1;
}

// Called when a menu is built and again just before it is shown, so a theme or font changed in
// between is picked up.
void CScriptPopupMenu::ReadMetrics() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings) {
        gchar* font = nullptr;
        g_object_get(settings, "gtk-font-name", &font, nullptr);
        if (font) fontName_ = font;
        g_free(font);
    }
    int w = 16, h = 16;
    if (gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &w, &h)) {
        smallIconWidth_ = w;
        smallIconHeight_ = h;
    }
    if (menu_) {
        // A temporary item inside the real menu gets the theme's style for menu items; it is
        // destroyed at once and never becomes an entry.
        GtkWidget* probe = gtk_menu_item_new();
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_->Handle()), probe);
        GtkStyleContext* context = gtk_widget_get_style_context(probe);
        ColourOf(context, GTK_STATE_FLAG_PRELIGHT, true, highlight_);
        ColourOf(context, GTK_STATE_FLAG_PRELIGHT, false, highlightText_);
        ColourOf(context, GTK_STATE_FLAG_NORMAL, false, text_);
        ColourOf(gtk_widget_get_style_context(menu_->Handle()), GTK_STATE_FLAG_NORMAL, true, background_);
        gtk_widget_destroy(probe);
    }
}

// Measures with a layout of its own because no cairo context is needed at this point. The default
// font map belongs to Pango and is not released here.
int CScriptPopupMenu::TextWidth(const std::u16string& text) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* desc = pango_font_description_from_string(fontName_.empty() ? "Sans 9" : fontName_.c_str());
    pango_layout_set_font_description(layout, desc);
    const std::string utf8 = text::Utf16ToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    pango_font_description_free(desc);
    g_object_unref(layout);
    g_object_unref(context);
    return w;
}

void CScriptPopupMenu::MeasureItem(void* itemData, int32_t* width, int32_t* height) {
    if (itemData) MeasureScriptItem(*static_cast<CScriptMenuItem*>(itemData), width, height);
}

void CScriptPopupMenu::DrawItem(cairo_t* cr, void* itemData, const Rect& rect, bool selected) {
    if (itemData) DrawScriptItem(cr, *static_cast<CScriptMenuItem*>(itemData), rect, selected);
}

// Must agree with DrawScriptItem: with a 16-pixel icon and text 50 wide the item is 80 by 20, the
// text starts at 30 and the icon has 2 pixels above and below.
void CScriptPopupMenu::MeasureScriptItem(const CScriptMenuItem& item, int32_t* width, int32_t* height) {
    *width = smallIconWidth_ + TextWidth(item.text) + 14;
    *height = smallIconHeight_ + 4;
}

void CScriptPopupMenu::DrawScriptItem(cairo_t* cr, const CScriptMenuItem& item, const Rect& rect,
                                      bool selected) {
    const double* fill = selected ? highlight_ : background_;
    const double* ink = selected ? highlightText_ : text_;
    cairo_save(cr);
    cairo_set_source_rgb(cr, fill[0], fill[1], fill[2]);
    cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_fill(cr);
    if (!item.image.empty()) {
        Dib icon;
        // 0 means the icon was loaded. On failure the entry is drawn with its text alone, still
        // indented by the icon's width.
        if (LoadIconFileToDIB(item.image, smallIconWidth_, smallIconHeight_, &icon) == 0) {
            // Selection takes precedence over the check mark. An unselected checked entry shows
            // its icon unfiltered.
            if (selected) {
                filters_.SetValues(120, 100, 10, 3.0);
                filters_.ApplyToBitmap(&icon);
            } else if (!item.checked) {
                filters_.SetValues(100, 100, 0, 1.0);
                filters_.ApplyToBitmap(&icon);
            }
            DrawBitmapAsLines(cr, rect.left + 2, rect.top + 2, smallIconWidth_, smallIconHeight_, icon);
        }
    }
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string(fontName_.empty() ? "Sans 9" : fontName_.c_str());
    pango_layout_set_font_description(layout, desc);
    const std::string utf8 = text::Utf16ToUtf8(item.text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    cairo_set_source_rgb(cr, ink[0], ink[1], ink[2]);
    cairo_move_to(cr, rect.left + smallIconWidth_ + 14, rect.top + 2);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
    cairo_restore(cr);
}

// The answer points into records_ and is valid only until the menu is freed or built again.
const CScriptMenuItem* CScriptPopupMenu::ShowScriptMenu(int32_t x, int32_t y) {
    if (!menu_) return nullptr;
    ReadMetrics();
    const int command = menu_->TrackReturnCommand(x, y);
    if (command < 0) return nullptr;
    return Record(static_cast<uint32_t>(command));
}

HRESULT CScriptPopupMenu::ShowContextMenu(int32_t x, int32_t y, IDispatch* items, VARIANT* result) {
    // An array without an entry to show (all hidden, or none an object) shows no menu either.
    if (!BuildScriptMenu(items) || records_.empty()) {
        FreeScriptMenu();
        return S_FALSE;
    }
    const CScriptMenuItem* chosen = ShowScriptMenu(x, y);
    if (chosen) {
        // Own references are taken before Click runs: the script may open another menu on this
        // object, which clears records_ and with it the chosen record.
        com::DispPtr object = chosen->object;
        com::DispPtr click = chosen->click;
        if (click) {
            com::Variant arg(object.Get());
            com::Variant ignored;
            click.Invoke1(static_cast<DISPID>(0), &arg, &ignored);
        }
        // result is written only after Click has returned, and stays untouched when nothing was
        // chosen, although the answer is still S_OK.
        if (result) {
            com::Variant answer(object.Get());
            answer.Detach(result);
        }
    }
    FreeScriptMenu();
    return S_OK;
}

}  // namespace vlnwindow
