// The part the map window and the overview map window share: one map view of the map module
// drawn into the window, the current centre and scale, the scale menu, and the mouse and key
// handling that turns input into position and scale requests to the frame: dragging, the
// one-second glide to a clicked point (timer 105), continuous scrolling around a grab point
// (timer 106, with the grabber window), the wheel and the arrow keys.
//
// T is the window class (CMapWindow or CSubMapWindow). It derives from core::CConnectFrame<T>
// (the frame) and from this template, and supplies:
//   GtkWidget* EventWidget() const;        the widget that takes the input and shows the map
//   const char16_t* ScaleSource() const;   "MapWindow" or "SubMapWindow"
//   IDispatch* SinkDispatch();             the view event sink (its own IDispatch)
//   Rect ClientRect() const;               the client rectangle (0, 0, width, height)
//   GtkWindow* TopWindow() const;          the window that owns the grabber and the menus
// and overrides the five operations.
//
// Time comes from an injectable clock (milliseconds), the pointer from an injectable source
// (screen pixels), so the glide and the scrolling run in tests without waiting. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>

#include "platform/gdi/view_window.h"
#include "Programs/Applications/VLNWindow/mapwnd/MapWindowCommon.h"
#include "Programs/Applications/VLNWindow/menus/PopupMenu.h"
#include "Programs/Applications/VLNWindow/skin/GrabberHome.h"
#include "Programs/Applications/VLNWindow/dib/Geometry.h"
#include "Programs/Applications/VLNWindow/util/WindowUtil.h"
#include "core/ScaleTable.h"
#include "platform/gdi/image_dc.h"
#include "platform/loop/loop.h"

namespace vlnwindow {

template <class T>
class CMapWindowBase : public gdi::IViewWindow {
public:
    using Clock = std::function<uint32_t()>;
    using PointerSource = std::function<bool(Point*)>;

    static constexpr uintptr_t kGlideTimer = 105;
    static constexpr uintptr_t kScrollTimer = 106;
    static constexpr uint32_t kGlidePeriodMs = 50;
    static constexpr uint32_t kScrollPeriodMs = 35;
    static constexpr uint32_t kFirstScaleCommand = 1025;
    static constexpr uint32_t kLastScaleCommand = 1038;
    static constexpr int32_t kArrowStep = 30;

    CMapWindowBase()
        : messages_(std::make_unique<loop::MessageWindow>(
              [this](uint32_t msg, uintptr_t wparam, intptr_t lparam) { return RouteMessage(msg, wparam, lparam); })),
          viewWindow_(this),
          drawRectHandle_(&drawRect_) {}
    ~CMapWindowBase() override {
        // Timers go with the message window; the grabber and the menu with their owners.
        messages_.reset();
        grabber_.reset();
        scaleMenu_.reset();
    }
    CMapWindowBase(const CMapWindowBase&) = delete;
    CMapWindowBase& operator=(const CMapWindowBase&) = delete;

    // The five operations, in slot order.
    // Creates the view (at window creation): S_OK or E_FAIL.
    virtual HRESULT CreateView() = 0;
    // Draws the map into the device context of that handle.
    virtual HRESULT Draw(HDC hdc) = 0;
    virtual HRESULT SetPosition(int32_t longitude, int32_t latitude) = 0;
    virtual HRESULT SetRealScale(int32_t realScale) = 0;
    // Draws into the window at once.
    virtual void RepaintNow() = 0;

