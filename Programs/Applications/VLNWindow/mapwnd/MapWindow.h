// The map window: the large child of the main window in which the user sees and moves the map.
// It holds one view of the map module (Frame.Map's CreateView), draws it at every paint, turns
// mouse and keys into Frame.SetPosition / SetRealScale / SetActiveSpot requests, carries out
// the frame's position, scale, scroll and layer events that the window object passes on, and
// is the one window that writes the centre and scale into Frame.Global. It is the sink of its
// view's events and offers the map's context menu.
//
// CMapWindow is a COM object (held by reference); the main window owns it through
// CMapWindowHolder (IMainMapWindow), whose end takes the window down and breaks the view's
// reference on its sink. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Programs/Applications/VLNWindow/mainwnd/MainWindowParts.h"
#include "Programs/Applications/VLNWindow/mapwnd/MapWindowBase.h"
#include "Programs/Applications/VLNWindow/object/ShellPorts.h"
#include "core/Dispatch.h"

namespace vlnwindow {

// The built-in start: 139°46'13.4" E, 35°40'39.7" N at 1/3,125.
inline constexpr int32_t kDefaultLongitude = 128812400;
inline constexpr int32_t kDefaultLatitude = 32880550;
inline constexpr int32_t kDefaultRealScale = 3125;

// The context menu's entries.
enum MapMenuCommand : uint32_t {
    kMenuMapPrint = 1040,
    kMenuMapCopy = 1041,
    kMenuLogoInfo = 1042,
    kMenuAddSpot = 1043,
    kMenuHistoryHeading = 1044,
    kMenuBack = 1045,
    kMenuFirstHistory = 1046,
    kMenuLastHistory = 1065,
    kMenuHome = 1067,
    kSepAfterAddSpot = 1068,
    kSepAfterLogo = 1069,
    kSepAfterScales = 1070,
    kSepAfterHistory = 1071,
    kSepAfterHome = 1072,
    kSepAfterCopy = 1073,
    kSepBeforeHistory = 1074,
};
inline constexpr int kMaxHistoryEntries = 20;

class CMapWindow : public core::IDispatchNoTIImpl<CMapWindow>,
                   public core::CConnectFrame<CMapWindow>,
                   public CMapWindowBase<CMapWindow>,
                   public IShellMapWindow {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CMapWindow>* GetDispatchEntries();

    // --- what the main window asks (through CMapWindowHolder) ---------------------------------
    void SetWindowObject(IDispatch* windowObject) { windowObject_ = windowObject; }
    // Keeps the frame and takes Frame.Map.
    bool ConnectFrame(IDispatch* frame) override;
    bool DisconnectFrame() override;
    // Creates the visible child at the rectangle of the parent (a GtkFixed) and its view.
    bool Create(GtkWidget* parent, const Rect& rect);
    void Move(const Rect& rect);
    void DestroyWindow();
    void SetOwner(loop::WindowId owner) { owner_ = owner; }
    int32_t ClientWidth() const { return width_; }
    bool HasFocus() const;
    // The window goes, its timers and the view's hold on it too (the view is let go).
    void Shutdown();

    // --- IShellMapWindow ------------------------------------------------------------------------
    HRESULT SetPosition(int32_t longitude, int32_t latitude) override;
    HRESULT SetRealScale(int32_t realScale) override;
    void RepaintNow() override;
    HRESULT MoveMap(int32_t xPixel, int32_t yPixel) override;
    HRESULT SetObject(std::u16string_view id, IDispatch* layer) override;
    HRESULT ActivateObject(std::u16string_view id) override;
    HRESULT SetRouteDrawer(std::u16string_view id, IDispatch* layer) override;
    HRESULT ActivateRouteDrawer(std::u16string_view id) override;
    HRESULT GetViewPoint(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) override;
    void ClientToScreen(int32_t* x, int32_t* y) override;
    bool CopyToClipboard() override;
    com::DispPtr View() override { return view_; }
    void ShowWindow() override {}
    void HideWindow() override {}
    void Focus() override;

    // --- the template's operations -------------------------------------------------------------
    HRESULT CreateView() override;
    HRESULT Draw(HDC hdc) override;

    // --- view events (the sink's names) ---------------------------------------------------------
    HRESULT OnPainting(DISPPARAMS* p, VARIANT*);
    HRESULT OnSuggestScale(DISPPARAMS* p, VARIANT*);
    HRESULT OnCompleteLandName(DISPPARAMS* p, VARIANT*);
    HRESULT OnCompleteScaleMask(DISPPARAMS* p, VARIANT*);
    HRESULT OnStartScreen(DISPPARAMS* p, VARIANT*);
    HRESULT OnEndScreen(DISPPARAMS* p, VARIANT*);

    // --- input, as the widget's events deliver it (client pixels, GDK modifier state) ---------
    void OnButtonDown(unsigned button, int32_t x, int32_t y, unsigned state);
    void OnMouseMove(int32_t x, int32_t y);
    void OnButtonUp(unsigned button, int32_t x, int32_t y, unsigned state);
    // The wheel: 120 per notch, positive away from the user. False when the window does not
    // have the focus (the wheel is not for it then).
    bool OnWheel(int32_t delta, unsigned state);
    bool OnKey(unsigned keyval);
    void OnSize(int32_t width, int32_t height);

    // What the context menu last opened with.
    int32_t clickedLongitude() const { return clickedLon_; }
    int32_t clickedLatitude() const { return clickedLat_; }
    int32_t clickedScaleId() const { return clickedScaleId_; }
    const std::u16string& spotPluginName() const { return spotPlugin_; }
    CPopupMenu* contextMenu() const { return scaleMenu_.get(); }

    // The template's hooks.
    GtkWidget* EventWidget() const { return widget_; }
    const char16_t* ScaleSource() const { return u"MapWindow"; }
    IDispatch* SinkDispatch() { return Dispatch(); }
    Rect ClientRect() const { return Rect{0, 0, width_, height_}; }
    GtkWindow* TopWindow() const;
    intptr_t HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

protected:
    CMapWindow() = default;
    ~CMapWindow() override;
    template <class, class>
    friend class com::Object;

private:
    void BuildContextMenu();
    void OpenContextMenu(int32_t x, int32_t y);
    void UpdateHistory(IDispatch* global);
    void AddSpotAtClicked();
    void GoHome();
    std::u16string AskSpotPluginName();
    com::DispPtr Global() const;

    static int OnDrawSignal(GtkWidget*, cairo_t* cr, void* self);
    static void OnSizeAllocate(GtkWidget*, GdkRectangle* a, void* self);
    static int OnButtonPressSignal(GtkWidget*, GdkEventButton* e, void* self);
    static int OnButtonReleaseSignal(GtkWidget*, GdkEventButton* e, void* self);
    static int OnMotionSignal(GtkWidget*, GdkEventMotion* e, void* self);
    static int OnScrollSignal(GtkWidget*, GdkEventScroll* e, void* self);
    static int OnKeySignal(GtkWidget*, GdkEventKey* e, void* self);
    static void OnRealize(GtkWidget*, void* self);
    static void OnWidgetDestroyed(GtkWidget*, void* self);

    uint32_t cookie_ = 0;
    int32_t clickedLon_ = 0, clickedLat_ = 0, clickedScaleId_ = 0;
    int32_t logoRadius_ = 0;
    std::u16string spotPlugin_;
    loop::WindowId owner_;
    GtkWidget* widget_ = nullptr;
    GtkWidget* parent_ = nullptr;
    int32_t width_ = 0, height_ = 0;
};

// The main window's hold on the map window.
class CMapWindowHolder : public IMainMapWindow {
public:
    CMapWindowHolder();
    ~CMapWindowHolder() override;

