/*
 * Shows one guidance point of a route in its own skinned popup with an embedded map view, driven
 * by script calls, view events and raw mouse input. Connect reads the saved place, creates the
 * hidden window and subscribes to the view; ShowPoint then copies the answer, places the window
 * and aims the view. Painting runs from PaintFrame into the view's Draw, whose OnPainting event
 * comes back here for the band and marks. rect_ is the live geometry that layout, dragging and
 * Save share, and point_ at -1 means nothing is shown. Disconnect undoes Connect and may be
 * repeated.
 */
#include "Programs/Applications/VLNRoute/cross/CrossMapWindow.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/MapLayerIcon/IconImage.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/cross/CrossBandDrawing.h"
#include "Programs/Applications/VLNWindow/util/workarea/WindowWorkArea.h"
#include "core/ScaleTable.h"
#include "platform/gdi/cairo_dc.h"
#include "platform/gdi/handles.h"
#include "platform/text/codepage.h"
#include "vln_routemarks.h"

namespace vlnroute {
namespace {

using vlnwindow::Dib;
using vlnwindow::Rect;

constexpr char16_t kValue[] = u"CrossMapWindow";
constexpr int32_t kCrossRealScale = 3125;
constexpr unsigned kCloseTimerMs = 100;
// The count includes the terminating byte, so ShowPoint keeps at most 255 bytes of text.
constexpr size_t kTitleBytes = 256;
constexpr char16_t kTitleFont[] = u"ＭＳ ゴシック";
// Negative as in a GDI LOGFONT: 12 pixels of character height, without the internal leading.
constexpr int32_t kTitleFontHeight = -12;

// A resource that is not found or does not decode gives a null Dib rather than an error; Loaded()
// is where such a gap shows up.
Dib LoadPiece(int number) {
    std::string bytes;
    Dib dib;
    if (maplayericon::FindResourceURL("res://app/VLNRoute/" + std::to_string(number) + ".bmp", &bytes) != 0 ||
        !vlnwindow::DecodeBmp(bytes, &dib))
        return Dib{};
    return dib;
}

// A call by name with the arguments in source order; the call's HRESULT (E_FAIL without target).
HRESULT Call(IDispatch* target, const char16_t* name, std::vector<com::Variant> args, VARIANT* result = nullptr) {
    if (!target) return E_FAIL;
    // IDispatch takes its arguments last first. The vector is a by-value copy, so reversing it
    // leaves the caller's list alone.
    std::reverse(args.begin(), args.end());
    // The cast treats the vector as a plain VARIANT array, so com::Variant must keep exactly the
    // size and layout of VARIANT.
    return com::DispPtr(target).InvokeN(name, args.empty() ? nullptr : reinterpret_cast<VARIANT*>(args.data()),
                                        static_cast<int>(args.size()), result);
}

// Gives an empty pointer for a missing object, a failed read and a property of another type alike,
// so callers test only the result.
com::DispPtr ObjectOf(IDispatch* object, const char16_t* name) {
    if (!object) return {};
    com::Variant v;
    if (FAILED(com::DispPtr(object).GetPropertyByName(name, &v)) || v.vt != VT_DISPATCH) return {};
    return com::DispPtr(v.pdispVal);
}

void Put(IDispatch* view, const char16_t* name, com::Variant value) {
    if (view) com::DispPtr(view).PutPropertyByName(name, &value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The skin
// ---------------------------------------------------------------------------------------------

CRouteCrossMapSkin::CRouteCrossMapSkin() {
    vln_routemarks_bundle();
    // Resource numbers of the pieces in Piece order.
    static constexpr int kPieces[8] = {300, 301, 302, 303, 304, 307, 306, 305};
    // The bottom row is numbered from right to left: kBottomLeft takes 307, kBottom 306 and
    // kBottomRight 305.
    for (int i = 0; i < 8; ++i) bitmaps_[i] = LoadPiece(kPieces[i]);
    // Indexed by the button's state: 308 at rest (0), 309 with the pointer on it (1), 310 pressed
    // (2).
    for (int i = 0; i < 3; ++i) close_[i] = LoadPiece(308 + i);
}

bool CRouteCrossMapSkin::Loaded() const {
    return std::all_of(bitmaps_.begin(), bitmaps_.end(), [](const Dib& d) { return !d.IsNull(); }) &&
           std::all_of(close_.begin(), close_.end(), [](const Dib& d) { return !d.IsNull(); });
}

bool CRouteCrossMapSkin::Layout(int32_t w, int32_t h) {
    // The size starts at -1 x -1, so the first call lays out. Later calls with the same size
    // return false, which spares PaintFrame from setting the window region on every paint.
    if (w == width_ && h == height_) return false;
    width_ = w;
    height_ = h;
    // The corners keep their size while the edges stretch. At 180 x 207 the top edge spans x 12 to
    // 164 between corners 12 and 16 wide, and the side edges span y 38 to 195.
    pieces_[kTopLeft] = {0, 0, 12, 38};
    pieces_[kTop] = {12, 0, w - 16, 38};
    pieces_[kTopRight] = {w - 16, 0, w, 38};
    pieces_[kLeft] = {0, 38, 6, h - 12};
    pieces_[kRight] = {w - 6, 38, w, h - 12};
    pieces_[kBottomLeft] = {0, h - 12, 8, h};
    pieces_[kBottom] = {8, h - 12, w - 12, h};
    pieces_[kBottomRight] = {w - 12, h - 12, w, h};
    // The middle, the two long edges and the corners' own outlines.
    vlnwindow::Region region(Rect{0, 38, w, h - 12});
    region.Union(pieces_[kTop]);
    region.Union(pieces_[kBottom]);
    for (Piece p : {kTopLeft, kTopRight, kBottomLeft, kBottomRight}) {
        const Rect& r = pieces_[p];
        // The outline is taken from the bitmap at its own size and only shifted, not scaled, so a
        // corner bitmap has to be as large as its piece.
        region.Union(vlnwindow::CreateSkinRegion(nullptr, &bitmaps_[p]).Translated(r.left, r.top));
    }
    region_ = region;
    return true;
}

void CRouteCrossMapSkin::Paint(cairo_t* cr) const {
    for (int i = 0; i < 8; ++i) vlnwindow::StretchBitmapToRect(cr, pieces_[i], bitmaps_[i], 0);
}

void CRouteCrossMapSkin::DrawCloseButton(cairo_t* cr, const Rect& rect, int state) const {
    vlnwindow::StretchBitmapToRect(cr, rect, close_[std::clamp(state, 0, 2)], 0);
}

// ---------------------------------------------------------------------------------------------
// The object
// ---------------------------------------------------------------------------------------------

CRouteCrossMap::CRouteCrossMap() : viewWindow_(this) {}

CRouteCrossMap::~CRouteCrossMap() { Disconnect(); }

com::Ptr<CRouteCrossMap> CRouteCrossMap::Make() { return com::Make<CRouteCrossMap>(); }

HRESULT CRouteCrossMap::InternalQueryInterface(REFIID riid, void** ppv) {
    if (com::AnswerInterface<IMapLayer>(this, riid, ppv)) return S_OK;
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

HRESULT CRouteCrossMap::Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) {
    // hdc is a handle to look up, so one that names no device context ends as E_INVALIDARG before
    // anything is drawn.
    gdi::DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc || !view || !info) return E_INVALIDARG;
    DrawMarks(dc, view, *info);
    return S_OK;
}

const core::DispatchEntry<CRouteCrossMap>* CRouteCrossMap::GetDispatchEntries() {
    using C = CRouteCrossMap;
    // The script ids follow the row order, so inserting or moving a row changes the ids after it.
    // The kDispatchEnd row has to stay last.
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptShow, nullptr, core::kDispatchMethod, u"Show", 2},
        {&C::ScriptHide, nullptr, core::kDispatchMethod, u"Hide", 0},
        {&C::OnPainting, nullptr, core::kDispatchMethod, u"OnPainting", 6},
        {&C::OnSuggestScale, nullptr, core::kDispatchMethod, u"OnSuggestScale", 1},
        {&C::OnStartScreen, nullptr, core::kDispatchMethod, u"OnStartScreen", 0},
        {&C::OnEndScreen, nullptr, core::kDispatchMethod, u"OnEndScreen", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

int32_t CRouteCrossMap::IconOfKind(int32_t kind) {
    switch (kind) {
        case kKindStart: return 0;
        case kKindGoal: return 1;
        case kKindVia: return 2;
        case 203: return 3;
        default: return kind > 99 ? 5 : 4;
    }
}

void CRouteCrossMap::Connect(IDispatch* frame) {
    // Connecting again starts from a clean state: the old view is unsubscribed and the old window
    // destroyed before the new frame is stored.
    Disconnect();
    frame_ = frame;
    map_ = ObjectOf(frame, u"Map");
    positioned_ = false;
    // The fallback when no usable place is stored. With positioned_ false, the first ShowPoint
    // tries to replace it with a place beside the point.
    saved_ = CrossRect{0, 0, 179, 206};
    com::DispPtr profile = ObjectOf(frame, u"Profile");
    com::Variant sectionName(section_), section;
    if (profile && SUCCEEDED(profile.Invoke1(u"Read", &sectionName, &section)) && section.vt == VT_DISPATCH &&
        section.pdispVal) {
        com::Variant value;
        if (SUCCEEDED(com::DispPtr(section.pdispVal).GetPropertyByName(kValue, &value)) && value.vt == VT_BSTR) {
            const std::optional<CrossRect> r = ParseCrossMapWindow(com::ToStr(value));
            const CrossRect work = WorkArea();
            // A stored rectangle counts only if it parses and passes the desktop test against the
            // work area; otherwise the window is treated as never placed.
            if (r && vlnwindow::IsRectOnDesktop(vlnwindow::Rect{r->left, r->top, r->right, r->bottom},
                                                vlnwindow::Rect{work.left, work.top, work.right, work.bottom})) {
                saved_ = *r;
                positioned_ = true;
            }
        }
    }
    // Has to come before CreateWindow, which takes the window's position, size and button layout
    // from rect_.
    rect_ = saved_;
    CreateWindow();
}

void CRouteCrossMap::CreateWindow() {
    // Without a display (a program run without screen) there is no window and no view.
    if (!gdk_display_get_default()) return;
    // Stays null when the main window or its handle cannot be had; the popup is then created
    // without an owner.
    GtkWindow* owner = nullptr;
    if (com::DispPtr main = ObjectOf(frame_.Get(), u"MainWindow")) {
        com::Variant h;
        if (SUCCEEDED(main.Invoke0(u"GetHWND", &h)))
            owner = gdi::Handles<GtkWindow, gdi::HandleKind::kWindow>::Lookup(com::ToUI4(h));
    }
    if (!CreateSkinWindow(owner, "RouteCrossMap", Rect{rect_.left, rect_.top, rect_.right, rect_.bottom}, true))
        return;
    gtk_window_set_type_hint(GTK_WINDOW(Widget()), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_resize(GTK_WINDOW(Widget()), rect_.Width(), rect_.Height());
    LayoutButtons();
    // The view: made by the frame's map, told its window, this object as its event sink.
    com::DispPtr made;
    if (map_ && SUCCEEDED(Call(map_.Get(), u"CreateView", {com::Variant::ByRef(VT_DISPATCH, made.Out())})) && made) {
        view_ = made;
        uint32_t cookie = 0;
        // The cookie is kept only when Advise succeeds, so cookie_ at 0 means there is no
        // subscription for Disconnect to end.
        if (SUCCEEDED(Call(view_.Get(), u"Advise", {com::Variant(Dispatch()), com::Variant::ByRef(VT_UI4, &cookie)})))
            cookie_ = cookie;
        // Gives the view the id under which this object is registered as its window, the route by
        // which repaint requests reach InvalidateRect.
        Call(view_.Get(), u"SetOwnerWindow", {com::Variant(viewWindow_.get())});
    }
}

void CRouteCrossMap::Disconnect() {
    // The timer holds a bare pointer to this object, so it must be gone before the object is.
    if (closeTimer_) g_source_remove(closeTimer_);
    closeTimer_ = 0;
    // A screen the view started and did not end leaves the frame's process count as it found it.
    StopProcesses();
    // The view was given this object as its event sink, so the subscription ends while the view
    // pointer is still held. StopProcesses comes earlier for a like reason: it needs frame_.
    if (view_ && cookie_) Call(view_.Get(), u"UnAdvise", {com::Variant(cookie_)});
    cookie_ = 0;
    view_ = nullptr;
    map_ = nullptr;
    frame_ = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        marks_.clear();
    }
    DestroySkinWindow();
}

void CRouteCrossMap::Save() {
    // A window that was never placed writes nothing, so the next session again opens it beside the
    // point. A place that was loaded but never shown is written back unchanged, since rect_
    // started as saved_.
    if (!IsWindow() || !positioned_ || !frame_) return;
    com::Variant item;
    if (FAILED(com::DispPtr(frame_).Invoke0(u"CreateItem", &item)) || item.vt != VT_DISPATCH || !item.pdispVal)
        return;
    Put(item.pdispVal, kValue, com::Variant(FormatCrossMapWindow(rect_)));
    if (com::DispPtr profile = ObjectOf(frame_.Get(), u"Profile"))
        Call(profile.Get(), u"Write", {com::Variant(section_), com::Variant(item.pdispVal)});
}

CrossRect CRouteCrossMap::WorkArea() const {
    if (workArea_) return *workArea_;
    const Rect r = vlnwindow::WorkAreaOf(Widget());
    return CrossRect{r.left, r.top, r.right, r.bottom};
}

void CRouteCrossMap::LayoutButtons() {
    const int32_t w = rect_.Width(), h = rect_.Height();
    // Both rectangles hang on the right edge. At 180 x 207 the button is (165, 3) to (173, 11) and
    // the grip (166, 193) to (178, 205), which overlaps the map's lower right corner by 8 x 2
    // pixels.
    close_.rect = Rect{w - 15, 3, w - 7, 11};
    grip_ = Rect{w - 14, h - 14, w - 2, h - 2};
}

void CRouteCrossMap::MoveTo(const CrossRect& r) {
    // Compared before rect_ is overwritten; afterwards the old size would be lost and no resize
    // would be sent.
    const bool resized = r.Width() != rect_.Width() || r.Height() != rect_.Height();
    rect_ = r;
    LayoutButtons();
    // The geometry is already updated here, so placing and dragging keep correct values even when
    // there is no window.
    if (!IsWindow()) return;
    gtk_window_move(GTK_WINDOW(Widget()), r.left, r.top);
    if (resized) gtk_window_resize(GTK_WINDOW(Widget()), r.Width(), r.Height());
    Invalidate();
}

bool CRouteCrossMap::ScreenPoint(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) const {
    com::DispPtr main = ObjectOf(frame_.Get(), u"MainWindow");
    return main && SUCCEEDED(Call(main.Get(), u"GetScreenViewPoint",
                                  {com::Variant(u"MapWindow"), com::Variant(longitude), com::Variant(latitude),
                                   com::Variant::ByRef(VT_I4, x), com::Variant::ByRef(VT_I4, y)}));
}

HRESULT CRouteCrossMap::ScriptShow(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    CRoutePackage* package = CRoutePackage::From(a.Obj(1).Get());
    // No package, a package without answer or an index outside its guidance: nothing shown.
    if (!package) return E_INVALIDARG;
    return ShowPoint(package->Answer(), a.Long(0));
}

HRESULT CRouteCrossMap::ShowPoint(const RouteAnswer& answer, int32_t guidance, int32_t kind) {
    const std::vector<int32_t>& list = answer.Guidance();
    if (guidance < 0 || guidance >= static_cast<int32_t>(list.size())) return E_INVALIDARG;
    // The guidance list holds route point indices, so two range checks are needed. With a list of
    // 0, 7, 15, guidance 1 shows route point 7.
    const int32_t point = list[guidance];
    if (point < 0 || point >= answer.PointCount()) return E_INVALIDARG;
    shown_ = answer;
    guidance_ = guidance;
    point_ = point;
    // Taken from the copy in shown_, not from the caller's answer, which may go away while the
    // window is open.
    const RouteAnswerPoint& P = shown_.Points()[point];
    titleNumber_ = kind == -1 ? P.kind : kind;
    titleKind_ = IconOfKind(titleNumber_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        RouteMark mark;
        mark.longitude = P.longitude;
        mark.latitude = P.latitude;
        mark.kind = titleKind_;
        mark.number = titleNumber_;
        // Marks add up over successive calls; Hide and Disconnect are what clear them. Access goes
        // under mutex_.
        marks_.push_back(mark);
    }
    // The title holds what 256 bytes of CP932 hold (the last one ends it), cut between
    // characters.
    title_ = text::FromCp932(text::TruncateCp932(text::ToCp932(P.name), kTitleBytes - 1));
    // An open window stays where the user put it; a hidden one opens at the place of the last
    // Hide, or the first time beside the point in the main map.
    CrossRect place = IsVisible() ? rect_ : saved_;
    int32_t x = 0, y = 0;
    if (!positioned_) {
        if (ScreenPoint(P.longitude, P.latitude, &x, &y)) place = FirstCrossMapRect(x, y);
        saved_ = place;
        // Set even when the main window gives no screen point; the window then opens at the
        // fallback rectangle and counts as placed from there on.
        positioned_ = true;
    }
    // Moved before it is shown, so that it does not appear at its old place first.
    MoveTo(place);
    ShowSkinWindow();
    if (view_) {
        Call(view_.Get(), u"Reload", {});
        Put(view_.Get(), u"Longitude", com::Variant(P.longitude));
        Put(view_.Get(), u"Latitude", com::Variant(P.latitude));
        // Set on every show, which also undoes a scale that OnSuggestScale applied for an earlier
        // point.
        Put(view_.Get(), u"RealScale", com::Variant(kCrossRealScale));
        Put(view_.Get(), u"CenterMark", com::Variant(false));
        Put(view_.Get(), u"LGage", com::Variant(false));
    }
    Invalidate();
    return S_OK;
}

HRESULT CRouteCrossMap::ScriptHide(DISPPARAMS*, VARIANT*) {
    Hide();
    return S_OK;
}

void CRouteCrossMap::Hide() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        marks_.clear();
    }
    shown_ = RouteAnswer{};
    // point_ at -1 is what PaintFrame and OnPainting test, so a late paint draws neither band nor
    // title mark.
    guidance_ = point_ = -1;
    // The place the next ShowPoint opens at, because a hidden window takes saved_ instead of
    // rect_.
    saved_ = rect_;
    StopProcesses();
    if (closeTimer_) g_source_remove(closeTimer_);
    closeTimer_ = 0;
    // Without this reset the window would reopen with its button still drawn as hot or pressed.
    close_.state = 0;
    close_.held = false;
    HideSkinWindow();
}

// The view's rectangle is ignored and the whole window repainted.
void CRouteCrossMap::InvalidateRect(const gdi::Rect*, bool) { Invalidate(); }

// ---------------------------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------------------------

void CRouteCrossMap::PaintFrame(cairo_t* cr) {
    const int32_t w = rect_.Width(), h = rect_.Height();
    if (skin_.Layout(w, h)) vlnwindow::SetWindowRegion(Widget(), skin_.WindowRegion());
    const Rect map = skin_.MapRect();
    // Must be set before the view draws, because OnPainting arrives during that call and builds
    // the band around centre_. At 180 x 207 the map is (6, 38) to (174, 195), so the centre is
    // (90, 116), the half pixel dropped.
    centre_ = CrossPoint{(map.left + map.right) / 2, (map.top + map.bottom) / 2};
    centreKnown_ = true;
    {
        gdi::CairoDC dc(cr, w, h);
        dc.FillRect(gdi::Rect{map.left, map.top, map.right, map.bottom}, gdi::Rgb(255, 255, 255));
        if (view_) {
            gdi::ScopedDCHandle hdc(&dc);
            gdi::Rect drawRect{map.left, map.top, map.right, map.bottom};
            gdi::ScopedRectHandle rect(&drawRect);
            dc.SetClip(drawRect);
            // A failing view leaves the white map area.
            Call(view_.Get(), u"Draw", {com::Variant(hdc.get()), com::Variant(rect.get())});
            dc.SetClip(std::nullopt);
        } else if (point_ >= 0) {
            // Without a view the band is still drawn (the view's painting event draws it otherwise).
            dc.SetClip(gdi::Rect{map.left, map.top, map.right, map.bottom});
            DrawBand(&dc);
            dc.SetClip(std::nullopt);
        }
    }
    // The frame goes on after the map, so its pieces cover whatever reaches under them.
    skin_.Paint(cr);
    skin_.DrawCloseButton(cr, close_.rect, close_.state);
    const Rect title = skin_.TitleRect();
    if (point_ >= 0 && titleKind_ >= 0) {
        gdi::CairoDC dc(cr, w, h);
        const LayerDrawInfo unscaled{1, 1, 1, 1, 1};
        const bool via = titleKind_ == kMarkVia;
        // The via mark has its own offset: with the title rectangle at (6, 12) it is drawn at (10,
        // 30), the other marks at (16, 23).
        DrawMarkImage(&dc, unscaled, titleKind_, titleNumber_, title.left + (via ? 4 : 10),
                      title.top + (via ? 18 : 11));
    }
    // The title: white text on the frame, in the title rectangle.
    if (!title_.empty()) {
        gdi::CairoDC dc(cr, w, h);
        dc.SetClip(gdi::Rect{title.left, title.top, title.right, title.bottom});
        dc.SelectFont(gdi::CreateFont(gdi::LogFont{kTitleFontHeight, 0, 400, kTitleFont}));
        dc.SetTextColor(gdi::Rgb(255, 255, 255));
        dc.SetBkTransparent(true);
        // The text starts 22 pixels in, leaving the space to its left for the mark.
        gdi::Rect r{title.left + 22, title.top + 5, title.right, title.bottom};
        dc.DrawText(title_, &r, gdi::kDtLeft | gdi::kDtTop);
        dc.SetClip(std::nullopt);
    }
}

HRESULT CRouteCrossMap::OnPainting(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    gdi::DeviceContext* dc = gdi::LookupDC(a.ULong(0));
    // Events that come before the first paint or while nothing is shown are accepted but draw
    // nothing.
    if (dc && centreKnown_ && point_ >= 0) {
        DrawBand(dc);
        int32_t magnify = 1;
        com::Variant m;
        if (view_ && SUCCEEDED(view_.GetPropertyByName(u"Magnify", &m))) magnify = std::max(1, com::ToI4(m));
        // The marks follow the band so that they lie on top of it, and they scale with the view's
        // Magnify, held to at least 1.
        if (view_) DrawMarks(dc, view_.Get(), LayerDrawInfo{1, magnify, 1, magnify, 1});
    }
    return S_OK;
}

void CRouteCrossMap::DrawBand(gdi::DeviceContext* dc) {
    const std::vector<RouteAnswerPoint>& pts = shown_.Points();
    auto viewPoint = [&](int32_t i) {
        int32_t x = 0, y = 0;
        if (view_) {
            Call(view_.Get(), u"GetViewPoint", {com::Variant(pts[i].longitude), com::Variant(pts[i].latitude),
                                               com::Variant::ByRef(VT_I4, &x), com::Variant::ByRef(VT_I4, &y)});
        }
        return CrossPoint{x, y};
    };
    // Rebuilt on every paint, since the points' window positions change with the view's scale and
    // place. The result stays in band_ for LastBand.
    band_ = MakeCrossBand(point_, shown_.PointCount(), centre_, viewPoint);
    DrawCrossBand(dc, band_);
}

HRESULT CRouteCrossMap::OnSuggestScale(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    const int32_t real = core::ScaleIndexToRealScale(a.Long(0));
    // A scale index without a positive real scale leaves the view as it is.
    if (view_ && real > 0) Put(view_.Get(), u"RealScale", com::Variant(real));
    Invalidate();
    return S_OK;
}

HRESULT CRouteCrossMap::OnStartScreen(DISPPARAMS*, VARIANT*) {
    // Only a StartProcess that succeeded is counted, so each counted start is matched by one stop.
    // After two starts and one end, Hide sends the one stop still due.
    if (frame_ && SUCCEEDED(com::DispPtr(frame_).Invoke0(u"StartProcess"))) ++processes_;
    return S_OK;
}

HRESULT CRouteCrossMap::OnEndScreen(DISPPARAMS*, VARIANT*) {
    // An end without a counted start is ignored, such as one arriving after Hide has already
    // stopped everything.
    if (processes_ > 0) {
        --processes_;
        if (frame_) com::DispPtr(frame_).Invoke0(u"StopProcess");
    }
    return S_OK;
}

void CRouteCrossMap::StopProcesses() {
    for (; processes_ > 0; --processes_)
        if (frame_) com::DispPtr(frame_).Invoke0(u"StopProcess");
}

// ---------------------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------------------

// The frame and the title move the window; the move is our own (no window manager needed), so
// every press reaches OnLeftButtonDown.
vlnwindow::HitArea CRouteCrossMap::HitTest(int32_t, int32_t) { return vlnwindow::HitArea::kClient; }

bool CRouteCrossMap::OnCaption(int32_t x, int32_t y) const {
    // What remains is the frame and title; a press on the map itself starts nothing.
    return !close_.rect.Contains(x, y) && !grip_.Contains(x, y) && !skin_.MapRect().Contains(x, y);
}

void CRouteCrossMap::SetCursor(const char* name) {
    if (!IsWindow() || cursor_ == name) return;
    GdkWindow* window = gtk_widget_get_window(Widget());
    if (!window) return;
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), name);
    gdk_window_set_cursor(window, cursor);
    if (cursor) g_object_unref(cursor);
    // Remembered only once the cursor is really set, so a call made before the GDK window exists
    // is tried again on the next move.
    cursor_ = name;
}