    // gdi::IViewWindow: the view asks for a repaint.
    void InvalidateRect(const gdi::Rect* rect, bool) override {
        GtkWidget* w = Self()->EventWidget();
        if (!w) return;
        fresh_ = false;
        if (rect && rect->right > rect->left && rect->bottom > rect->top)
            gtk_widget_queue_draw_area(w, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        else
            gtk_widget_queue_draw(w);
    }

    // State.
    int32_t Longitude() const { return lon_; }
    int32_t Latitude() const { return lat_; }
    int32_t RealScale() const { return scale_; }
    int32_t ScaleMask() const { return scaleMask_; }
    const Rect& ViewRect() const { return viewRect_; }
    bool dragging() const { return dragging_; }
    bool scrolling() const { return scrolling_; }
    bool moved() const { return moved_; }
    bool buttonDown() const { return buttonDown_; }
    bool TimerRunning(uintptr_t id) const {
        return id == kGlideTimer ? glideTimer_ : id == kScrollTimer ? scrollTimer_ : false;
    }
    const com::DispPtr& view() const { return view_; }
    CPopupMenu* scaleMenu() const { return scaleMenu_.get(); }
    CGrabberHome* grabber() const { return grabber_.get(); }
    // The last picture drawn (null before the first drawing).
    const gdi::ImageDC* Image() const { return image_.get(); }
    loop::WindowId messageWindow() const { return messages_ ? messages_->id() : loop::WindowId(); }
    // The map cursor shown now (390, 391) or 0 for a system cursor.
    int cursor() const { return cursor_; }

    // Tests: the clock, the pointer and a timer tick.
    void SetClockForTesting(Clock clock) { clock_ = std::move(clock); }
    void SetPointerForTesting(PointerSource source) { pointer_ = std::move(source); }
    void FireTimerForTesting(uintptr_t id) { RouteMessage(loop::kTimerMessage, id, 0); }

protected:
    T* Self() { return static_cast<T*>(this); }
    const T* Self() const { return static_cast<const T*>(this); }
    IDispatch* FrameDispatch() const { return Self()->Frame().Get(); }

    uint32_t Now() const {
        if (clock_) return clock_();
        return static_cast<uint32_t>(g_get_monotonic_time() / 1000);
    }

    // Messages of the window: timers, posted menu entries; T handles the rest.
    intptr_t RouteMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
        if (msg == loop::kTimerMessage) {
            if (wparam == kGlideTimer) {
                GlideTick();
                return 0;
            }
            if (wparam == kScrollTimer) {
                ScrollTick();
                return 0;
            }
        }
        if (msg >= kFirstScaleCommand && msg <= kLastScaleCommand) {
            CallFrameSetRealScale(FrameDispatch(), Self()->ScaleSource(),
                                  ScaleIndexToRealScale(static_cast<int32_t>(msg - kFirstScaleCommand)));
            return 0;
        }
        return Self()->HandleMessage(msg, wparam, lparam);
    }

    // --- the view -------------------------------------------------------------------------------

    // Map.CreateView, view.Advise(sink, cookie), view.SetOwnerWindow(this window's view handle).
    HRESULT MakeView(uint32_t* cookie) {
        if (!mapObject_) return E_FAIL;
        com::DispPtr view;
        if (FAILED(CallByName(mapObject_.Get(), u"CreateView", {com::Variant::ByRef(VT_DISPATCH, view.Out())})) ||
            !view)
            return E_FAIL;
        view_ = view;
        uint32_t c = 0;
        if (FAILED(CallByName(view_.Get(), u"Advise",
                              {com::Variant(Self()->SinkDispatch()), com::Variant::ByRef(VT_UI4, &c)})))
            return E_FAIL;
        *cookie = c;
        if (FAILED(CallByName(view_.Get(), u"SetOwnerWindow", {com::Variant(viewWindow_.get())}))) return E_FAIL;
        return S_OK;
    }

    // Lets the view go (its sink registration first, so neither keeps the other).
    void DropView(uint32_t* cookie) {
        if (view_ && *cookie) CallByName(view_.Get(), u"UnAdvise", {com::Variant(*cookie)});
        *cookie = 0;
        view_ = nullptr;
    }

    // Keeps the centre and writes it into the view.
    HRESULT PutViewPosition(int32_t longitude, int32_t latitude) {
        lon_ = longitude;
        lat_ = latitude;
        if (!view_) return E_FAIL;
        com::Variant lon(longitude), lat(latitude);
        const HRESULT a = view_.PutPropertyByName(u"Longitude", &lon);
        const HRESULT b = view_.PutPropertyByName(u"Latitude", &lat);
        return FAILED(a) || FAILED(b) ? E_FAIL : S_OK;
    }