    bool Create(GtkWidget* parent, const Rect& rect) override { return window_ && window_->Create(parent, rect); }
    void Move(const Rect& rect) override { if (window_) window_->Move(rect); }
    void Destroy() override { if (window_) window_->DestroyWindow(); }
    void SetWindowObject(IDispatch* windowObject) override { if (window_) window_->SetWindowObject(windowObject); }
    bool ConnectFrame(IDispatch* frame) override { return window_ && window_->ConnectFrame(frame); }
    bool DisconnectFrame() override { return window_ && window_->DisconnectFrame(); }
    void SetOwner(loop::WindowId owner) override { if (window_) window_->SetOwner(owner); }
    int32_t Longitude() const override { return window_ ? window_->Longitude() : 0; }
    int32_t Latitude() const override { return window_ ? window_->Latitude() : 0; }
    int32_t RealScale() const override { return window_ ? window_->RealScale() : 0; }
    int32_t ClientWidth() const override { return window_ ? window_->ClientWidth() : 0; }
    bool HasFocus() const override { return window_ && window_->HasFocus(); }
    void Focus() override { if (window_) window_->Focus(); }

    CMapWindow* window() const { return window_.Get(); }

private:
    com::Ptr<CMapWindow> window_;
};

}  // namespace vlnwindow
