// The application's top-level window: a skinned, captionless frame shaped from its skin (pure
// blue lies outside it). It lays out the menu pane at the top, the plug-in pane and the map
// window side by side with a draggable splitter between them, and the status pane at the
// bottom; it owns the controller, the overview map and the news window; it draws its own
// caption buttons, moves and sizes itself with a size grip, keeps its settings in section
// "window", and translates the application's keyboard accelerators.
//
// The window object drives it: it connects the frame (ConnectFrame), gives its own IDispatch
// and the script external item, calls CreateMainWindow, and later Layout, SetDisplayState,
// SetMenuSize, OpenFunction/CloseFunction, ShowNews/CloseNews, ShowVersionDialog, ShowLogoInfo,
// DestroyMainWindow and DisconnectFrame. The window calls back the window object by name
// (WindowMinimize, WindowMaximize, WindowNormalize, RefreshMap) and the frame by name.
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Programs/Applications/VLNWindow/mainwnd/MainLayout.h"
#include "Programs/Applications/VLNWindow/mainwnd/MainWindowParts.h"
#include "Programs/Applications/VLNWindow/skin/ControlerWindow.h"
#include "Programs/Applications/VLNWindow/skin/Skin.h"
#include "Programs/Applications/VLNWindow/skin/SkinWindow.h"
#include "core/Dispatch.h"
#include "core/WindowObject.h"
#include "platform/loop/loop.h"

typedef union _GdkEvent GdkEvent;

namespace vlnwindow {

inline constexpr char kMainWindowText[] = "NORVIK Veloranet";
inline constexpr char kMainWindowRole[] = "NORVIK Veloranet::MainWindow";

// Show commands of the display state.
inline constexpr int32_t kDisplayMaximized = 3;
inline constexpr int32_t kDisplayMinimized = 6;
inline constexpr int32_t kDisplayRestored = 9;

class CMainWindow : public core::CConnectFrame<CMainWindow>, public CSkinWindowBase {
public:
    enum Button { kHelp, kMinimize, kMaximize, kClose };
    static constexpr uintptr_t kButtonTimer = 100;

    explicit CMainWindow(MainWindowParts parts);
    ~CMainWindow() override;

    // Given by the window object before the window is created (references held).
    void SetWindowObject(IDispatch* windowObject);
    void SetExternal(IDispatch* external);

    // Creates the window at its stored rectangle (kept inside the work area) with all its
    // children, shows it, and maximises it when it was closed maximised. True when made.
    bool CreateMainWindow();
    // Saves the settings and destroys the window with its children.
    void DestroyMainWindow();
    // Each child loses its external item, its item in the external item and the frame; then
    // the news item goes and the frame is let go.
    bool DisconnectFrame() override;

    // Places the panes and the map window, then RefreshMap on the window object.
    void Layout();
    // The placement takes the show command (3 maximised, 6 minimised, 9 or 1 restored); the
    // current display state becomes the previous one when it differs.
    void SetDisplayState(int32_t showCommand);
    // "Normal" (74 pixels) or "Minimize" (24 pixels), then Layout.
    void SetMenuSize(bool normal);
    // A function plug-in shows its page in the plug-in pane / goes again.
    void OpenFunction(const std::u16string& name);
    void CloseFunction();
    void ShowNews();
    void CloseNews();
    void ShowVersionDialog();
    // The logo information dialog for a container of logo items (none for an empty one).
    void ShowLogoInfo(IDispatch* container);
    // An accelerator command (the table of MainLayout.h).
    void OnCommand(uint16_t command);
    // The map window has drawn (its kMapDrawnMessage).
    void OnMapDrawn() { redrawPending_ = false; }
    // The window's state changed (minimised, maximised or restored).
    void OnSizeState(int32_t showCommand);

    // The controller window: shown, or its place saved and hidden.
    void ShowControler(bool show);
    // True when the window is maximised.
    bool IsPlacementMaximized() const;
    // Brings the window to the front, maximised or in its normal state.
    void Activate(bool maximized);

    // State the window object reads and sets.
    int32_t CurrentDisplayState() const { return currentState_; }
    int32_t PreviousDisplayState() const { return previousState_; }
    bool maximized() const { return maximized_; }
    bool minimized() const { return minimized_; }
    void SetMaximizedFlag(bool on) { maximized_ = on; }
    void SetMinimizedFlag(bool on) { minimized_ = on; }
    bool IsFunctionOpen() const { return functionOpen_; }
    const std::u16string& OpenFunctionName() const { return functionName_; }
    const std::u16string& MenuSizeName() const { return menuSizeName_; }
    int32_t menuHeight() const { return menuHeight_; }
    int32_t paneWidth() const { return paneWidth_; }
    const MainLayout& layout() const { return layout_; }
    const Rect& splitterRect() const { return splitter_; }
    bool splitterDragging() const { return splitterDrag_; }
    bool resizing() const { return resizing_; }
    bool redrawPending() const { return redrawPending_; }
    const CSkinButton& button(Button b) const { return buttons_[b]; }
    const CMainSkin& skin() const { return skin_; }
    // The tooltip of a caption button as it stands now.
    std::u16string ButtonTooltip(Button b) const;
    loop::WindowId messageWindow() const { return messages_ ? messages_->id() : loop::WindowId(); }
    GtkWindow* Window() const;