    // Keeps the scale, writes it into the view and moves the radio mark; E_FAIL when the view
    // refused it.
    HRESULT PutViewScale(int32_t realScale) {
        scale_ = realScale;
        MarkScale();
        if (!view_) return E_FAIL;
        com::Variant v(realScale);
        return FAILED(view_.PutPropertyByName(u"RealScale", &v)) ? E_FAIL : S_OK;
    }

    // The border, the clip and the view's drawing into the DC of the handle; E_FAIL when the
    // view's Draw failed.
    HRESULT DrawView(HDC hdc) {
        gdi::DeviceContext* dc = gdi::LookupDC(hdc);
        if (!dc || !view_) return E_FAIL;
        const Rect& r = viewRect_;
        DrawSunkenBorder(dc, r);
        drawRect_ = gdi::Rect{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        const std::optional<gdi::Rect> saved = dc->GetClip();
        dc->SetClip(gdi::Rect{drawRect_.left, drawRect_.top, drawRect_.right, drawRect_.bottom});
        const HRESULT hr = CallByName(view_.Get(), u"Draw",
                                      {com::Variant(static_cast<uint32_t>(hdc)), com::Variant(drawRectHandle_.get())});
        dc->SetClip(saved);
        return FAILED(hr) ? E_FAIL : S_OK;
    }

    // The view's SetViewRange with the drawn area (the view rectangle inset by 2).
    void PutViewRange() {
        if (!view_) return;
        rangeRect_ = gdi::Rect{viewRect_.left + 2, viewRect_.top + 2, viewRect_.right - 2, viewRect_.bottom - 2};
        gdi::ScopedRectHandle handle(&rangeRect_);
        CallByName(view_.Get(), u"SetViewRange", {com::Variant(handle.get())});
    }

    // Draws the whole client area into the picture now (the window's own device context).
    void Render() {
        const Rect client = Self()->ClientRect();
        if (client.Width() <= 0 || client.Height() <= 0) return;
        if (!image_ || image_->Width() != client.Width() || image_->Height() != client.Height())
            image_ = std::make_unique<gdi::ImageDC>(client.Width(), client.Height(), 0xFFFFFF);
        gdi::ScopedDCHandle hdc(image_.get());
        // A repaint the view asks for while it draws counts (it clears the flag again).
        fresh_ = true;
        Draw(hdc.get());
    }

    // The "draw" of the widget: the picture drawn again unless a repaint just made it, then
    // shown.
    void PaintWidget(cairo_t* cr) {
        if (!fresh_ || !image_) Render();
        fresh_ = false;
        if (image_) PaintImage(cr, *image_, 0, 0);
    }

    // Repaint now: drawn at once and shown with the next frame of the widget.
    void RenderAndShow() {
        Render();
        if (GtkWidget* w = Self()->EventWidget()) gtk_widget_queue_draw(w);
    }

    // The other map's range around this view's centre, framed in red on the DC.
    HRESULT FrameOtherRange(HDC hdc, const char16_t* otherId) {
        gdi::DeviceContext* dc = gdi::LookupDC(hdc);
        if (!dc || !windowObject_ || !view_) return E_FAIL;
        int32_t lon = lon_, lat = lat_;
        GetI4Property(view_.Get(), u"Longitude", &lon);
        GetI4Property(view_.Get(), u"Latitude", &lat);
        int32_t w = 0, s = 0, e = 0, n = 0;
        if (FAILED(CallByName(windowObject_.Get(), u"GetMapRange",
                              {com::Variant(std::u16string_view(otherId)), com::Variant::ByRef(VT_I4, &w),
                               com::Variant::ByRef(VT_I4, &s), com::Variant::ByRef(VT_I4, &e),
                               com::Variant::ByRef(VT_I4, &n), com::Variant(lon), com::Variant(lat)})))
            return E_FAIL;
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (FAILED(ViewViewPoint(view_.Get(), w, s, &x0, &y0)) || FAILED(ViewViewPoint(view_.Get(), e, n, &x1, &y1)))
            return E_FAIL;
        dc->FrameRect(gdi::Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}, kRangeFrame);
        return S_OK;
    }

