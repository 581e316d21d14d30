// The overview map: a small floating window owned by the main window (the plug-in "SubM") that
// shows the main map's centre at a scale of its own, with the main map's range framed in red.
// It has a skinned frame with a close box and a size grip (200 x 200 to 400 x 400), its own
// view of the map module and its own scale menu, and moves the map like the map window does.
// It never writes Frame.Global. Moving and sizing the window are its own doing (no window
// manager is needed).
//
// CSubMapWindow is a COM object; the main window owns it through CSubMapWindowHolder
// (IMainSubMapWindow). GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Programs/Applications/VLNWindow/mainwnd/MainWindowParts.h"
#include "Programs/Applications/VLNWindow/mapwnd/MapWindowBase.h"
#include "Programs/Applications/VLNWindow/object/ShellPorts.h"
#include "Programs/Applications/VLNWindow/skin/Skin.h"
#include "Programs/Applications/VLNWindow/skin/SkinWindow.h"
#include "core/Dispatch.h"
#include "core/WindowObject.h"

namespace vlnwindow {

// The overview's built-in position and scale.
inline constexpr int32_t kSubDefaultLongitude = 128812365;
inline constexpr int32_t kSubDefaultLatitude = 32880435;
inline constexpr int32_t kSubDefaultRealScale = 12500;
inline constexpr int32_t kSubMinSize = 200;
inline constexpr int32_t kSubMaxSize = 400;

// The overview's frame: eight bitmaps around the window, the close box faces, and the window
// region made from the corner bitmaps.
class CSubSkin {
public:
    enum Part { kTopLeft, kTop, kTopRight, kLeft, kRight, kBottomLeft, kBottom, kBottomRight };
    CSubSkin();
    virtual ~CSubSkin() = default;

    // Makes the part rectangles and the region again when the size differs from the last one;
    // true when it did (the region is then set on the window when one is given).
    bool Build(GtkWidget* window, int32_t width, int32_t height);
    // The eight parts into their rectangles.
    void Paint(cairo_t* cr) const;
    // The close box face of the state (0 normal, 1 hover, 2 pressed).
    void DrawCloseBox(cairo_t* cr, const Rect& rect, int state) const;

