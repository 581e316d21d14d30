/*
 * Runs the main map window as a GTK drawing area that shows one view of the map module and is the
 * event sink of that view. Mouse, wheel, key and menu input is converted through the view into map
 * positions or scales and sent to the frame as requests; SetPosition and SetRealScale are what
 * write the centre and scale into the view and the frame's Global. The frame has to be connected
 * before Create, because Create makes the view from the frame's Map object. Menu choices arrive
 * later as messages and use the click position, scale and plug-in name stored when the menu
 * opened. Shutdown takes down the widget first, then the view with its sink registration.
 */
#include "Programs/Applications/VLNWindow/mapwnd/MapWindow.h"

#include <gtk/gtk.h>

#include "core/Item.h"
#include "platform/text/codepage.h"

namespace vlnwindow {

namespace {

constexpr char16_t kHomeSpotName[] = u"ホームポジション";
// The existence test that enables the logo entry uses 94, while the query sent when the entry is
// chosen uses 100, so the query reaches a little further than the test.
constexpr int32_t kLogoQueryRadius = 100;
constexpr int32_t kLogoExistRadius = 94;

// A property with one argument (Global.ActiveSpotAt(i)).
HRESULT GetIndexedProperty(IDispatch* target, const char16_t* name, int32_t index, VARIANT* value) {
    // A null target is turned away here, so callers can pass on the result of a failed property
    // lookup without testing it.
    if (!target) return E_POINTER;
    com::DispPtr d(target);
    DISPID id = 0;
    if (HRESULT hr = d.GetIDOfName(name, &id); FAILED(hr)) return hr;
    com::Variant arg(index);
    // One positional argument and no named ones.
    DISPPARAMS dp{&arg, nullptr, 1, 0};
    // Both flags are given because an automation object may offer a property with an argument
    // either as a property or as a method.
    return target->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &dp, value, nullptr, nullptr);
}

// Failure and a null target both give an empty pointer, so lookups can be chained, as in Frame,
// Global, ActiveSpotList, with one test at the end.
com::DispPtr GetObjectProperty(IDispatch* target, const char16_t* name) {
    if (!target) return {};
    com::Variant v;
    if (FAILED(com::DispPtr(target).GetPropertyByName(name, &v))) return {};
    return com::DispPtr(com::ToDispatch(v));
}

std::u16string GetStringProperty(IDispatch* target, const char16_t* name) {
    if (!target) return {};
    com::Variant v;
    if (FAILED(com::DispPtr(target).GetPropertyByName(name, &v))) return {};
    return com::ToStr(v);
}

}  // namespace