    IMainPane* menuPane() const { return menu_.get(); }
    IMainPane* pluginPane() const { return plugin_.get(); }
    IMainPane* statusPane() const { return status_.get(); }
    IMainMapWindow* mapWindow() const { return map_.get(); }
    IMainSubMapWindow* subMapWindow() const { return subMap_.get(); }
    CControlerWindow* controler() const { return controler_.get(); }
    IMainNewsWindow* newsWindow() const { return news_.get(); }

    // The work area of the desktop the window lies on (screen coordinates).
    Rect WorkArea() const;

protected:
    void PaintFrame(cairo_t* cr) override;
    HitArea HitTest(int32_t x, int32_t y) override;
    void OnMouseMove(int32_t x, int32_t y) override;
    void OnLeftButtonDown(int32_t x, int32_t y) override;
    void OnLeftButtonUp(int32_t x, int32_t y) override;
    void OnDestroy() override;

private:
    intptr_t HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);
    static intptr_t PreTranslate(void* data, GtkWidget* widget, uint32_t message, GdkEvent* event);
    static int OnConfigure(GtkWidget*, void* event, void* self);
    static int OnWindowState(GtkWidget*, void* event, void* self);
    static int OnDeleteEvent(GtkWidget*, void*, void* self);
    static int OnScroll(GtkWidget*, void* event, void* self);
    static void OnActiveChanged(GtkWidget*, void*, void* self);
    static int OnQueryTooltip(GtkWidget*, int x, int y, int keyboard, void* tooltip, void* self);

    // The hit test of a pointer position (press: the left button went down there).
    HitArea NcHitTest(int32_t x, int32_t y, bool press);
    void OnCreate();
    void SaveSettings();
    int32_t Width() const;
    int32_t Height() const;
    void ComputeRects();
    void ComputeRects(int32_t width, int32_t height);
    void LayoutFor(int32_t width, int32_t height);
    void AddItem(const char16_t* name);
    void RemoveItem(const char16_t* name);
    void ConnectPane(IMainPane* pane, const char16_t* item);
    void DisconnectPane(IMainPane* pane, const char16_t* item);
    Rect PopupRect(const char16_t* key, bool controler);
    void ApplyPopupVisibility(const char16_t* key, bool controler);
    void InvokeWindowObject(const char16_t* name);
    void OpenHelp();
    void Zoom(int step);
    void GoHome();
    // Caption buttons: the hit test over all four (states updated); true when on one.
    bool HitButtons(int32_t x, int32_t y);
    void RedrawButtons();
    void SetCursor(const char* name);
    Point ToScreen(int32_t x, int32_t y) const;
    void MoveWindowTo(const Rect& r);
    void ShowSplitterBar(const Rect& windowRect);
    void HideSplitterBar();
    void AbandonDrags();
    void EndSplitterDrag();

    MainWindowParts parts_;
    com::DispPtr windowObject_;
    com::DispPtr external_;
    std::array<CSkinButton, 4> buttons_;
    std::unique_ptr<IMainMapWindow> map_;
    std::unique_ptr<IMainSubMapWindow> subMap_;
    std::unique_ptr<IMainPane> menu_, plugin_, status_;
    std::unique_ptr<CControlerWindow> controler_;
    std::unique_ptr<IMainNewsWindow> news_;
    bool newsItem_ = false;
    std::u16string functionName_;
    bool functionOpen_ = false;
    int32_t previousState_ = 0, currentState_ = 0;
    bool resizing_ = false;
    Rect grip_;
    bool maximized_ = false, minimized_ = false;
    std::u16string menuSizeName_;
    int32_t paneWidth_ = 0;
    int32_t menuHeight_ = kMenuNormalHeight;
    int32_t areaHeight_ = 0;
    Rect splitter_, splitterStart_;
    bool splitterDrag_ = false;
    int32_t grabOffset_ = 0;
    CMainSkin skin_;
    MainLayout layout_;
    Rect mapArea_;
    bool maximizeAtStart_ = false;
    bool redrawPending_ = false;
    // The size grip drag: the rectangle now and at its start, the cursor at its start.
    Rect rubberRect_, rubberStart_;
    Point rubberCursor_;
    // The normal-position rectangle (kept while the window is not maximised or minimised).
    Rect normalRect_;
    int32_t lastWidth_ = 0, lastHeight_ = 0;
    bool timerOn_ = false;
    std::string cursorName_;
    GtkWidget* splitterBar_ = nullptr;
    core::PreTranslateHandler preTranslate_{};
    std::unique_ptr<loop::MessageWindow> messages_;
};

// A logo item's fields as a logo information row: texts in the ANSI code page, the description
// cut to 5119 bytes (never inside a character) before a CR goes before each LF; a property
// that cannot be read stays empty.
LogoEntry LogoEntryFromItem(IDispatch* item);

}  // namespace vlnwindow