    const Rect& PartRect(Part p) const { return parts_[p]; }
    const Region& region() const { return region_; }
    int builds() const { return builds_; }

private:
    std::array<Dib, 8> bitmaps_;
    std::array<Dib, 3> close_;
    Region cornerTL_, cornerTR_, cornerBL_, cornerBR_;
    std::array<Rect, 8> parts_{};
    Region region_;
    int32_t width_ = -1, height_ = -1;
    int builds_ = 0;
};

class CSubMapWindow : public core::IDispatchNoTIImpl<CSubMapWindow>,
                      public core::CConnectFrame<CSubMapWindow>,
                      public CSkinWindowBase,
                      public CMapWindowBase<CSubMapWindow>,
                      public IShellMapWindow {
public:
    static constexpr uintptr_t kCloseBoxTimer = 100;
    static constexpr uint32_t kCloseMessage = 0x0010;

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CSubMapWindow>* GetDispatchEntries();

    // --- what the main window asks (through CSubMapWindowHolder) ------------------------------
    void SetWindowObject(IDispatch* windowObject) { windowObject_ = windowObject; }
    bool ConnectFrame(IDispatch* frame) override;
    bool DisconnectFrame() override;
    // Created hidden at rect (screen coordinates), owned by the main window.
    bool Create(GtkWindow* owner, const Rect& rect);
    void ShowNormal(bool show);
    void DestroyWindow();
    void Shutdown();

    // --- IShellMapWindow ------------------------------------------------------------------------
    HRESULT SetPosition(int32_t longitude, int32_t latitude) override;
    HRESULT SetRealScale(int32_t realScale) override;
    void RepaintNow() override;
    HRESULT MoveMap(int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT SetObject(std::u16string_view, IDispatch*) override { return E_NOTIMPL; }
    HRESULT ActivateObject(std::u16string_view) override { return E_NOTIMPL; }
    HRESULT SetRouteDrawer(std::u16string_view, IDispatch*) override { return E_NOTIMPL; }
    HRESULT ActivateRouteDrawer(std::u16string_view) override { return E_NOTIMPL; }
    HRESULT GetViewPoint(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) override;
    void ClientToScreen(int32_t* x, int32_t* y) override;
    bool CopyToClipboard() override { return false; }
    com::DispPtr View() override { return view_; }
    // "SubM" started: shown, view reloaded / stopped: place and position saved, hidden.
    void ShowWindow() override;
    void HideWindow() override;
    void Focus() override;

    // --- the template's operations -------------------------------------------------------------
    HRESULT CreateView() override;
    HRESULT Draw(HDC hdc) override;

    // --- view events ----------------------------------------------------------------------------
    HRESULT OnPainting(DISPPARAMS* p, VARIANT*);
    HRESULT OnSuggestScale(DISPPARAMS* p, VARIANT*);
    HRESULT OnStartScreen(DISPPARAMS* p, VARIANT*);
    HRESULT OnEndScreen(DISPPARAMS* p, VARIANT*);
    HRESULT OnCompleteScaleMask(DISPPARAMS* p, VARIANT*);

    // --- input (client pixels) ------------------------------------------------------------------
    void OnLeftButtonDown(int32_t x, int32_t y) override;
    void OnMouseMove(int32_t x, int32_t y) override;
    void OnLeftButtonUp(int32_t x, int32_t y) override;
    void OnOtherButtonDown(unsigned button, int32_t x, int32_t y);
    void OnOtherButtonUp(unsigned button, int32_t x, int32_t y);
    // The wheel at the pointer; false when the pointer is not on the drag area.
    bool OnWheel(int32_t delta, unsigned state);
    bool OnKey(unsigned keyval);
    void OnSize(int32_t width, int32_t height);
    // The window became inactive: a running resize ends.
    void OnDeactivate();

    // State.
    bool shown() const { return shown_; }
    bool resizing() const { return resizing_; }
    bool redrawPending() const { return redrawPending_; }
    const CSkinButton& closeBox() const { return closeBox_; }
    const Rect& sizeGrip() const { return grip_; }
    const Rect& rubberRect() const { return rubberRect_; }
    const CSubSkin& skin() const { return *skin_; }
    // The rectangle (screen coordinates) the window was last moved to or created at.
    const Rect& windowRect() const { return windowRect_; }

    // The template's hooks.
    GtkWidget* EventWidget() const { return Widget(); }
    const char16_t* ScaleSource() const { return u"SubMapWindow"; }
    IDispatch* SinkDispatch() { return Dispatch(); }
    Rect ClientRect() const { return Rect{0, 0, width_, height_}; }
    GtkWindow* TopWindow() const { return Widget() ? GTK_WINDOW(Widget()) : nullptr; }
    intptr_t HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

protected:
    CSubMapWindow();
    ~CSubMapWindow() override;
    template <class, class>
    friend class com::Object;

    void PaintFrame(cairo_t* cr) override;
    HitArea HitTest(int32_t, int32_t) override { return HitArea::kClient; }
    void OnDestroy() override;

private:
    void ComputeRects();
    bool InDragArea(int32_t x, int32_t y) const;
    void PlaceCursor(int32_t x, int32_t y);
    void MoveWindowTo(const Rect& r);
    Rect WorkArea() const;
    Point ToScreen(int32_t x, int32_t y) const;
    void SaveState(bool visibility);

    static int OnButtonPressSignal(GtkWidget*, GdkEventButton* e, void* self);
    static int OnButtonReleaseSignal(GtkWidget*, GdkEventButton* e, void* self);
    static int OnScrollSignal(GtkWidget*, GdkEventScroll* e, void* self);
    static int OnKeySignal(GtkWidget*, GdkEventKey* e, void* self);
    static int OnConfigureSignal(GtkWidget*, GdkEventConfigure* e, void* self);
    static int OnDeleteSignal(GtkWidget*, GdkEvent*, void* self);
    static void OnActiveChanged(GtkWidget* w, GParamSpec*, void* self);
    static intptr_t PreTranslate(void* data, GtkWidget*, uint32_t message, GdkEvent* event);

    uint32_t cookie_ = 0;
    bool shown_ = false;
    CSkinButton closeBox_;
    std::unique_ptr<CSubSkin> skin_;
    bool redrawPending_ = false;
    bool resizing_ = false;
    Rect grip_;
    // The size-grip drag: the rectangle now and at its start, the pointer at its start.
    Rect rubberRect_, rubberStart_;
    Point rubberCursor_;
    // The caption drag: the pointer and the window's place at its start.
    bool moving_ = false;
    Point moveCursor_, moveOrigin_;
    bool closeTimer_ = false;
    Rect windowRect_;
    int32_t width_ = 0, height_ = 0;
    core::PreTranslateHandler preTranslate_{};
};

// The main window's hold on the overview.
class CSubMapWindowHolder : public IMainSubMapWindow {
public:
    CSubMapWindowHolder();
    ~CSubMapWindowHolder() override;

    void SetWindowObject(IDispatch* windowObject) override { if (window_) window_->SetWindowObject(windowObject); }
    bool ConnectFrame(IDispatch* frame) override { return window_ && window_->ConnectFrame(frame); }
    bool DisconnectFrame() override { return window_ && window_->DisconnectFrame(); }
    bool Create(GtkWindow* owner, const Rect& rect) override { return window_ && window_->Create(owner, rect); }
    void ShowNormal(bool show) override { if (window_) window_->ShowNormal(show); }
    bool IsVisible() const override { return window_ && window_->IsVisible(); }
    int32_t RealScale() const override { return window_ ? window_->RealScale() : 0; }
    void Destroy() override { if (window_) window_->DestroyWindow(); }

    CSubMapWindow* window() const { return window_.Get(); }

private:
    com::Ptr<CSubMapWindow> window_;
};

}  // namespace vlnwindow