int CRouteCrossMap::OnCloseTimer(void* data) {
    auto* self = static_cast<CRouteCrossMap*>(data);
    int32_t x = 0, y = 0;
    // Polls the pointer because it can leave this small window without a further move event, which
    // would leave the button lit.
    if (self->PointerPosition(&x, &y) && self->close_.rect.Contains(x, y)) return G_SOURCE_CONTINUE;
    self->close_.state = 0;
    self->Invalidate(self->close_.rect);
    // Cleared together with G_SOURCE_REMOVE: a stale id would keep OnMouseMove from starting a new
    // timer and make Hide remove a source that no longer exists.
    self->closeTimer_ = 0;
    return G_SOURCE_REMOVE;
}

void CRouteCrossMap::OnMouseMove(int32_t x, int32_t y) {
    if (moving_) {
        // Adding rect_ turns window coordinates into screen ones, which stay right although the
        // window moves under the pointer. Pressed at x 50 with left 100, dragCursorX_ is 150; a
        // move to x 60 gives dx 10 and left 110. Offsets apply to dragStart_, so rounding or lost
        // events do not add up.
        const int32_t dx = x + rect_.left - dragCursorX_, dy = y + rect_.top - dragCursorY_;
        MoveTo(CrossRect{dragStart_.left + dx, dragStart_.top + dy, dragStart_.right + dx, dragStart_.bottom + dy});
        return;
    }
    SetCursor(dragging_ || grip_.Contains(x, y) ? "nwse-resize" : "default");
    if (dragging_) {
        // The grip moves only the right and bottom edges: the window's origin stays, so window
        // coordinates measure the pointer's movement.
        MoveTo(DragCrossMapRect(dragStart_, x + rect_.left - dragCursorX_, y + rect_.top - dragCursorY_,
                                WorkArea()));
        return;
    }
    // HitTest can change the state itself, so the old one is kept to repaint only on a change.
    const int before = close_.state;
    if (close_.HitTest(x, y)) {
        if (!closeTimer_) closeTimer_ = g_timeout_add(kCloseTimerMs, &CRouteCrossMap::OnCloseTimer, this);
    }
    if (close_.state != before) Invalidate(close_.rect);
}

