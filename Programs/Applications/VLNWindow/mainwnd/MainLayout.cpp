/*
 * Computes the main window's rectangles and reads its stored values, working from the arguments
 * alone and keeping no state. The layout and clamping functions take sizes and give rectangles, so
 * they can be asked about a size the window does not have yet. The readers of settings take a null
 * pointer for a missing value and fall back to a default. Sums that start from stored or dragged
 * positions are done in 64 bits where they could overflow.
 */
#include "Programs/Applications/VLNWindow/mainwnd/MainLayout.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/text/codepage.h"

namespace vlnwindow {

CaptionButtonRects CaptionButtonsFor(int32_t width, int32_t) {
    return {Rect{width - 80, 5, width - 63, 22}, Rect{width - 57, 6, width - 42, 21},
            Rect{width - 39, 6, width - 24, 21}, Rect{width - 21, 6, width - 6, 21}};
}

Rect SizeGripRect(int32_t width, int32_t height) {
    return Rect{width - 27, height - 23, width - 8, height - 3};
}

bool InCaptionArea(int32_t x, int32_t y, int32_t width, int32_t height) {
    return x <= 6 || x >= width - 6 || y <= 30 || y >= height - 2;
}

// For 800 x 600 with a 74 pixel menu the middle area is (6, 104, 794, 575). An open pane of 318
// then takes x 6 to 324, the splitter 324 to 328 and the map 328 to 794.
MainLayout ComputeMainLayout(int32_t width, int32_t height, int32_t menuHeight, bool functionOpen,
                             int32_t paneWidth) {
    MainLayout l;
    l.menu = Rect{5, 30, width - 5, 30 + menuHeight};
    l.middle = Rect{6, 30 + menuHeight, width - 6, height - 25};
    l.status = Rect{7, height - 17, width - 52, height - 2};
    const Rect& a = l.middle;
    const int32_t areaWidth = std::max(0, a.Width());
    const int32_t areaHeight = std::max(0, a.Height());
    if (functionOpen) {
        l.splitter = Rect{a.left + paneWidth, a.top, a.left + paneWidth + kSplitterWidth, a.bottom};
        l.plugin = Rect{a.left, a.top, a.left + std::min(paneWidth, areaWidth), a.top + areaHeight};
    }
    // A pane as wide as the middle area leaves no place for the map, so both map rectangles are
    // empty rather than merely narrow.
    if (functionOpen && paneWidth >= areaWidth) {
        l.map = Rect{};
        l.mapArea = Rect{};
    } else {
        const int32_t x = functionOpen ? a.left + paneWidth + kSplitterWidth : a.left;
        // A pane that leaves less than the splitter's width gives the map window no width.
        l.map = Rect{x, a.top, std::max(x, a.right), a.top + areaHeight};
        l.mapArea = l.map;
    }
    return l;
}

Rect ClampSplitterRect(const Rect& area, int32_t left) {
    Rect r{left, area.top, left + kSplitterWidth, area.bottom};
    if (r.left < area.left + kSplitterMargin)
        r = Rect{area.left + kSplitterMargin, area.top, area.left + kSplitterMargin + kSplitterWidth,
                 area.bottom};
    // Tested last, so the right margin wins when the area is too narrow to keep both.
    if (r.right > area.right - kSplitterMargin)
        r = Rect{area.right - kSplitterMargin - kSplitterWidth, area.top,
                 area.right - kSplitterMargin, area.bottom};
    return r;
}

int32_t ClampSplitterCursor(const Rect& area, int32_t x) {
    if (x < area.left + kSplitterMargin) x = area.left + kSplitterMargin;
    // The limit is the splitter's own width, less strict than the margin of ClampSplitterRect;
    // OpenFunction uses this one to bound a pane width.
    if (x > area.right - kSplitterWidth) x = area.right - kSplitterWidth;
    return x;
}

Rect RubberRect(const Rect& start, Point startCursor, Point cursor, int32_t minWidth,
                int32_t minHeight, int32_t maxWidth, int32_t maxHeight, const Rect& workArea) {
    // The default maximum comes from the right edge's coordinate, not from the work area's width:
    // an edge at 1920 gives 1918.
    if (maxWidth == 0) maxWidth = workArea.right - kDesktopEdge;
    if (maxHeight == 0) maxHeight = workArea.bottom - kDesktopEdge;
    // The distance between the cursor and the edge at the grab is kept: with the edge at 800, a
    // grab at 790 and the cursor now at 850, the new edge is 860.
    const int64_t right = int64_t{cursor.x} + (int64_t{start.right} - startCursor.x);
    const int64_t bottom = int64_t{cursor.y} + (int64_t{start.bottom} - startCursor.y);
    int64_t w = right - start.left, h = bottom - start.top;
    // The maximum is applied after the minimum and so wins if the two conflict.
    w = std::min<int64_t>(std::max<int64_t>(w, minWidth), maxWidth);
    h = std::min<int64_t>(std::max<int64_t>(h, minHeight), maxHeight);
    Rect r{start.left, start.top, static_cast<int32_t>(start.left + w),
           static_cast<int32_t>(start.top + h)};
    // This last cut may leave less than the minimum size when the window starts close to the work
    // area's edge.
    r.right = std::min(r.right, workArea.right);
    r.bottom = std::min(r.bottom, workArea.bottom);
    return r;
}

bool FitsWorkArea(const Rect& rect, int32_t workWidth, int32_t workHeight) {
    return rect.left >= 0 && rect.top >= 0 && rect.right <= workWidth && rect.bottom <= workHeight;
}

Rect ControlerRectFrom(const Rect* stored, int32_t workWidth, int32_t workHeight) {
    if (!stored || !FitsWorkArea(*stored, workWidth, workHeight)) return kDefaultControlerRect;
    // Only the position is taken over; a stored size other than 146 x 162 is ignored.
    return Rect{stored->left, stored->top, stored->left + kControlerWidth,
                stored->top + kControlerHeight};
}

Rect SubMapRectFrom(const Rect* stored, int32_t workWidth, int32_t workHeight) {
    if (!stored || !FitsWorkArea(*stored, workWidth, workHeight)) return kDefaultSubMapRect;
    return *stored;
}

Rect FitMainRect(const Rect* stored, const Rect& workArea) {
    const Rect r = stored ? *stored : kDefaultMainRect;
    // The size first: at least the minimum, at most the work area (when it has one).
    int64_t w = std::max<int64_t>(int64_t{r.right} - r.left, kMainMinWidth);
    int64_t h = std::max<int64_t>(int64_t{r.bottom} - r.top, kMainMinHeight);
    if (!workArea.IsEmpty()) {
        // A work area smaller than the minimum does not shrink the window below 400 x 300.
        w = std::min<int64_t>(w, std::max(workArea.Width(), kMainMinWidth));
        h = std::min<int64_t>(h, std::max(workArea.Height(), kMainMinHeight));
    }
    int64_t left = r.left, top = r.top;
    if (!workArea.IsEmpty()) {
        // Right and bottom are pulled in first, left and top last, so a window larger than the
        // work area keeps its top left corner visible. A left of 1900 and width of 800 on a 1920
        // wide area moves to 1120.
        if (left + w > workArea.right) left = workArea.right - w;
        if (top + h > workArea.bottom) top = workArea.bottom - h;
        if (left < workArea.left) left = workArea.left;
        if (top < workArea.top) top = workArea.top;
    }
    return Rect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                static_cast<int32_t>(left + w), static_cast<int32_t>(top + h)};
}