// The number at the end of a row is the count of arguments its handler reads: OnCompleteLandName
// reads two strings, and the two screen handlers, which read none, leave it out. The row with
// kDispatchEnd closes the table, so new rows go above it.
const core::DispatchEntry<CMapWindow>* CMapWindow::GetDispatchEntries() {
    using W = CMapWindow;
    constexpr int32_t M = core::kDispatchMethod;
    // Static, because the caller keeps a pointer to the rows after this returns.
    static const core::DispatchEntry<CMapWindow> rows[] = {
        {&W::OnPainting, nullptr, M, u"OnPainting", 1},                 // 1000
        {&W::OnSuggestScale, nullptr, M, u"OnSuggestScale", 1},         // 1001
        {&W::OnCompleteLandName, nullptr, M, u"OnCompleteLandName", 2},   // 1002
        {&W::OnCompleteScaleMask, nullptr, M, u"OnCompleteScaleMask", 1},  // 1003
        {&W::OnStartScreen, nullptr, M, u"OnStartScreen"},              // 1004
        {&W::OnEndScreen, nullptr, M, u"OnEndScreen"},                  // 1005
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

// Shutdown can run twice, here and from the holder: the second time there is no widget, the cookie
// is 0 and the view is gone. The base class still exists at this point, so its message window can
// still be told to kill the timers.
CMapWindow::~CMapWindow() { Shutdown(); }

// The result tells whether the frame was taken, not whether it has a Map. With no Map the failure
// shows later, when MakeView returns E_FAIL and the window stays empty.
bool CMapWindow::ConnectFrame(IDispatch* frame) {
    if (!core::CConnectFrame<CMapWindow>::ConnectFrame(frame)) return false;
    mapObject_ = GetObjectProperty(frame, u"Map");
    return true;
}

bool CMapWindow::DisconnectFrame() {
    // Read before the base lets the frame go, since the result reports whether there was one.
    const bool had = static_cast<bool>(m_pFrame);
    core::CConnectFrame<CMapWindow>::DisconnectFrame();
    return had;
}

// ---------------------------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------------------------

bool CMapWindow::Create(GtkWidget* parent, const Rect& rect) {
    // A second call while the widget exists is refused. The parent must be a GtkFixed because
    // placing here and moving in Move both use its coordinates.
    if (widget_ || !parent || !GTK_IS_FIXED(parent)) return false;
    GtkWidget* w = gtk_drawing_area_new();
    gtk_widget_set_can_focus(w, TRUE);
    // A drawing area does not receive button, motion, scroll or key events unless they are asked
    // for; without this mask the handlers below would stay silent.
    gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                 GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
    // Each handler gets this object as its data, which is what lets DestroyWindow disconnect them
    // all in one call.
    g_signal_connect(w, "draw", G_CALLBACK(OnDrawSignal), this);
    g_signal_connect(w, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
    g_signal_connect(w, "button-press-event", G_CALLBACK(OnButtonPressSignal), this);
    g_signal_connect(w, "button-release-event", G_CALLBACK(OnButtonReleaseSignal), this);
    g_signal_connect(w, "motion-notify-event", G_CALLBACK(OnMotionSignal), this);
    g_signal_connect(w, "scroll-event", G_CALLBACK(OnScrollSignal), this);
    g_signal_connect(w, "key-press-event", G_CALLBACK(OnKeySignal), this);
    g_signal_connect(w, "realize", G_CALLBACK(OnRealize), this);
    g_signal_connect(w, "destroy", G_CALLBACK(OnWidgetDestroyed), this);
    // Set before the view is made, because the view is given this window as its owner and may ask
    // it for repaints, which go to widget_.
    widget_ = w;
    parent_ = parent;
    width_ = std::max(0, rect.Width());
    height_ = std::max(0, rect.Height());
    gtk_widget_set_size_request(w, width_, height_);
    gtk_fixed_put(GTK_FIXED(parent), w, rect.left, rect.top);
    // WM_CREATE: the view, the start position and the context menu; a view that cannot be
    // made leaves the window empty.
    CreateView();
    // Has to follow CreateView: the drawing range is passed to the view from here, and without a
    // view PutViewRange does nothing.
    OnSize(width_, height_);
    gtk_widget_show(w);
    return true;
}

void CMapWindow::Move(const Rect& rect) {
    if (!widget_ || !parent_) return;
    gtk_fixed_move(GTK_FIXED(parent_), widget_, rect.left, rect.top);
    // Negative sizes are cut to 0, since GTK reads -1 in a size request as "not set".
    gtk_widget_set_size_request(widget_, std::max(0, rect.Width()), std::max(0, rect.Height()));
    // The new size counts at once (the allocation follows with the next layout).
    OnSize(std::max(0, rect.Width()), std::max(0, rect.Height()));
}

void CMapWindow::DestroyWindow() {
    // Comes while widget_ is still set, because releasing the capture needs the widget to remove
    // its GTK grab.
    StopDragAndScroll();
    // StopDragAndScroll kills just the scroll timer, so a running glide is ended separately.
    KillTimer(kGlideTimer);
    if (!widget_) return;
    GtkWidget* w = widget_;
    // Disconnected before the destroy below, so that OnWidgetDestroyed and the other handlers are
    // not called back in the middle of it.
    g_signal_handlers_disconnect_by_data(w, this);
    widget_ = nullptr;
    parent_ = nullptr;
    gtk_widget_destroy(w);
}

// Reached when GTK destroys the widget from outside, for example together with its parent.
// Forgetting both pointers keeps a later Move or DestroyWindow from touching a dead widget; the
// view stays until Shutdown.
void CMapWindow::OnWidgetDestroyed(GtkWidget*, void* self) {
    auto* me = static_cast<CMapWindow*>(self);
    me->widget_ = nullptr;
    me->parent_ = nullptr;
}

// The widget goes first, so no paint or input can reach the view while it is being released.
// DropView then ends the sink registration with the cookie and clears it.
void CMapWindow::Shutdown() {
    DestroyWindow();
    DropView(&cookie_);
    mapObject_ = nullptr;
    windowObject_ = nullptr;
    spotPlugin_.clear();
}

// True when this is the focus widget within its toplevel, even if that toplevel is not the active
// window.
bool CMapWindow::HasFocus() const { return widget_ && gtk_widget_is_focus(widget_); }

void CMapWindow::Focus() {
    if (widget_) gtk_widget_grab_focus(widget_);
}

GtkWindow* CMapWindow::TopWindow() const {
    if (!widget_) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(widget_);
    // For a widget not yet placed in a window, GTK returns the topmost parent it finds, which need
    // not be a GtkWindow.
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Create, Move and the size allocation all end here, so the size, the view rectangle and the range
// in the view change together. For 640 x 480 the view rectangle is 0, 0, 640, 480 and the range
// given to the view is 2, 2, 638, 478, leaving room for the border.
void CMapWindow::OnSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    viewRect_ = Rect{0, 0, width, height};
    PutViewRange();
}

// ---------------------------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------------------------

HRESULT CMapWindow::CreateView() {
    if (FAILED(MakeView(&cookie_))) {
        // The menu is built without a view too; scale_ may still be 0 then, and in that case no
        // scale gets the radio mark.
        BuildContextMenu();
        return E_FAIL;
    }
    // The start position: the window object's when all three values are given, else the
    // stored one, else the built-in one.
    int32_t lon = 0, lat = 0, scale = 0;
    GetI4Property(windowObject_.Get(), u"StartLon", &lon);
    GetI4Property(windowObject_.Get(), u"StartLat", &lat);
    GetI4Property(windowObject_.Get(), u"StartScale", &scale);
    // A zero in one of the three counts as not given, and then all three are replaced, so a start
    // position never mixes values from two sources.
    if (!lon || !lat || !scale) {
        std::u16string text;
        // Without a frame no stored position is looked up, and a text that cannot be parsed leads
        // to the built-in values as well.
        if (!m_pFrame || ProfileReadString(m_pFrame.Get(), u"Map", u"MapWindowPosition", &text) != S_OK ||
            !ParsePositionText(text, &lon, &lat, &scale)) {
            lon = kDefaultLongitude;
            lat = kDefaultLatitude;
            scale = kDefaultRealScale;
        }
    }
    SetPosition(lon, lat);
    SetRealScale(scale);
    // After SetRealScale, so that the radio mark is set on the right scale as the items are added.
    BuildContextMenu();
    return S_OK;
}

// The owner is told even when the drawing failed, so a window pacing itself by these messages is
// not left waiting. The message is posted, not called, and is handled after the paint.
HRESULT CMapWindow::Draw(HDC hdc) {
    const HRESULT hr = DrawView(hdc);
    // The main window paces its resizing by these.
    if (owner_.valid()) loop::Post(owner_, kMapDrawnMessage, 0, 0);
    return hr;
}

// Global receives the new centre even when the view refuses it or does not exist; lon_ and lat_
// have changed by then too. SetRealScale differs in this.
HRESULT CMapWindow::SetPosition(int32_t longitude, int32_t latitude) {
    const HRESULT hr = PutViewPosition(longitude, latitude);
    if (m_pFrame) {
        SetGlobalProperty(m_pFrame.Get(), u"Longitude", com::Variant(longitude));
        SetGlobalProperty(m_pFrame.Get(), u"Latitude", com::Variant(latitude));
    }
    return hr;
}

HRESULT CMapWindow::SetRealScale(int32_t realScale) {
    const HRESULT hr = PutViewScale(realScale);
    // Global keeps its old scale when the view refuses the new one, though scale_ and the menu's
    // radio mark have already moved to it.
    if (FAILED(hr)) return E_FAIL;
    if (m_pFrame) SetGlobalProperty(m_pFrame.Get(), u"RealScale", com::Variant(realScale));
    return S_OK;
}

void CMapWindow::RepaintNow() {
    // The picture is drawn now and marked fresh, so the queued "draw" signal normally just shows
    // it instead of drawing the map a second time.
    if (widget_ && view_ && gtk_widget_get_realized(widget_)) RenderAndShow();
}

// The centre is converted to a pixel, shifted, and converted back to a map position, which is sent
// to the frame as a request; this window's own centre is not set here.
HRESULT CMapWindow::MoveMap(int32_t xPixel, int32_t yPixel) {
    int32_t x = 0, y = 0, lon = 0, lat = 0;
    if (!view_ || FAILED(ViewViewPoint(view_.Get(), lon_, lat_, &x, &y)) ||
        FAILED(ViewMapPoint(view_.Get(), x + xPixel, y + yPixel, &lon, &lat)))
        return E_FAIL;
    // An axis with no shift keeps its exact old value, so rounding in the two conversions cannot
    // make it creep. MoveMap(30, 0) sends a new longitude and the unchanged lat_.
    CallFrameSetPosition(m_pFrame.Get(), xPixel ? lon : lon_, yPixel ? lat : lat_, u"");
    return S_OK;
}

// The view's answer is not passed on: this and the three layer methods that follow return S_OK
// whatever it was.
HRESULT CMapWindow::SetObject(std::u16string_view id, IDispatch* layer) {
    CallByName(view_.Get(), u"SetObject", {com::Variant(id), com::Variant(layer)});
    return S_OK;
}

HRESULT CMapWindow::ActivateObject(std::u16string_view id) {
    CallByName(view_.Get(), u"ActivateObject", {com::Variant(id)});
    return S_OK;
}

HRESULT CMapWindow::SetRouteDrawer(std::u16string_view id, IDispatch* layer) {
    CallByName(view_.Get(), u"SetRouteDrawer", {com::Variant(id), com::Variant(layer)});
    return S_OK;
}

HRESULT CMapWindow::ActivateRouteDrawer(std::u16string_view id) {
    CallByName(view_.Get(), u"ActivateRouteDrawer", {com::Variant(id)});
    return S_OK;
}

HRESULT CMapWindow::GetViewPoint(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) {
    if (!view_ || !x || !y) return E_FAIL;
    return FAILED(ViewViewPoint(view_.Get(), longitude, latitude, x, y)) ? E_FAIL : S_OK;
}

// Either pointer may be null when just one coordinate is wanted.
void CMapWindow::ClientToScreen(int32_t* x, int32_t* y) {
    const Point o = ScreenOrigin();
    if (x) *x += o.x;
    if (y) *y += o.y;
}

// The work is left to the view's GetImage; its boolean answer decides the result.
bool CMapWindow::CopyToClipboard() {
    com::Variant result;
    if (!view_ || FAILED(CallByName(view_.Get(), u"GetImage", {}, &result))) return false;
    return com::ToBool(result);
}

// ---------------------------------------------------------------------------------------------
// View events
// ---------------------------------------------------------------------------------------------

HRESULT CMapWindow::OnPainting(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    bool subVisible = false;
    if (!GetBoolProperty(windowObject_.Get(), u"SubMapVisible", &subVisible) || !subVisible) return S_OK;
    FrameOtherRange(static_cast<HDC>(a.ULong(0)), u"SubMapWindow");
    return S_OK;
}

HRESULT CMapWindow::OnSuggestScale(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    // The argument is a scale index, not a real scale. The base class converts it, asks the frame
    // for the change and, during a drag, takes the grab position again.
    return FAILED(SuggestScale(a.Long(0))) ? E_FAIL : S_OK;
}

HRESULT CMapWindow::OnCompleteLandName(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    if (!m_pFrame) return E_FAIL;
    // The two parts of the name are joined without a separator.
    const std::u16string name = a.Str(0) + a.Str(1);
    com::Variant v{std::u16string_view(name)};
    // Only S_OK counts as success; another success code such as S_FALSE is reported as E_FAIL.
    return m_pFrame.Invoke1(u"SetLandName", &v) == S_OK ? S_OK : E_FAIL;
}

HRESULT CMapWindow::OnCompleteScaleMask(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    const int32_t mask = a.Long(0);
    // Kept before the window object is told, so the mask is current even if that call fails; the
    // menu items then stay as they were.
    scaleMask_ = mask;
    if (!windowObject_ || FAILED(CallByName(windowObject_.Get(), u"OnChangedScaleMask", {com::Variant(mask)})))
        return E_FAIL;
    // A mask of 5, binary 101, enables items 1025 and 1027 and disables the other scales.
    EnableScalesByMask(mask);
    return S_OK;
}

HRESULT CMapWindow::OnStartScreen(DISPPARAMS*, VARIANT*) { return FrameCall0(u"StartProcess"); }
HRESULT CMapWindow::OnEndScreen(DISPPARAMS*, VARIANT*) { return FrameCall0(u"StopProcess"); }

// ---------------------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------------------

void CMapWindow::OnButtonDown(unsigned button, int32_t x, int32_t y, unsigned state) {
    (void)state;
    if (button == 2) return;  // the middle button acts when it comes up
    if (button != 1 && button != 3) return;
    // Wheel and keys are ignored without the focus, so a click on the map has to take it.
    Focus();
    // Left and right button both start a drag; what else the click means is decided in OnButtonUp.
    BeginDrag(x, y);
}

void CMapWindow::OnMouseMove(int32_t x, int32_t y) {
    // SetCursor returns at once when the cursor is already the wanted one, so calling it for each
    // motion costs little.
    SetCursor(dragging_ ? kCursorDragging : kCursorReady);
    // While dragging, this also sets moved_, even for a single pixel, and so the release will not
    // count as a click.
    DragTo(x, y);
}

void CMapWindow::OnButtonUp(unsigned button, int32_t x, int32_t y, unsigned state) {
    if (button == 2) {
        MiddleButtonUp(x, y);
        return;
    }
    if (button == 1) {
        // Ends the drag but leaves buttonDown_ and moved_ alone, because the tests below still
        // need them.
        StopDragAndScroll();
        if (buttonDown_) {
            bool spotAdded = false;
            if (state & GDK_CONTROL_MASK) {
                // Asked anew at each Ctrl+click. With no plug-in the name is empty, spotAdded
                // stays false and the click is treated like a plain one.
                spotPlugin_ = AskSpotPluginName();
                if (!spotPlugin_.empty() && view_ &&
                    SUCCEEDED(ViewMapPoint(view_.Get(), x, y, &clickedLon_, &clickedLat_))) {
                    AddSpotAtClicked();
                    spotAdded = true;
                } else if (!spotPlugin_.empty()) {
                    spotAdded = true;  // the conversion failed: the handler ends there
                }
            }
            // A click without movement glides the centre to the clicked point by timer steps of 50
            // ms. The cosine curve covers about 38% of the way after 250 ms and 71% after 500 ms.
            if (!spotAdded && !moved_) StartGlide(x, y);
        }
        buttonDown_ = false;
        SetCursor(kCursorReady);
        return;
    }
    if (button == 3) {
        StopDragAndScroll();
        // Opens after a right-button drag as well, since moved_ is not tested. OpenContextMenu
        // clears buttonDown_ on each of its ways out.
        if (buttonDown_) OpenContextMenu(x, y);
        // Opening the menu set a system cursor and cursor_ to 0, so this call is not skipped as a
        // repeat.
        SetCursor(kCursorReady);
    }
}

bool CMapWindow::OnWheel(int32_t delta, unsigned state) {
    if (!HasFocus()) return false;
    // One notch is 120: with Shift alone the centre moves 120 / 4 = 30 pixels north, otherwise the
    // scale goes one step out.
    Wheel(delta, ShiftOnly(state));
    return true;
}

bool CMapWindow::OnKey(unsigned keyval) {
    if (!HasFocus()) return false;
    // An arrow key counts as handled even when the map could not be moved, so GTK does not use it
    // to move the focus elsewhere.
    return ArrowKey(keyval);
}

int CMapWindow::OnDrawSignal(GtkWidget*, cairo_t* cr, void* self) {
    auto* me = static_cast<CMapWindow*>(self);
    if (me->view_) me->PaintWidget(cr);
    return TRUE;
}

void CMapWindow::OnSizeAllocate(GtkWidget*, GdkRectangle* a, void* self) {
    auto* me = static_cast<CMapWindow*>(self);
    // Move has already applied its size when the allocation arrives, so an equal size is skipped
    // and the view is not given the same range twice.
    if (a->width != me->width_ || a->height != me->height_) me->OnSize(a->width, a->height);
}

int CMapWindow::OnButtonPressSignal(GtkWidget*, GdkEventButton* e, void* self) {
    // GTK sends extra double- and triple-click events through this signal besides the normal
    // presses; letting them in would start the drag again.
    if (e->type != GDK_BUTTON_PRESS) return TRUE;
    static_cast<CMapWindow*>(self)->OnButtonDown(e->button, static_cast<int32_t>(e->x), static_cast<int32_t>(e->y),
                                                 e->state);
    return TRUE;
}

int CMapWindow::OnButtonReleaseSignal(GtkWidget*, GdkEventButton* e, void* self) {
    static_cast<CMapWindow*>(self)->OnButtonUp(e->button, static_cast<int32_t>(e->x), static_cast<int32_t>(e->y),
                                               e->state);
    return TRUE;
}

int CMapWindow::OnMotionSignal(GtkWidget*, GdkEventMotion* e, void* self) {
    static_cast<CMapWindow*>(self)->OnMouseMove(static_cast<int32_t>(e->x), static_cast<int32_t>(e->y));
    return TRUE;
}

int CMapWindow::OnScrollSignal(GtkWidget*, GdkEventScroll* e, void* self) {
    const int32_t delta = WheelDelta(e);
    // Horizontal scrolling gives 0 and is left to the parent widgets.
    if (delta == 0 && e->direction != GDK_SCROLL_SMOOTH) return FALSE;
    return static_cast<CMapWindow*>(self)->OnWheel(delta, e->state) ? TRUE : FALSE;
}

int CMapWindow::OnKeySignal(GtkWidget*, GdkEventKey* e, void* self) {
    return static_cast<CMapWindow*>(self)->OnKey(e->keyval) ? TRUE : FALSE;
}

void CMapWindow::OnRealize(GtkWidget*, void* self) {
    auto* me = static_cast<CMapWindow*>(self);
    // The cursor belongs to the widget's GdkWindow, which exists from realize on.
    SetWidgetCursor(me->widget_, kCursorReady);
}

// ---------------------------------------------------------------------------------------------
// The context menu and its entries
// ---------------------------------------------------------------------------------------------

void CMapWindow::BuildContextMenu() {
    // scaleMenu_ doubles as the "already built" mark. Menu() creates it at first use, so these
    // entries must be the first thing added through Menu(), or this would return with the menu
    // incomplete.
    if (scaleMenu_) return;
    AddItem(kMenuAddSpot, u"地点追加");
    AddSeparator(kSepAfterAddSpot);
    AddItem(kMenuLogoInfo, u"ロゴマーク情報");
    AddSeparator(kSepAfterLogo);
    AddScaleItems();
    AddSeparator(kSepAfterScales);
    AddItem(kMenuBack, u"直前の場所に戻る");
    // A heading and also the anchor for UpdateHistory, which puts the history entries directly
    // above it.
    AddItem(kMenuHistoryHeading, u"アクティブスポット履歴");
    AddSeparator(kSepAfterHistory);
    AddItem(kMenuHome, u"ホームへ移動");
    AddSeparator(kSepAfterHome);
    AddItem(kMenuMapCopy, u"地図コピー");
    AddSeparator(kSepAfterCopy);
    AddItem(kMenuMapPrint, u"印刷");
}

com::DispPtr CMapWindow::Global() const { return GetObjectProperty(m_pFrame.Get(), u"Global"); }

std::u16string CMapWindow::AskSpotPluginName() {
    com::Variant v;
    if (!windowObject_ || FAILED(CallByName(windowObject_.Get(), u"GetSpotPluginName", {}, &v))) return {};
    // An answer that is not a string counts as no plug-in.
    return v.vt == VT_BSTR ? com::ToStr(v) : std::u16string();
}

void CMapWindow::OpenContextMenu(int32_t x, int32_t y) {
    StopDragAndScroll();
    SetSystemCursor("default");
    // The position is stored now because the chosen entry is carried out later, when the pointer
    // is elsewhere. If the point has no map position, no menu opens.
    if (!view_ || FAILED(ViewMapPoint(view_.Get(), x, y, &clickedLon_, &clickedLat_))) {
        buttonDown_ = false;
        return;
    }
    clickedScaleId_ = core::RealScaleToScaleIndex(scale_);
    BuildContextMenu();
    CPopupMenu& menu = Menu();
    // The logo entry: only on-line, and only where the map module knows a logo.
    bool online = false;
    com::DispPtr net = GetObjectProperty(m_pFrame.Get(), u"NetConnect");
    GetBoolProperty(net.Get(), u"bOnLine", &online);
    bool logo = false;
    // The frame is asked about a logo just when on-line; off-line or after a failed call the entry
    // is disabled.
    if (online && m_pFrame) {
        com::Variant answer;
        if (SUCCEEDED(CallByName(m_pFrame.Get(), u"ExistLogo",
                                 {com::Variant(clickedLon_), com::Variant(clickedLat_), com::Variant(clickedScaleId_),
                                  com::Variant(kLogoExistRadius)},
                                 &answer)))
            logo = com::ToBool(answer);
    }
    if (logo) logoRadius_ = kLogoQueryRadius;
    menu.EnableItem(kMenuLogoInfo, logo);
    // Adding a spot needs a plug-in that takes spots.
    spotPlugin_ = AskSpotPluginName();
    menu.EnableItem(kMenuAddSpot, !spotPlugin_.empty());
    // Back and the active spot history.
    com::DispPtr global = Global();
    int32_t prevLon = 0, prevLat = 0;
    const bool havePrev = GetI4Property(global.Get(), u"PrevLongitude", &prevLon) &&
                          GetI4Property(global.Get(), u"PrevLatitude", &prevLat);
    // Back needs a previous position that is known, is not 0, 0 and differs from the present
    // centre; otherwise choosing it would lead nowhere.
    menu.EnableItem(kMenuBack, havePrev && !(prevLon == 0 && prevLat == 0) && !(prevLon == lon_ && prevLat == lat_));
    UpdateHistory(global.Get());
    // Shown at the pointer, owned by this window; the choice comes back as a message.
    const Point o = ScreenOrigin();
    buttonDown_ = false;
    // The menu wants screen coordinates: with the client origin at 100, 50 a click at 20, 30 opens
    // it at 120, 80. Scale choices are answered in the base's RouteMessage, the other entries in
    // HandleMessage.
    menu.TrackAndPost(o.x + x, o.y + y, messageWindow());
}

// Rebuilds the history part at each opening, since the list may have changed in between.
void CMapWindow::UpdateHistory(IDispatch* global) {
    CPopupMenu& menu = Menu();
    menu.DeleteItem(kSepBeforeHistory);
    // The whole id range is cleared because the number of entries added last time is not kept.
    for (uint32_t c = kMenuFirstHistory; c <= kMenuLastHistory; ++c) menu.DeleteItem(c);
    com::DispPtr list = GetObjectProperty(global, u"ActiveSpotList");
    int32_t count = 0;
    if (!GetI4Property(list.Get(), u"Count", &count) || count < 0) count = 0;
    // The list keeps at most 20 entries; a longer answer is cut, never overrun.
    count = std::min(count, kMaxHistoryEntries);
    GtkWidget* shell = menu.Handle();
    // Moves an item to the heading's present index, which pushes the heading down by one, so the
    // item ends up directly above it.
    auto placeBeforeHeading = [&](uint32_t command) {
        GtkWidget* heading = menu.ItemWidget(kMenuHistoryHeading);
        GtkWidget* item = menu.ItemWidget(command);
        if (!heading || !item) return;
        GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
        const int at = g_list_index(children, heading);
        // Frees just the list; the widgets in it belong to the menu.
        g_list_free(children);
        if (at >= 0) gtk_menu_reorder_child(GTK_MENU(shell), item, at);
    };
    if (count >= 1) {
        AddSeparator(kSepBeforeHistory);
        placeBeforeHeading(kSepBeforeHistory);
        // Counts down because each entry lands right above the heading: with three spots the order
        // becomes separator, 2, 1, 0, heading.
        for (int32_t i = count - 1; i >= 0; --i) {
            com::Variant item;
            std::u16string spot;
            if (SUCCEEDED(CallByName(list.Get(), u"Item", {com::Variant(i)}, &item)))
                spot = GetStringProperty(com::ToDispatch(item), u"Spot");
            // The id carries the list index, which HandleMessage gets back by subtraction. A spot
            // that cannot be read still gets its entry, so ids and indexes stay in step.
            const uint32_t command = kMenuFirstHistory + static_cast<uint32_t>(i);
            AddItem(command, spot.c_str());
            placeBeforeHeading(command);
        }
    }
    menu.EnableItem(kMenuHistoryHeading, count != 0);
}

// Ctrl+click and the menu entry both come here, after filling spotPlugin_ and the clicked
// position.
void CMapWindow::AddSpotAtClicked() {
    if (spotPlugin_.empty() || !m_pFrame) return;
    CallByName(m_pFrame.Get(), u"AddSpot",
               {com::Variant(std::u16string_view(spotPlugin_)), com::Variant(clickedLon_), com::Variant(clickedLat_)});
}

void CMapWindow::GoHome() {
    int32_t lon = 0, lat = 0, scale = 0;
    if (!m_pFrame || GetHomePosition(m_pFrame.Get(), &lon, &lat, &scale) != S_OK) return;
    // A zero in any of the three values is taken as no home being set, and nothing moves.
    if (!lon || !lat || !scale) return;
    CallFrameSetActiveSpot(m_pFrame.Get(), lon, lat, kHomeSpotName);
    CallFrameSetRealScale(m_pFrame.Get(), u"MapWindow", scale);
}

// Gets what RouteMessage leaves over; timer ticks of the glide and the scroll and the scale
// commands do not come this far.
intptr_t CMapWindow::HandleMessage(uint32_t msg, uintptr_t, intptr_t) {
    IDispatch* frame = m_pFrame.Get();
    switch (msg) {
        case kMenuMapPrint: CallFrameStartPlugin(frame, u"Print"); break;
        case kMenuMapCopy: CallFrameStartPlugin(frame, u"MCopy"); break;
        case kMenuLogoInfo:
            // The answer comes later as the frame's OnCompleteGetLogoInfo.
            if (frame)
                CallByName(frame, u"GetLogoInfo",
                           {com::Variant(clickedLon_), com::Variant(clickedLat_), com::Variant(clickedScaleId_),
                            com::Variant(logoRadius_ ? logoRadius_ : kLogoQueryRadius)});
            break;
        case kMenuAddSpot: AddSpotAtClicked(); break;
        case kMenuBack: {
            com::DispPtr global = Global();
            int32_t lon = 0, lat = 0;
            // Read again from Global when the entry is chosen, not kept from the opening of the
            // menu.
            if (GetI4Property(global.Get(), u"PrevLongitude", &lon) && GetI4Property(global.Get(), u"PrevLatitude", &lat))
                CallFrameSetPosition(frame, lon, lat, u"");
            break;
        }
        case kMenuHome: GoHome(); break;
        default:
            if (msg >= kMenuFirstHistory && msg <= kMenuLastHistory) {
                com::DispPtr global = Global();
                com::Variant v;
                // Turns the id back into the list index: command 1049 asks for ActiveSpotAt(3).
                if (FAILED(GetIndexedProperty(global.Get(), u"ActiveSpotAt", static_cast<int32_t>(msg - kMenuFirstHistory),
                                              &v)))
                    break;
                // The pointer comes out of v, so v has to stay in scope for as long as item is
                // used.
                IDispatch* item = com::ToDispatch(v);
                int32_t lon = 0, lat = 0;
                if (!GetI4Property(item, u"Lon", &lon) || !GetI4Property(item, u"Lat", &lat)) break;
                CallFrameSetActiveSpot(frame, lon, lat, GetStringProperty(item, u"Spot"));
            }
            break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The main window's hold
// ---------------------------------------------------------------------------------------------

CMapWindowHolder::CMapWindowHolder() : window_(com::Make<CMapWindow>()) {}

// Window and view refer to each other, so dropping window_ alone would not bring the count to
// zero, and the Shutdown in ~CMapWindow would not be reached.
CMapWindowHolder::~CMapWindowHolder() {
    // The view holds the sink: it lets go first, so the window can go with the last reference.
    if (window_) window_->Shutdown();
    window_ = nullptr;
}

}  // namespace vlnwindow
