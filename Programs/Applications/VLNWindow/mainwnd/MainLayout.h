// The main window's arithmetic: where its caption buttons, size grip, panes, splitter and map
// window lie for a window size; how the splitter and a size-grip drag are bounded; and how its
// stored settings are read and bounded. Window coordinates: the whole window is client area,
// right and bottom are the window's width and height.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNWindow/dib/Geometry.h"

namespace vlnwindow {

inline constexpr int32_t kMenuNormalHeight = 74;
inline constexpr int32_t kMenuSmallHeight = 24;
inline constexpr int32_t kMainMinWidth = 400;
inline constexpr int32_t kMainMinHeight = 300;
inline constexpr int32_t kSplitterWidth = 4;
inline constexpr int32_t kSplitterMargin = 16;
inline constexpr int32_t kDefaultFunctionWidth = 318;
// The width and height of a window edge of the desktop (the frame's border unit).
inline constexpr int32_t kDesktopEdge = 2;

inline constexpr char16_t kMenuSizeNormal[] = u"Normal";
inline constexpr char16_t kMenuSizeSmall[] = u"Minimize";

// Default rectangles of the settings.
inline constexpr Rect kDefaultMainRect{0, 0, 800, 600};
inline constexpr Rect kDefaultControlerRect{448, 105, 594, 267};
inline constexpr Rect kDefaultSubMapRect{593, 105, 793, 305};
inline constexpr int32_t kControlerWidth = 146;
inline constexpr int32_t kControlerHeight = 162;

struct CaptionButtonRects {
    Rect help, minimize, maximize, close;
};
CaptionButtonRects CaptionButtonsFor(int32_t width, int32_t height);
Rect SizeGripRect(int32_t width, int32_t height);
// The strip along the edges that drags the window (buttons are tested before it).
bool InCaptionArea(int32_t x, int32_t y, int32_t width, int32_t height);

// The panes and the map window for a window size.
struct MainLayout {
    Rect menu, middle, status;
    Rect plugin;    // 0 x 0 at (0,0) while no function plug-in is open
    Rect splitter;  // meaningful while a function plug-in is open
    Rect map;       // 0 x 0 at (0,0) when the plug-in pane takes the whole width
    Rect mapArea;   // where the map window lies; empty when it has no place
};
MainLayout ComputeMainLayout(int32_t width, int32_t height, int32_t menuHeight, bool functionOpen,
                             int32_t paneWidth);

// The splitter rectangle for a left edge, kept 16 pixels inside each side of the middle area.
Rect ClampSplitterRect(const Rect& area, int32_t left);
// A cursor x while the splitter is dragged: not left of area left + 16, not right of
// area right - 4.
int32_t ClampSplitterCursor(const Rect& area, int32_t x);

// The size-grip rectangle for a cursor position (screen coordinates): the right and bottom
// follow the cursor from where it grabbed, the size is bounded to the minimum and the maximum
// (0: the work area's right or bottom edge minus the desktop edge), and right and bottom stay
// inside the work area.
Rect RubberRect(const Rect& start, Point startCursor, Point cursor, int32_t minWidth,
                int32_t minHeight, int32_t maxWidth, int32_t maxHeight, const Rect& workArea);

// A popup's stored rectangle is used only when it lies within the work area's size
// (left >= 0, top >= 0, right <= width, bottom <= height).
bool FitsWorkArea(const Rect& rect, int32_t workWidth, int32_t workHeight);
// The controller's rectangle: the stored one's left and top with the fixed size when it is
// usable, else the default.
Rect ControlerRectFrom(const Rect* stored, int32_t workWidth, int32_t workHeight);
// The overview's rectangle: the stored one when usable, else the default.
Rect SubMapRectFrom(const Rect* stored, int32_t workWidth, int32_t workHeight);
// The main window's opening rectangle: the stored one (the default when missing), sized to at
// least 400 x 300 and at most the work area, then moved inside the work area when any part of
// it lies outside. A rectangle inside the work area stays as stored.
Rect FitMainRect(const Rect* stored, const Rect& workArea);

// Settings values: a decimal number with an optional sign and nothing else.
bool ParseSettingInt(std::u16string_view text, int32_t* value);
// window/MainWindowDisplaySize: the number, 1 when missing or not a number.
int32_t DisplaySizeFrom(const std::u16string* text);
// window/FunctionWindowWidth: a number from 0 to 32767, else 318.
int32_t FunctionWidthFrom(const std::u16string* text);
// window/MenuWindowDisplaySize: "Minimize" gives the small menu, anything else the normal one.
bool MenuIsSmallFrom(const std::u16string* text);
// A Boolean of the settings: "-1" (or any non-zero number) true, "0" false; false (with
// *present false) when missing or not a number.
bool SettingBoolFrom(const std::u16string* text, bool* present);

// The accelerator table: the command of a key (GDK key value and modifiers; shift and alt must be
// up, control down exactly where the table says), 0 when the key has none.
inline constexpr uint16_t kCmdPrint = 0x8000;
inline constexpr uint16_t kCmdCloseFunction = 0x8001;
inline constexpr uint16_t kCmdMapCopy = 0x8002;
inline constexpr uint16_t kCmdSearch = 0x8003;
inline constexpr uint16_t kCmdRoute = 0x8039;
inline constexpr uint16_t kCmdBookmark = 0x803A;
inline constexpr uint16_t kCmdHelp = 0x803B;
inline constexpr uint16_t kCmdZoomIn = 0x803C;
inline constexpr uint16_t kCmdZoomOut = 0x803D;
inline constexpr uint16_t kCmdHome = 0x803E;
inline constexpr uint16_t kCmdUser = 0x8076;
uint16_t AcceleratorCommand(uint32_t keyval, bool control, bool shift, bool alt);

// The help address as it may be opened: at most 127 bytes in the ANSI code page, and an
// http or https address; false otherwise.
bool AcceptHelpUrl(std::u16string_view url, std::string* utf8);

}  // namespace vlnwindow
