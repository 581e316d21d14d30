// The main window's arithmetic: pane rectangles for window sizes, the splitter's limits, the
// size-grip rectangle, stored rectangles against the work area, settings values, accelerators.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include "Programs/Applications/VLNWindow/mainwnd/MainLayout.h"
#include "Programs/Applications/VLNWindow/util/WindowUtil.h"

namespace {

using vlnwindow::Rect;

// The frame margins follow from the rows: the menu starts at y 30 and spans 5 to width - 5; the
// middle area begins where the menu ends, spans 6 to width - 6 and stops at height - 25; the
// status pane spans 7 to width - 52 and height - 17 to height - 2.
TEST(WinMainLayout, PaneRectanglesForWindowSizes) {
    struct Case {
        const char* name;
        int32_t w, h, menu;
        bool open;
        int32_t pane;
        Rect menuRect, middle, status, plugin, map;
    };
    // With a function open the plug-in pane starts at the middle's left edge: 6 + 318 = 324, then
    // 4 pixels of splitter, so the map starts at 328. In the 400 wide window the middle is 394 - 6
    // = 388 wide, so a pane of 388 or more takes it all and the map is empty. At 386 the splitter
    // ends at 396, past the area's right edge of 394, and the map's right edge is set to 396 to
    // give width 0.
    const Case cases[] = {
        {"normal menu, no function", 800, 600, 74, false, 0, {5, 30, 795, 104}, {6, 104, 794, 575},
         {7, 583, 748, 598}, {}, {6, 104, 794, 575}},
        {"small menu", 800, 600, 24, false, 0, {5, 30, 795, 54}, {6, 54, 794, 575}, {7, 583, 748, 598},
         {}, {6, 54, 794, 575}},
        {"function open", 800, 600, 74, true, 318, {5, 30, 795, 104}, {6, 104, 794, 575},
         {7, 583, 748, 598}, {6, 104, 324, 575}, {328, 104, 794, 575}},
        {"minimum size, function open", 400, 300, 74, true, 100, {5, 30, 395, 104}, {6, 104, 394, 275},
         {7, 283, 348, 298}, {6, 104, 106, 275}, {110, 104, 394, 275}},
        // The pane reaches the area's width: the map window has no place.
        {"pane as wide as the area", 400, 300, 74, true, 388, {5, 30, 395, 104}, {6, 104, 394, 275},
         {7, 283, 348, 298}, {6, 104, 394, 275}, {}},
        {"pane wider than the area", 400, 300, 74, true, 500, {5, 30, 395, 104}, {6, 104, 394, 275},
         {7, 283, 348, 298}, {6, 104, 394, 275}, {}},
        // Less than the splitter's width left: the map window gets no width, never a negative one.
        {"pane leaves less than the splitter", 400, 300, 74, true, 386, {5, 30, 395, 104},
         {6, 104, 394, 275}, {7, 283, 348, 298}, {6, 104, 392, 275}, {396, 104, 396, 275}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vlnwindow::MainLayout l = vlnwindow::ComputeMainLayout(c.w, c.h, c.menu, c.open, c.pane);
        EXPECT_EQ(l.menu, c.menuRect);
        EXPECT_EQ(l.middle, c.middle);
        EXPECT_EQ(l.status, c.status);
        EXPECT_EQ(l.plugin, c.plugin);
        EXPECT_EQ(l.map, c.map);
        EXPECT_EQ(l.mapArea, c.map);
        if (c.open) {
            // The splitter follows the requested pane width even when the pane itself is cut: a
            // width of 500 puts it at 506 to 510 while the pane ends at 394.
            EXPECT_EQ(l.splitter, (Rect{c.middle.left + c.pane, c.middle.top, c.middle.left + c.pane + 4, c.middle.bottom}));
        }
    }
}

// The buttons hang on the right edge, so only the width moves them: close starts at 800 - 21 =
// 779, and maximize and minimize follow at steps of 18 to the left, each 15 pixels square. Help is
// 17 square and starts 80 from the edge. The size grip hangs on both the right and the bottom
// edge.
TEST(WinMainLayout, CaptionButtonsGripAndCaptionArea) {
    const vlnwindow::CaptionButtonRects b = vlnwindow::CaptionButtonsFor(800, 600);
    EXPECT_EQ(b.help, (Rect{720, 5, 737, 22}));
    EXPECT_EQ(b.minimize, (Rect{743, 6, 758, 21}));
    EXPECT_EQ(b.maximize, (Rect{761, 6, 776, 21}));
    EXPECT_EQ(b.close, (Rect{779, 6, 794, 21}));
    EXPECT_EQ(vlnwindow::SizeGripRect(800, 600), (Rect{773, 577, 792, 597}));
    // Each pair straddles one border of the caption area: x up to 6, x from width - 6, y up to 30
    // and y from height - 2 count as caption, and the neighbouring pixel inside does not.
    const struct {
        int32_t x, y;
        bool caption;
    } probes[] = {{6, 300, true}, {7, 300, false}, {794, 300, true}, {793, 300, false},
                  {400, 30, true}, {400, 31, false}, {400, 598, true}, {400, 597, false}};
    for (const auto& p : probes)
        EXPECT_EQ(vlnwindow::InCaptionArea(p.x, p.y, 800, 600), p.caption) << p.x << "," << p.y;
}

// The bar is 4 wide and keeps 16 pixels free on both sides of the area, so its left edge runs from
// 6 + 16 = 22 to 794 - 16 - 4 = 774. A bar beyond a limit is moved whole and keeps its width.
TEST(WinMainLayout, SplitterLimits) {
    const Rect area{6, 104, 794, 575};
    struct Case {
        int32_t left;
        Rect expected;
    } cases[] = {
        {300, {300, 104, 304, 575}},
        {22, {22, 104, 26, 575}},    // exactly 16 from the left edge
        {21, {22, 104, 26, 575}},    // further left stops 16 pixels in
        {-50, {22, 104, 26, 575}},
        {774, {774, 104, 778, 575}},  // right edge exactly 16 from the area's right
        {775, {774, 104, 778, 575}},
        {5000, {774, 104, 778, 575}},
    };
    for (const Case& c : cases) EXPECT_EQ(vlnwindow::ClampSplitterRect(area, c.left), c.expected) << c.left;

    // The cursor has the same lower limit of 22, but its upper one is 790, only 4 pixels from the
    // area's right edge, so it can go further right than the bar's left edge.
    const struct {
        int32_t x, expected;
    } cursors[] = {{0, 22}, {21, 22}, {22, 22}, {400, 400}, {790, 790}, {791, 790}, {2000, 790}};
    for (const auto& c : cursors) EXPECT_EQ(vlnwindow::ClampSplitterCursor(area, c.x), c.expected) << c.x;
}

// The top-left corner stays and the other corner moves by the cursor's way from the grab point:
// 900 + (700 - 890) = 710 and 650 + (500 - 640) = 510. At cursor (150, 80) the size would be 60 x
// 40, so the minimum of 400 x 300 decides.
TEST(WinMainLayout, SizeGripRectangle) {
    const Rect work{0, 0, 1024, 768};
    const Rect start{100, 50, 900, 650};
    const vlnwindow::Point grab{890, 640};  // 10 pixels inside the bottom-right corner
    struct Case {
        const char* name;
        vlnwindow::Point cursor;
        Rect expected;
    } cases[] = {
        {"follows the cursor", {700, 500}, {100, 50, 710, 510}},
        {"stops at the minimum", {150, 80}, {100, 50, 500, 350}},
        {"stops at the work area", {1500, 1500}, {100, 50, 1024, 768}},
        {"no move", {890, 640}, {100, 50, 900, 650}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A maximum of 0 means none; only the work area then bounds the growth.
        EXPECT_EQ(vlnwindow::RubberRect(start, grab, c.cursor, 400, 300, 0, 0, work), c.expected);
    }
    // A given maximum bounds the size.
    EXPECT_EQ(vlnwindow::RubberRect(start, grab, {1000, 700}, 400, 300, 500, 400, work), (Rect{100, 50, 600, 450}));
}

// The controller takes just the left and top of its stored rectangle and has a fixed size of 146 x
// 162, hence 346 and 462 from (200, 300). The overview map keeps its stored size as well. A
// rectangle reaching outside the work area is replaced by the default, not moved; touching the
// borders exactly is allowed.
TEST(WinMainLayout, PopupRectanglesAgainstTheWorkArea) {
    const Rect valid{200, 300, 250, 350};
    EXPECT_EQ(vlnwindow::ControlerRectFrom(&valid, 1024, 768), (Rect{200, 300, 346, 462}));
    const Rect tooWide{900, 10, 1100, 100};
    EXPECT_EQ(vlnwindow::ControlerRectFrom(&tooWide, 1024, 768), vlnwindow::kDefaultControlerRect);
    EXPECT_EQ(vlnwindow::ControlerRectFrom(nullptr, 1024, 768), (Rect{448, 105, 594, 267}));
    const Rect negative{-1, 0, 100, 100};
    EXPECT_EQ(vlnwindow::SubMapRectFrom(&negative, 1024, 768), (Rect{593, 105, 793, 305}));
    EXPECT_EQ(vlnwindow::SubMapRectFrom(&valid, 1024, 768), valid);
    const Rect edge{0, 0, 1024, 768};
    EXPECT_EQ(vlnwindow::SubMapRectFrom(&edge, 1024, 768), edge);
}

// The size is brought between 400 x 300 and the work area first, then the rectangle is moved
// inside. Off to the right, the width of 800 is kept and left becomes 1024 - 800 = 224. The
// reversed one has a negative size, so it gets 400 x 300; its bottom would be 800, so top moves up
// to 468.
TEST(WinMainLayout, MainRectangleIsKeptInsideTheWorkArea) {
    const Rect work{0, 0, 1024, 768};
    struct Case {
        const char* name;
        bool stored;
        Rect rect, expected;
    } cases[] = {
        {"inside stays as stored", true, {10, 30, 810, 630}, {10, 30, 810, 630}},
        {"missing gives the default", false, {}, {0, 0, 800, 600}},
        {"off to the right", true, {3000, 100, 3800, 700}, {224, 100, 1024, 700}},
        {"off above and left", true, {-2000, -900, -1200, -300}, {0, 0, 800, 600}},
        {"larger than the desktop", true, {0, 0, 3000, 2000}, {0, 0, 1024, 768}},
        {"too small", true, {10, 10, 50, 20}, {10, 10, 410, 310}},
        {"reversed", true, {500, 500, 100, 100}, {500, 468, 900, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vlnwindow::FitMainRect(c.stored ? &c.rect : nullptr, work), c.expected);
    }
    // A work area away from the origin (a panel at the top and left).
    const Rect offset{40, 24, 1024, 768};
    // The work area's own left and top are the lower limits, not 0.
    const Rect stored{0, 0, 800, 600};
    EXPECT_EQ(vlnwindow::FitMainRect(&stored, offset), (Rect{40, 24, 840, 624}));
}

TEST(WinMainLayout, RectangleTextRoundTrip) {
    // Stored as top, left, bottom, right.
    EXPECT_EQ(vlnwindow::FormatRectText(10, 30, 810, 630), u"30,10,630,810");
    Rect r;
    // Asserted, since the next check reads r. The four numbers all differ, so a swapped pair would
    // show.
    ASSERT_TRUE(vlnwindow::ParseRectText(u"30,10,630,810", &r));
    EXPECT_EQ(r, (Rect{10, 30, 810, 630}));
    // An off-screen rectangle survives the text unchanged (only opening moves it).
    ASSERT_TRUE(vlnwindow::ParseRectText(vlnwindow::FormatRectText(-3000, -2000, -2200, -1400), &r));
    EXPECT_EQ(r, (Rect{-3000, -2000, -2200, -1400}));
    // Three numbers are refused rather than filled up.
    EXPECT_FALSE(vlnwindow::ParseRectText(u"30,10,630", &r));
}

// Numbers must take up the whole text: a sign is allowed, but blanks, trailing letters or a lone
// sign are refused. Values outside 32 bits fail instead of wrapping, with both limits themselves
// accepted.
TEST(WinMainLayout, SettingValues) {
    struct IntCase {
        const char16_t* text;
        bool ok;
        int32_t value;
    } ints[] = {{u"3", true, 3},           {u"-1", true, -1},  {u"+7", true, 7},  {u"", false, 0},
                {u"3x", false, 0},         {u" 3", false, 0},  {u"-", false, 0},  {u"2147483647", true, 2147483647},
                {u"2147483648", false, 0}, {u"-2147483648", true, INT32_MIN}, {u"99999999999999999999", false, 0}};
    for (const auto& c : ints) {
        int32_t v = 0;
        EXPECT_EQ(vlnwindow::ParseSettingInt(c.text, &v), c.ok);
        // A refused text promises nothing about v, so it is compared only on success.
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    const std::u16string three = u"3", junk = u"max", big = u"40000", neg = u"-5", width = u"250";
    // Unreadable and missing values both give 1, the normal show command; the function width falls
    // back to 318 when it is unreadable, negative or too large.
    EXPECT_EQ(vlnwindow::DisplaySizeFrom(&three), 3);
    EXPECT_EQ(vlnwindow::DisplaySizeFrom(&junk), 1);
    EXPECT_EQ(vlnwindow::DisplaySizeFrom(nullptr), 1);
    EXPECT_EQ(vlnwindow::FunctionWidthFrom(&width), 250);
    EXPECT_EQ(vlnwindow::FunctionWidthFrom(&big), 318);
    EXPECT_EQ(vlnwindow::FunctionWidthFrom(&neg), 318);
    EXPECT_EQ(vlnwindow::FunctionWidthFrom(&junk), 318);
    // Only the exact spelling "Minimize" makes the menu small; another case or a missing value
    // leaves it normal.
    const std::u16string small = u"Minimize", normal = u"Normal", lower = u"minimize";
    EXPECT_TRUE(vlnwindow::MenuIsSmallFrom(&small));
    EXPECT_FALSE(vlnwindow::MenuIsSmallFrom(&normal));
    EXPECT_FALSE(vlnwindow::MenuIsSmallFrom(&lower));
    EXPECT_FALSE(vlnwindow::MenuIsSmallFrom(nullptr));
    struct BoolCase {
        const char16_t* text;
        bool present, value;
    } bools[] = {{u"-1", true, true}, {u"0", true, false}, {u"1", true, true}, {u"yes", false, false}};
    // Any nonzero number counts as true. "yes" is no number, so it gives false with present false,
    // which lets a caller tell it from a stored "0".
    for (const auto& c : bools) {
        const std::u16string t = c.text;
        bool present = false;
        EXPECT_EQ(vlnwindow::SettingBoolFrom(&t, &present), c.value);
        EXPECT_EQ(present, c.present);
    }
    // Starts as true so that the check fails unless the call clears it for a missing setting.
    bool present = true;
    EXPECT_FALSE(vlnwindow::SettingBoolFrom(nullptr, &present));
    EXPECT_FALSE(present);
}

// Modifiers must match the table exactly, and 0 means no command. The capital P row has shift up,
// as Caps Lock delivers it, so letters match in either case while a held shift still rules the key
// out.
TEST(WinMainLayout, AcceleratorTable) {
    struct Case {
        uint32_t key;
        bool control, shift, alt;
        uint16_t command;
    } cases[] = {
        {GDK_KEY_p, true, false, false, vlnwindow::kCmdPrint},
        {GDK_KEY_P, true, false, false, vlnwindow::kCmdPrint},
        {GDK_KEY_w, true, false, false, vlnwindow::kCmdCloseFunction},
        {GDK_KEY_c, true, false, false, vlnwindow::kCmdMapCopy},
        {GDK_KEY_f, true, false, false, vlnwindow::kCmdSearch},
        {GDK_KEY_r, true, false, false, vlnwindow::kCmdRoute},
        {GDK_KEY_b, true, false, false, vlnwindow::kCmdBookmark},
        {GDK_KEY_u, true, false, false, vlnwindow::kCmdUser},
        {GDK_KEY_F1, false, false, false, vlnwindow::kCmdHelp},
        {GDK_KEY_KP_Add, false, false, false, vlnwindow::kCmdZoomIn},
        {GDK_KEY_KP_Subtract, false, false, false, vlnwindow::kCmdZoomOut},
        {GDK_KEY_Home, false, false, false, vlnwindow::kCmdHome},
        {GDK_KEY_p, false, false, false, 0},       // no control
        {GDK_KEY_p, true, true, false, 0},         // shift must be up
        {GDK_KEY_p, true, false, true, 0},         // no Alt
        {GDK_KEY_F1, true, false, false, 0},       // control where the table has none
        {GDK_KEY_plus, false, false, false, 0},    // only the keypad's plus
        {GDK_KEY_x, true, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlnwindow::AcceleratorCommand(c.key, c.control, c.shift, c.alt), c.command) << std::hex << c.key;
}

// Only http and https addresses with a host are taken, the scheme in any case, and an accepted
// address comes back as UTF-8 text.
TEST(WinMainLayout, HelpAddressChecks) {
    std::string url;
    EXPECT_TRUE(vlnwindow::AcceptHelpUrl(u"https://help.invalid/veloranet/", &url));
    EXPECT_EQ(url, "https://help.invalid/veloranet/");
    EXPECT_TRUE(vlnwindow::AcceptHelpUrl(u"HTTP://help.invalid/", &url));
    // 127 bytes fit the buffer, 128 do not.
    const std::u16string base = u"http://h.invalid/";
    // The base is 17 bytes long, so 110 letters fill it up to 127 and one more makes 128.
    EXPECT_TRUE(vlnwindow::AcceptHelpUrl(base + std::u16string(127 - base.size(), u'a'), &url));
    EXPECT_FALSE(vlnwindow::AcceptHelpUrl(base + std::u16string(128 - base.size(), u'a'), &url));
    // Refused in turn: an empty text, two other schemes, a scheme without a host, and a line break
    // inside the address.
    EXPECT_FALSE(vlnwindow::AcceptHelpUrl(u"", &url));
    EXPECT_FALSE(vlnwindow::AcceptHelpUrl(u"file:///etc/passwd", &url));
    EXPECT_FALSE(vlnwindow::AcceptHelpUrl(u"javascript:alert(1)", &url));
    EXPECT_FALSE(vlnwindow::AcceptHelpUrl(u"http://", &url));
    EXPECT_FALSE(vlnwindow::AcceptHelpUrl(u"http://a.invalid/\nx", &url));
}

}  // namespace