    // --- the scale menu -------------------------------------------------------------------------

    CPopupMenu& Menu() {
        if (!scaleMenu_) scaleMenu_ = std::make_unique<CPopupMenu>();
        return *scaleMenu_;
    }

    // The fourteen radio items, 1/6,400,000 (1038) at the top down to 1/781 (1025).
    void AddScaleItems() {
        for (int32_t id = GetMaxScaleIndex(); id >= 0; --id) {
            MenuItemInfo info;
            info.fMask = MIIM_ID | MIIM_TYPE | MIIM_STATE | MIIM_CHECKMARKS;
            info.fType = MFT_STRING | MFT_RADIOCHECK;
            info.wID = kFirstScaleCommand + static_cast<uint32_t>(id);
            info.text = FormatScaleText(ScaleIndexToRealScale(id));
            Menu().InsertItem(info);
        }
        MarkScale();
    }

    void AddSeparator(uint32_t command) {
        MenuItemInfo info;
        info.fMask = MIIM_ID | MIIM_TYPE;
        info.fType = MFT_SEPARATOR;
        info.wID = command;
        Menu().InsertItem(info);
    }

    void AddItem(uint32_t command, const char16_t* text) {
        MenuItemInfo info;
        info.fMask = MIIM_ID | MIIM_TYPE;
        info.fType = MFT_STRING;
        info.wID = command;
        info.text = text;
        Menu().InsertItem(info);
    }

    void MarkScale() {
        if (scaleMenu_ && scale_ > 0)
            scaleMenu_->CheckRadioItem(kFirstScaleCommand + static_cast<uint32_t>(core::RealScaleToScaleIndex(scale_)));
    }

    // Item 1025 + n is enabled exactly when bit n of the mask is set.
    void EnableScalesByMask(int32_t mask) {
        scaleMask_ = mask;
        for (int32_t n = 0; n <= GetMaxScaleIndex(); ++n)
            Menu().EnableItem(kFirstScaleCommand + static_cast<uint32_t>(n), (static_cast<uint32_t>(mask) >> n) & 1u);
    }

    // --- pointer, capture, cursor ---------------------------------------------------------------

    void SetCursor(int mapCursor) {
        if (cursor_ == mapCursor) return;
        cursor_ = mapCursor;
        SetWidgetCursor(Self()->EventWidget(), mapCursor);
    }
    void SetSystemCursor(const char* name) {
        cursor_ = 0;
        SetWidgetNamedCursor(Self()->EventWidget(), name);
    }

    void Capture() {
        GtkWidget* w = Self()->EventWidget();
        if (!w || captured_) return;
        gtk_grab_add(w);
        captured_ = true;
    }
    void ReleaseCapture() {
        GtkWidget* w = Self()->EventWidget();
        if (captured_ && w) gtk_grab_remove(w);
        captured_ = false;
    }

    // The client origin on the screen.
    Point ScreenOrigin() const {
        Point p;
        GtkWidget* w = Self()->EventWidget();
        GdkWindow* gw = w ? gtk_widget_get_window(w) : nullptr;
        if (!gw) return p;
        int ox = 0, oy = 0;
        gdk_window_get_origin(gw, &ox, &oy);
        if (!gtk_widget_get_has_window(w)) {
            GtkAllocation a;
            gtk_widget_get_allocation(w, &a);
            ox += a.x;
            oy += a.y;
        }
        return Point{ox, oy};
    }

    bool PointerOnScreen(Point* p) const { return pointer_ ? pointer_(p) : ScreenPointer(p); }

    // The pointer in client coordinates.
    bool PointerInClient(Point* p) const {
        Point s;
        if (!PointerOnScreen(&s)) return false;
        const Point o = ScreenOrigin();
        *p = Point{s.x - o.x, s.y - o.y};
        return true;
    }

