/*
 * Runs a floating overview map window: it lays out and paints a bitmap frame, hosts a map view of
 * its own and turns pointer, wheel and key input into moving the window, sizing it or dragging the
 * map. Create sets the size and the hit rectangles first, then makes the view, and OnSize repeats
 * the layout for each new size. Static signal handlers pass their events to the instance, where
 * the flags resizing_, moving_ and dragging_ decide what a pointer move means. windowRect_ is the
 * shared record of the window's place, read by both window drags. A close request is posted as
 * kCloseMessage, and HandleMessage then asks the frame to stop the plug-in.
 */
#include "Programs/Applications/VLNWindow/mapwnd/SubMapWindow.h"

#include <gtk/gtk.h>

#include "Programs/Applications/VLNWindow/mainwnd/MainLayout.h"
#include "Programs/Applications/VLNWindow/util/workarea/WindowWorkArea.h"

namespace vlnwindow {

namespace {

// Frame bitmaps in the order of CSubSkin::Part.
constexpr std::array<int, 8> kFrameBitmaps = {358, 363, 361, 356, 359, 357, 362, 360};
// Close box faces: normal, hover, pressed.
constexpr std::array<int, 3> kCloseFaces = {376, 372, 373};

// ComputeRects repeats the border sizes 6, 13 and 14 as plain numbers for the map area. Change
// both together, or the frame will overlap the map or leave a gap beside it.
constexpr int32_t kCornerWidth = 16;
constexpr int32_t kTopHeight = 13;
constexpr int32_t kBottomHeight = 14;
constexpr int32_t kSideWidth = 6;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The frame skin
// ---------------------------------------------------------------------------------------------

CSubSkin::CSubSkin() {
    // The index is the Part value, so the order of kFrameBitmaps decides which bitmap lands in
    // which rectangle.
    for (size_t i = 0; i < bitmaps_.size(); ++i) bitmaps_[i] = LoadBitmapResource(kFrameBitmaps[i]);
    for (size_t i = 0; i < close_.size(); ++i) close_[i] = LoadBitmapResource(kCloseFaces[i]);
    // The corner shapes are made once, in their bitmaps' own coordinates. Build moves copies of
    // them into place for each window size.
    cornerTL_ = CreateSkinRegion(nullptr, &bitmaps_[kTopLeft]);
    cornerTR_ = CreateSkinRegion(nullptr, &bitmaps_[kTopRight]);
    cornerBL_ = CreateSkinRegion(nullptr, &bitmaps_[kBottomLeft]);
    cornerBR_ = CreateSkinRegion(nullptr, &bitmaps_[kBottomRight]);
}

// The stored size starts at -1 x -1, so the first real size builds. After that an unchanged size
// returns at once, which lets PaintFrame call this on every paint. For 200 x 200 the top edge
// spans x 16 to 184, the side edges y 13 to 186, and the bottom right corner starts at (184, 186).
bool CSubSkin::Build(GtkWidget* window, int32_t w, int32_t h) {
    if (w == width_ && h == height_) return false;
    width_ = w;
    height_ = h;
    parts_[kTopLeft] = Rect{0, 0, kCornerWidth, kTopHeight};
    parts_[kTop] = Rect{kCornerWidth, 0, w - kCornerWidth, kTopHeight};
    parts_[kTopRight] = Rect{w - kCornerWidth, 0, w, kTopHeight};
    parts_[kLeft] = Rect{0, kTopHeight, kSideWidth, h - kBottomHeight};
    parts_[kRight] = Rect{w - kSideWidth, kTopHeight, w, h - kBottomHeight};
    parts_[kBottomLeft] = Rect{0, h - kBottomHeight, kCornerWidth, h};
    parts_[kBottom] = Rect{kCornerWidth, h - kBottomHeight, w - kCornerWidth, h};
    parts_[kBottomRight] = Rect{w - kCornerWidth, h - kBottomHeight, w, h};
    // The window: the middle band, the top and bottom edges and the shaped corners.
    Region region(Rect{0, kTopHeight, w, h - kBottomHeight});
    // The two edges stop short of the corners, so the corner rectangles are covered by nothing but
    // the shaped regions added next. Adding the full rectangles here would lose the shaped
    // outline.
    region.Union(parts_[kTop]);
    region.Union(parts_[kBottom]);
    region.Union(cornerTL_);
    region.Union(cornerTR_.Translated(w - kCornerWidth, 0));
    region.Union(cornerBL_.Translated(0, h - kBottomHeight));
    region.Union(cornerBR_.Translated(w - kCornerWidth, h - kBottomHeight));
    region_ = std::move(region);
    ++builds_;
    if (window) SetWindowRegion(window, region_);
    return true;
}

// Uses the rectangles of the last Build, so Build has to run before the first paint.
void CSubSkin::Paint(cairo_t* cr) const {
    for (size_t i = 0; i < bitmaps_.size(); ++i) StretchBitmapToRect(cr, parts_[i], bitmaps_[i], 0);
}

// The state indexes the three faces directly; a value outside 0 to 2 draws nothing.
void CSubSkin::DrawCloseBox(cairo_t* cr, const Rect& rect, int state) const {
    if (state < 0 || state > 2) return;
    StretchBitmapToRect(cr, rect, close_[static_cast<size_t>(state)], 0);
}

// ---------------------------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------------------------

const core::DispatchEntry<CSubMapWindow>* CSubMapWindow::GetDispatchEntries() {
    using W = CSubMapWindow;
    constexpr int32_t M = core::kDispatchMethod;
    // The rows carry no number themselves; those noted beside them run in row order, so a row put
    // in the middle would shift the ones after it. The table is static because callers get a
    // pointer to it.
    static const core::DispatchEntry<CSubMapWindow> rows[] = {
        {&W::OnPainting, nullptr, M, u"OnPainting", 1},                 // 1000
        {&W::OnSuggestScale, nullptr, M, u"OnSuggestScale", 1},         // 1001
        {&W::OnStartScreen, nullptr, M, u"OnStartScreen"},              // 1002
        {&W::OnEndScreen, nullptr, M, u"OnEndScreen"},                  // 1003
        {&W::OnCompleteScaleMask, nullptr, M, u"OnCompleteScaleMask", 1},  // 1004
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

// Pairs the static key handler with this object. Create hangs the address of this member on the
// widget, so the widget must let go of it before the object dies.
CSubMapWindow::CSubMapWindow() : skin_(std::make_unique<CSubSkin>()) {
    preTranslate_ = core::PreTranslateHandler{&CSubMapWindow::PreTranslate, this};
}

CSubMapWindow::~CSubMapWindow() { Shutdown(); }

// A frame without a readable Map property still counts as connected; mapObject_ is then null. It
// is cleared first so that no object of an earlier frame stays behind.
bool CSubMapWindow::ConnectFrame(IDispatch* frame) {
    if (!core::CConnectFrame<CSubMapWindow>::ConnectFrame(frame)) return false;
    com::Variant map;
    mapObject_ = nullptr;
    if (SUCCEEDED(m_pFrame.GetPropertyByName(u"Map", &map))) mapObject_ = com::DispPtr(com::ToDispatch(map));
    return true;
}

// The frame is tested before the base class disconnects, so the result tells whether one was
// attached on entry.
bool CSubMapWindow::DisconnectFrame() {
    const bool had = static_cast<bool>(m_pFrame);
    core::CConnectFrame<CSubMapWindow>::DisconnectFrame();
    return had;
}

// Fails only when the skin window cannot be made. The result of CreateView is not passed on, so a
// window without a view still returns true.
bool CSubMapWindow::Create(GtkWindow* owner, const Rect& rect) {
    if (!CreateSkinWindow(owner, "SubM", rect, true)) return false;
    GtkWidget* w = Widget();
    gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_resize(GTK_WINDOW(w), rect.Width(), rect.Height());
    gtk_widget_add_events(w, GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(w, "button-press-event", G_CALLBACK(OnButtonPressSignal), this);
    g_signal_connect(w, "button-release-event", G_CALLBACK(OnButtonReleaseSignal), this);
    g_signal_connect(w, "scroll-event", G_CALLBACK(OnScrollSignal), this);
    g_signal_connect(w, "key-press-event", G_CALLBACK(OnKeySignal), this);
    g_signal_connect(w, "configure-event", G_CALLBACK(OnConfigureSignal), this);
    g_signal_connect(w, "delete-event", G_CALLBACK(OnDeleteSignal), this);
    g_signal_connect(w, "notify::is-active", G_CALLBACK(OnActiveChanged), this);
    // The widget keeps a bare pointer into this object; DestroyWindow and OnDestroy both take it
    // off again.
    g_object_set_data(G_OBJECT(w), core::kPreTranslateKey, &preTranslate_);
    // Place, size and rectangles have to stand before CreateView and OnSize, which work on the
    // finished layout.
    windowRect_ = rect;
    resizing_ = false;
    width_ = rect.Width();
    height_ = rect.Height();
    ComputeRects();
    skin_->Build(w, width_, height_);
    // WM_CREATE: the view; without one the window shows only its frame.
    CreateView();
    // Called directly because width_ and height_ already hold this size: a configure event
    // reporting the same size would not lead to OnSize, and the new view would not get its range.
    OnSize(width_, height_);
    return true;
}

// In a 200 x 200 window the close box is (185, 3) to (194, 12), the grip (186, 186) to (199, 199)
// and the map (6, 13) to (194, 186). The close box and the grip therefore lie on the frame,
// outside the map.
void CSubMapWindow::ComputeRects() {
    closeBox_.rect = Rect{width_ - 15, 3, width_ - 6, 12};
    grip_ = Rect{width_ - 14, height_ - 14, width_ - 1, height_ - 1};
    viewRect_ = Rect{6, 13, width_ - 6, height_ - 14};
}

// Changes the visibility alone. Unlike ShowWindow and HideWindow it leaves shown_ as it is, so the
// visibility saved later is not affected, and it does not reload the view.
void CSubMapWindow::ShowNormal(bool show) {
    if (show)
        ShowSkinWindow();
    else
        HideSkinWindow();
}

// Drags and timers end while the widget is still there, and the key handler is detached before the
// widget goes. The tests on closeTimer_ and Widget() let this run again on a window already
// destroyed.
void CSubMapWindow::DestroyWindow() {
    StopDragAndScroll();
    KillTimer(kGlideTimer);
    if (closeTimer_ && messages_) loop::KillTimer(messages_->id(), kCloseBoxTimer);
    closeTimer_ = false;
    if (Widget()) g_object_set_data(G_OBJECT(Widget()), core::kPreTranslateKey, nullptr);
    DestroySkinWindow();
}

// Runs from the holder's destructor and again from this object's own, so each step must bear being
// repeated.
void CSubMapWindow::Shutdown() {
    DestroyWindow();
    DropView(&cookie_);
    mapObject_ = nullptr;
    windowObject_ = nullptr;
}

// Needs both the frame, which takes the values, and the widget, and does nothing without either.
// The position is stored as text such as "128812365,32880435,12500". The visible flag is written
// from shown_, and only on request.
void CSubMapWindow::SaveState(bool visibility) {
    IDispatch* frame = m_pFrame.Get();
    if (!frame || !Widget()) return;
    const Rect r = NormalRect();
    ProfileWriteRect(frame, u"SubMapWindow", r.left, r.top, r.right, r.bottom);
    ProfileWrite(frame, u"Map", u"SubMapWindowPosition", FormatPositionText(lon_, lat_, scale_));
    if (visibility) ProfileWrite(frame, u"window", u"SubMapVisible", shown_ ? u"-1" : u"0");
}

// Must run while the widget still exists, since SaveState writes nothing without it. Here the
// visibility is saved too, so a window open at this point is recorded as "-1".
void CSubMapWindow::OnDestroy() {
    if (Widget()) g_object_set_data(G_OBJECT(Widget()), core::kPreTranslateKey, nullptr);
    SaveState(true);
}

void CSubMapWindow::ShowWindow() {
    ShowSkinWindow();
    shown_ = true;
    // The pictures are discarded and asked for again.
    if (view_) CallByName(view_.Get(), u"Reload", {});
}

// Saves place and position but not the visibility; OnDestroy writes that later, from the shown_
// value of that time.
void CSubMapWindow::HideWindow() {
    SaveState(false);
    HideSkinWindow();
    shown_ = false;
}

void CSubMapWindow::Focus() {
    if (Widget()) gtk_window_present(GTK_WINDOW(Widget()));
}

Rect CSubMapWindow::WorkArea() const { return WorkAreaOf(Widget()); }

// Works from the stored rectangle, which MoveWindowTo updates at once. With the window at x 300,
// client x 20 gives 320.
Point CSubMapWindow::ToScreen(int32_t x, int32_t y) const {
    return Point{windowRect_.left + x, windowRect_.top + y};
}

// Stores the new place before moving. On a size change it calls OnSize itself, so a later
// configure event with the same size finds nothing left to do.
void CSubMapWindow::MoveWindowTo(const Rect& r) {
    if (!Widget()) return;
    windowRect_ = r;
    gtk_window_move(GTK_WINDOW(Widget()), r.left, r.top);
    if (r.Width() != width_ || r.Height() != height_) {
        gtk_window_resize(GTK_WINDOW(Widget()), r.Width(), r.Height());
        OnSize(r.Width(), r.Height());
    }
}

// The size is stored before ComputeRects reads it, and the rectangles are renewed before the view
// gets its range. The skin is not rebuilt here: the repaint asked for at the end reaches
// PaintFrame, which does it.
void CSubMapWindow::OnSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    ComputeRects();
    PutViewRange();
    if (windowObject_) windowObject_.Invoke0(u"RefreshMap");
    Invalidate();
}

// ---------------------------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------------------------

HRESULT CSubMapWindow::CreateView() {
    // A failed view does not end the method: position, scale and the scale menu are still set up,
    // and the failure is reported at the end as E_FAIL.
    const HRESULT made = MakeView(&cookie_);
    if (SUCCEEDED(made)) {
        // The overview shows no L gauge.
        com::Variant off(false);
        view_.PutPropertyByName(u"LGage", &off);
    }
    int32_t startLon = 0, startLat = 0;
    GetI4Property(windowObject_.Get(), u"StartLon", &startLon);
    GetI4Property(windowObject_.Get(), u"StartLat", &startLat);
    int32_t lon = 0, lat = 0, scale = 0;
    std::u16string text;
    if (m_pFrame && ProfileReadString(m_pFrame.Get(), u"Map", u"SubMapWindowPosition", &text) == S_OK &&
        ParsePositionText(text, &lon, &lat, &scale)) {
        // A start position replaces the stored one only when both parts are non-zero, and the
        // stored scale is kept. Stored "128812365,32880435,12500" with a start of 130000000 and
        // 33000000 gives 130000000, 33000000 and 12500.
        if (startLon && startLat) {
            lon = startLon;
            lat = startLat;
        }
    } else {
        lon = kSubDefaultLongitude;
        lat = kSubDefaultLatitude;
        scale = kSubDefaultRealScale;
    }
    SetPosition(lon, lat);
    SetRealScale(scale);
    // The scale items are added once; a second CreateView keeps the existing menu.
    if (!scaleMenu_) AddScaleItems();
    return FAILED(made) ? E_FAIL : S_OK;
}

HRESULT CSubMapWindow::Draw(HDC hdc) {
    const HRESULT hr = DrawView(hdc);
    // Lets OnMouseMove take the next resize step. It is cleared even when drawing failed, as
    // otherwise the resize would stand still until the button is released.
    redrawPending_ = false;
    return hr;
}

HRESULT CSubMapWindow::SetPosition(int32_t longitude, int32_t latitude) {
    return PutViewPosition(longitude, latitude);
}

HRESULT CSubMapWindow::SetRealScale(int32_t realScale) { return PutViewScale(realScale); }

void CSubMapWindow::RepaintNow() {
    // Does nothing for a hidden window, a missing view or a widget not yet realized.
    if (IsVisible() && view_ && gtk_widget_get_realized(Widget())) RenderAndShow();
}

HRESULT CSubMapWindow::GetViewPoint(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) {
    if (!view_ || !x || !y) return E_FAIL;
    return FAILED(ViewViewPoint(view_.Get(), longitude, latitude, x, y)) ? E_FAIL : S_OK;
}

void CSubMapWindow::ClientToScreen(int32_t* x, int32_t* y) {
    const Point o = ScreenOrigin();
    // Either pointer may be null when the caller wants one coordinate only.
    if (x) *x += o.x;
    if (y) *y += o.y;
}

void CSubMapWindow::PaintFrame(cairo_t* cr) {
    // Catches up with a size changed since the last paint, including the window's region; with the
    // same size it costs one comparison.
    skin_->Build(Widget(), width_, height_);
    if (view_) {
        PaintWidget(cr);
    } else {
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        cairo_paint(cr);
    }
    // The frame goes over the map, and the close box last because it lies inside the top right
    // corner part.
    skin_->Paint(cr);
    skin_->DrawCloseBox(cr, closeBox_.rect, closeBox_.state);
}

// ---------------------------------------------------------------------------------------------
// View events
// ---------------------------------------------------------------------------------------------

HRESULT CSubMapWindow::OnPainting(DISPPARAMS* p, VARIANT*) {
    // The view passes its device context as an integer in the first argument; the other map's
    // range is drawn onto it.
    core::DispArgs a(p);
    FrameOtherRange(static_cast<HDC>(a.ULong(0)), u"MapWindow");
    return S_OK;
}

HRESULT CSubMapWindow::OnSuggestScale(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    return FAILED(SuggestScale(a.Long(0))) ? E_FAIL : S_OK;
}

HRESULT CSubMapWindow::OnStartScreen(DISPPARAMS*, VARIANT*) { return FrameCall0(u"StartProcess"); }
HRESULT CSubMapWindow::OnEndScreen(DISPPARAMS*, VARIANT*) { return FrameCall0(u"StopProcess"); }

HRESULT CSubMapWindow::OnCompleteScaleMask(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    EnableScalesByMask(a.Long(0));
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------------------

bool CSubMapWindow::InDragArea(int32_t x, int32_t y) const {
    // The caption and the frame edges count as drag area here, so the right-button handlers also
    // test viewRect_. OnWheel does not, and so the wheel works over the caption as well.
    return !resizing_ && !closeBox_.rect.Contains(x, y) && !grip_.Contains(x, y);
}

void CSubMapWindow::PlaceCursor(int32_t x, int32_t y) {
    if (closeBox_.HitTest(x, y)) {
        Invalidate(closeBox_.rect);
        // Once the pointer has left the window no move event arrives to end the hover face, so a
        // 100 ms timer checks the pointer until it is off the box.
        if (messages_ && loop::SetTimer(messages_->id(), kCloseBoxTimer, 100)) closeTimer_ = true;
        SetSystemCursor("default");
        return;
    }
    Invalidate(closeBox_.rect);
    if (grip_.Contains(x, y)) {
        SetSystemCursor("nwse-resize");
    } else if (!viewRect_.Contains(x, y)) {
        // The order matters: the grip lies outside the map area, so its test has to come before
        // this one. Over the map, a running drag or scroll keeps its own cursor.
        SetSystemCursor("default");
    } else if (!dragging_ && !scrolling_) {
        SetCursor(kCursorReady);
    }
}

void CSubMapWindow::OnLeftButtonDown(int32_t x, int32_t y) {
    // Ends any running map movement first, whatever was pressed. The areas are then tried in turn:
    // close box, grip, map, and what remains moves the window.
    StopDragAndScroll();
    if (closeBox_.rect.Contains(x, y)) {
        closeBox_.state = 2;
        closeBox_.held = true;
        Invalidate(closeBox_.rect);
        return;
    }
    if (grip_.Contains(x, y)) {
        Capture();
        // The starting rectangle and pointer stay fixed for the whole drag. Each step is worked
        // out from them and not from the step before, so limiting the size adds up no error.
        rubberStart_ = rubberRect_ = windowRect_;
        rubberCursor_ = ToScreen(x, y);
        resizing_ = true;
        return;
    }
    if (viewRect_.Contains(x, y)) {
        BeginDrag(x, y);
        return;
    }
    // The caption: the window follows the pointer.
    moving_ = true;
    // Kept in screen coordinates because client ones shift as the window follows. Pressed at
    // client (50, 5) with the window at (300, 200), this is (350, 205); a pointer at screen x 360
    // then puts the left edge at 300 + 10 = 310.
    moveCursor_ = ToScreen(x, y);
    moveOrigin_ = Point{windowRect_.left, windowRect_.top};
    Capture();
}

void CSubMapWindow::OnMouseMove(int32_t x, int32_t y) {
    if (resizing_) {
        SetSystemCursor("nwse-resize");
        const Rect next = RubberRect(rubberStart_, rubberCursor_, ToScreen(x, y), kSubMinSize, kSubMinSize,
                                     kSubMaxSize, kSubMaxSize, WorkArea());
        // Skips steps while the last size is still undrawn, so that resizing does not outrun the
        // map drawing. A later move or the release makes up for what was skipped.
        if (redrawPending_ || next == rubberRect_) return;
        rubberRect_ = next;
        MoveWindowTo(next);
        redrawPending_ = true;
        return;
    }
    if (moving_) {
        const Point s = ToScreen(x, y);
        const int32_t left = moveOrigin_.x + (s.x - moveCursor_.x);
        const int32_t top = moveOrigin_.y + (s.y - moveCursor_.y);
        // The size is unchanged, so MoveWindowTo moves the window without laying it out again.
        MoveWindowTo(Rect{left, top, left + width_, top + height_});
        return;
    }
    if (dragging_) {
        SetCursor(kCursorDragging);
        DragTo(x, y);
        return;
    }
    PlaceCursor(x, y);
}

void CSubMapWindow::OnLeftButtonUp(int32_t x, int32_t y) {
    // The pressed face decides, not the place of the release.
    const bool closePressed = closeBox_.state == 2;
    closeBox_.held = false;
    if (closePressed) {
        // Posted rather than called, so that stopping the plug-in, which hides this window,
        // happens after this handler has returned.
        if (messages_) loop::Post(messages_->id(), kCloseMessage, 0, 0);
        return;
    }
    if (resizing_) {
        // Worked out again from the release point, since the last moves may have been skipped
        // while a redraw was pending.
        const Rect final = RubberRect(rubberStart_, rubberCursor_, ToScreen(x, y), kSubMinSize, kSubMinSize,
                                      kSubMaxSize, kSubMaxSize, WorkArea());
        ReleaseCapture();
        resizing_ = false;
        redrawPending_ = false;
        rubberRect_ = final;
        MoveWindowTo(final);
        return;
    }
    if (moving_) {
        moving_ = false;
        ReleaseCapture();
        return;
    }
    // buttonDown_ and moved_ are read after this call, so it must leave them as they are. A press
    // released without movement glides the map.
    StopDragAndScroll();
    // Only a press that began here glides (not one that slid off the close box).
    if (buttonDown_ && !moved_) StartGlide(x, y);
    buttonDown_ = false;
}

// The caption around the map belongs to the window (it moves it): the right and the middle
// button act on the map only.
void CSubMapWindow::OnOtherButtonDown(unsigned button, int32_t x, int32_t y) {
    // Only the right button (3) starts a drag here; the middle button acts on its release.
    if (button != 3 || !InDragArea(x, y) || !viewRect_.Contains(x, y)) return;
    BeginDrag(x, y);
}

void CSubMapWindow::OnOtherButtonUp(unsigned button, int32_t x, int32_t y) {
    // While the window holds the pointer (a drag or a scroll) the release is its own anywhere.
    const bool captured = dragging_ || scrolling_ || buttonDown_;
    if (!captured && (!InDragArea(x, y) || !viewRect_.Contains(x, y))) return;
    if (button == 2) {
        MiddleButtonUp(x, y);
        return;
    }
    if (button != 3) return;
    StopDragAndScroll();
    // The menu opens only when the press was also taken here, so a right release without its press
    // on the map is ignored. The menu position is in screen coordinates, hence the added origin.
    if (buttonDown_) {
        buttonDown_ = false;
        SetSystemCursor("default");
        const Point s = ScreenOrigin();
        Menu().TrackAndPost(s.x + x, s.y + y, messageWindow());
    }
}

bool CSubMapWindow::OnWheel(int32_t delta, unsigned state) {
    Point p;
    // False leaves the event to other handlers when the pointer is unknown or on the close box or
    // grip, and during a resize.
    if (!PointerInClient(&p) || !InDragArea(p.x, p.y)) return false;
    Wheel(delta, ShiftOnly(state));
    return true;
}

bool CSubMapWindow::OnKey(unsigned keyval) {
    // Keys are swallowed during a resize so that the map does not move under it.
    if (resizing_) return true;
    ArrowKey(keyval);
    return true;
}

void CSubMapWindow::OnDeactivate() {
    // The window keeps the size reached so far. Clearing redrawPending_ keeps the next resize from
    // waiting on this one.
    if (!resizing_) return;
    ReleaseCapture();
    resizing_ = false;
    redrawPending_ = false;
}

intptr_t CSubMapWindow::HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t) {
    if (msg == kCloseMessage) {
        // The window object hides the window when the plug-in stops.
        CallFrameStopPlugin(m_pFrame.Get(), u"SubM");
        return 0;
    }
    if (msg == loop::kTimerMessage && wparam == kCloseBoxTimer) {
        // When the pointer's place is unknown, (-1, -1) stands in; it lies outside the close box,
        // so the hover face and the timer both end.
        int32_t x = -1, y = -1;
        Point p;
        if (PointerInClient(&p)) {
            x = p.x;
            y = p.y;
        }
        if (!closeBox_.HitTest(x, y)) {
            Invalidate(closeBox_.rect);
            if (messages_) loop::KillTimer(messages_->id(), kCloseBoxTimer);
            closeTimer_ = false;
        }
        return 0;
    }
    return 0;
}

int CSubMapWindow::OnButtonPressSignal(GtkWidget*, GdkEventButton* e, void* self) {
    // The left button is the skin window's (OnLeftButtonDown).
    if (e->button == 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
    static_cast<CSubMapWindow*>(self)->OnOtherButtonDown(e->button, static_cast<int32_t>(e->x),
                                                        static_cast<int32_t>(e->y));
    return TRUE;
}

int CSubMapWindow::OnButtonReleaseSignal(GtkWidget*, GdkEventButton* e, void* self) {
    if (e->button == 1) return FALSE;
    static_cast<CSubMapWindow*>(self)->OnOtherButtonUp(e->button, static_cast<int32_t>(e->x),
                                                      static_cast<int32_t>(e->y));
    return TRUE;
}

int CSubMapWindow::OnScrollSignal(GtkWidget*, GdkEventScroll* e, void* self) {
    // A zero delta gives nothing to scroll by, so the event is passed on.
    const int32_t delta = WheelDelta(e);
    if (delta == 0) return FALSE;
    return static_cast<CSubMapWindow*>(self)->OnWheel(delta, e->state) ? TRUE : FALSE;
}

int CSubMapWindow::OnKeySignal(GtkWidget*, GdkEventKey* e, void* self) {
    return static_cast<CSubMapWindow*>(self)->OnKey(e->keyval) ? TRUE : FALSE;
}

intptr_t CSubMapWindow::PreTranslate(void* data, GtkWidget*, uint32_t message, GdkEvent* event) {
    // Takes key presses before the widget's normal handling and reports them as handled with 1;
    // anything else goes its usual way.
    if (message != core::kPreTranslateMessage || !event || event->type != GDK_KEY_PRESS) return 0;
    static_cast<CSubMapWindow*>(data)->OnKey(event->key.keyval);
    return 1;
}

int CSubMapWindow::OnConfigureSignal(GtkWidget*, GdkEventConfigure* e, void* self) {
    auto* me = static_cast<CSubMapWindow*>(self);
    // The place as it stands now (another program may have moved the window), unless our own
    // move or resize is under way.
    if (!me->moving_ && !me->resizing_ && me->Widget()) {
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(me->Widget()), &x, &y);
        me->windowRect_ = Rect{x, y, x + e->width, y + e->height};
    }
    // The size is compared during the window's own moves as well; a size already applied by
    // MoveWindowTo is not laid out twice.
    if (e->width != me->width_ || e->height != me->height_) me->OnSize(e->width, e->height);
    return FALSE;
}

int CSubMapWindow::OnDeleteSignal(GtkWidget*, GdkEvent*, void* self) {
    auto* me = static_cast<CSubMapWindow*>(self);
    // Takes the same way as the close box. Returning TRUE stops GTK from destroying the window,
    // which is the default for a delete event.
    if (me->messages_) loop::Post(me->messages_->id(), kCloseMessage, 0, 0);
    return TRUE;
}

void CSubMapWindow::OnActiveChanged(GtkWidget* w, GParamSpec*, void* self) {
    // The property changes on gaining and on losing activity; only the loss ends a resize.
    if (!gtk_window_is_active(GTK_WINDOW(w))) static_cast<CSubMapWindow*>(self)->OnDeactivate();
}

// ---------------------------------------------------------------------------------------------
// The main window's hold
// ---------------------------------------------------------------------------------------------

CSubMapWindowHolder::CSubMapWindowHolder() : window_(com::Make<CSubMapWindow>()) {}

CSubMapWindowHolder::~CSubMapWindowHolder() {
    // Shut down explicitly, because other references to the COM object could keep it, and with it
    // the window, alive after the holder lets go.
    if (window_) window_->Shutdown();
    window_ = nullptr;
}

}  // namespace vlnwindow