void CRouteCrossMap::OnLeftButtonDown(int32_t x, int32_t y) {
    if (close_.rect.Contains(x, y)) {
        close_.state = 2;
        close_.held = true;
        Invalidate(close_.rect);
        return;
    }
    // Tested before the caption; the order also gives the grip the few pixels it shares with the
    // map.
    if (grip_.Contains(x, y)) {
        dragStart_ = rect_;
        dragCursorX_ = rect_.left + x;
        dragCursorY_ = rect_.top + y;
        dragging_ = true;
        return;
    }
    if (OnCaption(x, y)) {
        dragStart_ = rect_;
        dragCursorX_ = rect_.left + x;
        dragCursorY_ = rect_.top + y;
        moving_ = true;
    }
}

void CRouteCrossMap::OnLeftButtonUp(int32_t x, int32_t y) {
    if (close_.held) {
        const bool onButton = close_.rect.Contains(x, y);
        close_.held = false;
        close_.state = onButton ? 1 : 0;
        Invalidate(close_.rect);
        // Releasing away from the button cancels the click, as the press alone does not close the
        // window.
        if (onButton) Hide();
        return;
    }
    if (dragging_ || moving_) {
        // Applies the release position while the drag flags are still set; cleared first, they
        // would turn this into a plain hover move.
        OnMouseMove(x, y);
        dragging_ = moving_ = false;
    }
}

}  // namespace vlnroute