    // The window under a screen point is this one: inside the client area and not on the
    // grabber window, which lies above it.
    bool WindowUnderIsThis(const Point& s) const {
        const Point o = ScreenOrigin();
        if (!Self()->ClientRect().Contains(s.x - o.x, s.y - o.y)) return false;
        if (grabber_ && grabber_->Widget() && gtk_widget_get_visible(grabber_->Widget())) {
            const Rect g{grabberAt_.x, grabberAt_.y, grabberAt_.x + CGrabberHome::kSize, grabberAt_.y + CGrabberHome::kSize};
            if (g.Contains(s.x, s.y)) return false;
        }
        return true;
    }

    // --- dragging -------------------------------------------------------------------------------

    // A button went down at a client point: the drag starts. E_FAIL when the position under
    // the point cannot be had (the flags stay set, as the handler ends there).
    HRESULT BeginDrag(int32_t x, int32_t y) {
        StopDragAndScroll();
        Capture();
        moved_ = false;
        dragging_ = true;
        buttonDown_ = true;
        downPoint_ = Point{x, y};
        SetCursor(kCursorDragging);
        if (!view_) return E_FAIL;
        return ViewMapPoint(view_.Get(), x, y, &grabLon_, &grabLat_);
    }

    // The pointer moved to a client point: while dragging the grabbed position stays under it.
    HRESULT DragTo(int32_t x, int32_t y) {
        if (!dragging_) return S_OK;
        moved_ = true;
        int32_t lon = 0, lat = 0;
        if (!view_ || FAILED(ViewMapPoint(view_.Get(), x, y, &lon, &lat))) return E_FAIL;
        const int32_t cl = static_cast<int32_t>(int64_t{lon_} + grabLon_ - lon);
        const int32_t ct = static_cast<int32_t>(int64_t{lat_} + grabLat_ - lat);
        return CallFrameSetPosition(FrameDispatch(), cl, ct, u"");
    }

    // A running drag or continuous scroll stops: flags cleared, timer 106 killed, capture
    // released, grabber window gone.
    void StopDragAndScroll() {
        if (!dragging_ && !scrolling_) return;
        dragging_ = false;
        scrolling_ = false;
        KillTimer(kScrollTimer);
        ReleaseCapture();
        if (grabber_) grabber_->Destroy();
    }

    // --- the glide ------------------------------------------------------------------------------

    // The centre glides to the position under the client point within a second.
    HRESULT StartGlide(int32_t x, int32_t y) {
        int32_t lon = 0, lat = 0;
        if (!view_ || FAILED(ViewMapPoint(view_.Get(), x, y, &lon, &lat))) return E_FAIL;
        animTargetLon_ = lon;
        animTargetLat_ = lat;
        animStartLon_ = lon_;
        animStartLat_ = lat_;
        animStart_ = Now();
        SetTimer(kGlideTimer, kGlidePeriodMs);
        return S_OK;
    }

    void GlideTick() {
        const uint32_t t = 1000u - (Now() - animStart_);
        int32_t lon = animTargetLon_, lat = animTargetLat_;
        if (t < 1000u) {
            // An ease-out: fast at first, slow at the end.
            const double f = std::cos(static_cast<double>(t) * (std::numbers::pi / 2.0) / 1000.0);
            lon = animStartLon_ + static_cast<int32_t>(f * (static_cast<double>(animTargetLon_) - animStartLon_));
            lat = animStartLat_ + static_cast<int32_t>(f * (static_cast<double>(animTargetLat_) - animStartLat_));
        } else {
            KillTimer(kGlideTimer);
        }
        CallFrameSetPosition(FrameDispatch(), lon, lat, u"");
    }

    // --- continuous scrolling -------------------------------------------------------------------