bool ParseSettingInt(std::u16string_view text, int32_t* value) {
    size_t i = 0;
    bool negative = false;
    // The comparison sees the sign before the index moves on, so "-5" sets negative and "+5" only
    // skips the sign.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        v = v * 10 + (text[i] - u'0');
        // One more than the largest int32_t is let through here because -2147483648 needs it; the
        // range test after the sign refuses it when positive. Stopping at once also keeps long
        // digit strings from overflowing v.
        if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

int32_t DisplaySizeFrom(const std::u16string* text) {
    int32_t v = 0;
    return text && ParseSettingInt(*text, &v) ? v : 1;
}

int32_t FunctionWidthFrom(const std::u16string* text) {
    int32_t v = 0;
    // A number outside the range gives the default width rather than the nearest limit.
    if (!text || !ParseSettingInt(*text, &v) || v < 0 || v > 32767) return kDefaultFunctionWidth;
    return v;
}

bool MenuIsSmallFrom(const std::u16string* text) { return text && *text == kMenuSizeSmall; }

bool SettingBoolFrom(const std::u16string* text, bool* present) {
    int32_t v = 0;
    *present = text && ParseSettingInt(*text, &v);
    return *present && v != 0;
}

uint16_t AcceleratorCommand(uint32_t keyval, bool control, bool shift, bool alt) {
    if (shift || alt) return 0;
    struct Row {
        uint32_t key;
        bool control;
        uint16_t command;
    };
    static constexpr Row rows[] = {
        {GDK_KEY_P, true, kCmdPrint},         {GDK_KEY_W, true, kCmdCloseFunction},
        {GDK_KEY_C, true, kCmdMapCopy},       {GDK_KEY_F, true, kCmdSearch},
        {GDK_KEY_R, true, kCmdRoute},         {GDK_KEY_B, true, kCmdBookmark},
        {GDK_KEY_F1, false, kCmdHelp},        {GDK_KEY_KP_Add, false, kCmdZoomIn},
        {GDK_KEY_KP_Subtract, false, kCmdZoomOut}, {GDK_KEY_Home, false, kCmdHome},
        {GDK_KEY_U, true, kCmdUser},
    };
    // Letters come lower case without shift (or upper case under caps lock).
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) keyval = keyval - GDK_KEY_a + GDK_KEY_A;
    // The control state must match exactly, so Home has a command but Ctrl+Home has none.
    for (const Row& row : rows)
        if (row.key == keyval && row.control == control) return row.command;
    return 0;
}

bool AcceptHelpUrl(std::u16string_view url, std::string* utf8) {
    bool ok = false;
    const std::string ansi = text::ToCp932(url, &ok);
    // The length is measured in code page 932 bytes, while the text handed back is UTF-8 and may
    // be longer. Text the code page cannot express is refused too.
    if (!ok || ansi.empty() || ansi.size() > 127) return false;
    const std::string u = text::Utf16ToUtf8(url);
    auto startsNoCase = [&](std::string_view prefix) {
        if (u.size() <= prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(u[i])) != prefix[i]) return false;
        return true;
    };
    if (!startsNoCase("http://") && !startsNoCase("https://")) return false;
    for (unsigned char c : u)
        if (c < 0x20 || c == 0x7F) return false;
    *utf8 = u;
    return true;
}

}  // namespace vlnwindow