    void StartScroll(int32_t x, int32_t y) {
        scrollPoint_ = Point{x, y};
        const Point o = ScreenOrigin();
        grabberAt_ = Point{o.x + x - CGrabberHome::kSize / 2, o.y + y - CGrabberHome::kSize / 2};
        if (!grabber_) grabber_ = std::make_unique<CGrabberHome>();
        grabber_->Destroy();
        if (grabber_->Create(Self()->TopWindow(), grabberAt_.x, grabberAt_.y)) {
            gtk_window_set_keep_above(GTK_WINDOW(grabber_->Widget()), TRUE);
            grabber_->Show();
        }
        scrolling_ = true;
        SetTimer(kScrollTimer, kScrollPeriodMs);
        Capture();
    }

    void ScrollTick() {
        Point s;
        if (!PointerOnScreen(&s) || !WindowUnderIsThis(s)) return;
        KillTimer(kScrollTimer);
        const Point o = ScreenOrigin();
        int32_t gl = 0, gt = 0, cl = 0, ct = 0;
        if (view_ && SUCCEEDED(ViewMapPoint(view_.Get(), scrollPoint_.x, scrollPoint_.y, &gl, &gt)) &&
            SUCCEEDED(ViewMapPoint(view_.Get(), s.x - o.x, s.y - o.y, &cl, &ct))) {
            const int32_t lon = static_cast<int32_t>(int64_t{lon_} - (int64_t{gl} - cl) / 4);
            const int32_t lat = static_cast<int32_t>(int64_t{lat_} - (int64_t{gt} - ct) / 4);
            CallFrameSetPosition(FrameDispatch(), lon, lat, u"");
        }
        // The position call may have stopped the scrolling (a nested loop); start again only
        // while it runs.
        if (scrolling_) SetTimer(kScrollTimer, kScrollPeriodMs);
    }

    // The middle button came up: a running drag or scroll stops, else scrolling starts.
    void MiddleButtonUp(int32_t x, int32_t y) {
        ReleaseCapture();
        if (dragging_ || scrolling_)
            StopDragAndScroll();
        else
            StartScroll(x, y);
    }

    // --- wheel and keys -------------------------------------------------------------------------

    // Exactly Shift: the centre moves delta / 4 pixels north (south for a negative delta).
    // Otherwise one scale step: out for a positive delta, in for zero or a negative one.
    HRESULT Wheel(int32_t delta, bool shiftOnly) {
        if (shiftOnly) {
            int32_t x = 0, y = 0, lon = 0, lat = 0;
            if (!view_ || FAILED(ViewViewPoint(view_.Get(), lon_, lat_, &x, &y))) return E_FAIL;
            y -= delta / 4;
            if (FAILED(ViewMapPoint(view_.Get(), x, y, &lon, &lat))) return E_FAIL;
            return CallFrameSetPosition(FrameDispatch(), lon, lat, u"");
        }
        int32_t id = core::RealScaleToScaleIndex(scale_);
        id = delta > 0 ? std::min(id + 1, GetMaxScaleIndex()) : std::max(id - 1, 0);
        return CallFrameSetRealScale(FrameDispatch(), Self()->ScaleSource(), ScaleIndexToRealScale(id));
    }

    // The arrow keys move the centre's pixel by 30 pixels; true when the key was an arrow key.
    bool ArrowKey(unsigned keyval) {
        int32_t dx = 0, dy = 0;
        switch (keyval) {
            case GDK_KEY_Left: case GDK_KEY_KP_Left: dx = -kArrowStep; break;
            case GDK_KEY_Right: case GDK_KEY_KP_Right: dx = kArrowStep; break;
            case GDK_KEY_Up: case GDK_KEY_KP_Up: dy = -kArrowStep; break;
            case GDK_KEY_Down: case GDK_KEY_KP_Down: dy = kArrowStep; break;
            default: return false;
        }
        int32_t x = 0, y = 0, lon = 0, lat = 0;
        if (!view_ || FAILED(ViewViewPoint(view_.Get(), lon_, lat_, &x, &y)) ||
            FAILED(ViewMapPoint(view_.Get(), x + dx, y + dy, &lon, &lat)))
            return true;
        // Left and right change only the longitude, up and down only the latitude.
        CallFrameSetPosition(FrameDispatch(), dx ? lon : lon_, dy ? lat : lat_, u"");
        return true;
    }

    // The scale wheel, GTK's way: the notches of a scroll event as the 120-per-notch delta
    // (positive away from the user).
    static int32_t WheelDelta(const GdkEventScroll* e) {
        switch (e->direction) {
            case GDK_SCROLL_UP: return 120;
            case GDK_SCROLL_DOWN: return -120;
            case GDK_SCROLL_SMOOTH: return static_cast<int32_t>(std::lround(-e->delta_y * 120.0));
            default: return 0;
        }
    }
    static bool ShiftOnly(guint state) {
        const guint held = state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_BUTTON1_MASK | GDK_BUTTON2_MASK |
                                    GDK_BUTTON3_MASK);
        return held == GDK_SHIFT_MASK;
    }

    // --- view events both windows answer --------------------------------------------------------

    // A suggested ScaleId: taken when it differs; during a drag the grab position is taken
    // again under the pointer, so the map keeps following it at the new scale.
    HRESULT SuggestScale(int32_t scaleId) {
        const int32_t real = ScaleIndexToRealScale(scaleId);
        HRESULT hr = S_OK;
        if (real != scale_) hr = CallFrameSetRealScale(FrameDispatch(), Self()->ScaleSource(), real);
        Point p;
        if (dragging_ && view_ && PointerInClient(&p)) ViewMapPoint(view_.Get(), p.x, p.y, &grabLon_, &grabLat_);
        return hr;
    }

    HRESULT FrameCall0(const char16_t* name) {
        IDispatch* frame = FrameDispatch();
        if (!frame) return E_FAIL;
        return FAILED(com::DispPtr(frame).Invoke0(name)) ? E_FAIL : S_OK;
    }

    // --- timers ---------------------------------------------------------------------------------

    void SetTimer(uintptr_t id, uint32_t ms) {
        if (messages_ && loop::SetTimer(messages_->id(), id, ms)) (id == kGlideTimer ? glideTimer_ : scrollTimer_) = true;
    }
    void KillTimer(uintptr_t id) {
        if (messages_) loop::KillTimer(messages_->id(), id);
        (id == kGlideTimer ? glideTimer_ : scrollTimer_) = false;
    }

    // The window object (reference held), the centre and scale, the view and the map object.
    com::DispPtr windowObject_;
    int32_t lon_ = 0, lat_ = 0, scale_ = 0;
    com::DispPtr view_;
    com::DispPtr mapObject_;
    // The drawn map area with its 2-pixel border (client coordinates).
    Rect viewRect_;
    std::unique_ptr<CPopupMenu> scaleMenu_;
    int32_t scaleMask_ = 0;
    bool buttonDown_ = false;
    Point downPoint_;
    int32_t grabLon_ = 0, grabLat_ = 0;
    bool dragging_ = false;
    bool scrolling_ = false;
    std::unique_ptr<CGrabberHome> grabber_;
    bool moved_ = false;
    uint32_t animStart_ = 0;
    int32_t animStartLon_ = 0, animStartLat_ = 0, animTargetLon_ = 0, animTargetLat_ = 0;

    std::unique_ptr<loop::MessageWindow> messages_;

private:
    Clock clock_;
    PointerSource pointer_;
    std::unique_ptr<gdi::ImageDC> image_;
    bool fresh_ = false;
    bool captured_ = false;
    bool glideTimer_ = false, scrollTimer_ = false;
    int cursor_ = 0;
    Point scrollPoint_, grabberAt_;
    // The handles the view is given: this window as its owner, the drawn area.
    gdi::ScopedWindowHandle viewWindow_;
    gdi::Rect drawRect_{0, 0, 0, 0};
    gdi::Rect rangeRect_{0, 0, 0, 0};
    gdi::ScopedRectHandle drawRectHandle_;
};

}  // namespace vlnwindow
