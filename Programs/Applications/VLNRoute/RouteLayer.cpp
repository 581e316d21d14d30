/*
 * Paints route marks on the map or a printed page and lets page script show, hide, add and remove
 * them. The Fill methods turn a condition or a result package into a list of marks; Draw passes
 * through DrawMarks, which copies that list, projects the marks in range through the view and
 * paints pictures, numbered pictures or arrow polygons. Pictures come from a process-wide table
 * filled at the first lookup. The mutex guards the mark list, the drawn list and the travel
 * object; it is held to copy or change them, not while painting, which calls out to the view.
 */
#include "Programs/Applications/VLNRoute/RouteLayer.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "Programs/Applications/VLNRoute/RouteDrawer.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "platform/gdi/font.h"
#include "platform/gdi/picture.h"
#include "vln_routemarks.h"

namespace vlnroute {
namespace {

// loaded[i] tells whether images[i] holds a picture, so that FindMarkImage can answer null for a
// slot whose load failed.
struct MarkTable {
    MarkImage images[kMarkSlots];
    bool loaded[kMarkSlots] = {};
};

bool LoadMark(const std::string& name, MarkImage* out) {
    std::string bytes;
    if (maplayericon::FindResourceURL("res://app/VLNRoute/" + name, &bytes) != 0) return false;
    gdi::Image24 image;
    if (!gdi::DecodePicture(bytes.data(), bytes.size(), &image)) return false;
    // The mask is made from the decoded picture before ClearKeyColour changes that same picture;
    // the other way round it would be derived from altered pixels.
    if (!maplayericon::CreateKeyColourMask(image, &out->mask)) return false;
    maplayericon::ClearKeyColour(&image);
    out->image = std::move(image);
    return true;
}

// Built once under the language's thread-safe static initialisation, as the GUI and printing
// threads may both ask first. The table is never deleted, so pointers handed out by FindMarkImage
// stay valid until the process ends.
const MarkTable& Table() {
    static const MarkTable* table = [] {
        vln_routemarks_bundle();
        auto* t = new MarkTable;
        // The order must match the mark kinds: kMarkStart 0 is the first name, kMarkBlueNumber 5
        // the last.
        const char* names[] = {"start.bmp", "goal.bmp", "relay.bmp", "station.bmp",
                               "redback.bmp", "blueback.bmp"};
        for (int i = 0; i < 6; ++i) t->loaded[i] = LoadMark(names[i], &t->images[i]);
        // File numbers start at 1 and heading indexes at 0: picture 1 goes to slot 6
        // (kMarkTravel), picture 36 to slot 41, the last one.
        for (int i = 1; i <= 36; ++i)
            t->loaded[5 + i] =
                LoadMark("Route_CrossArrow" + std::to_string(i) + ".bmp", &t->images[5 + i]);
        return t;
    }();
    return *table;
}

// Boxes that merely touch do not intersect: spans 92 to 110 and 110 to 128 are apart. An empty box
// intersects nothing, which DrawMarks relies on for its first mark.
bool Intersects(const gdi::Rect& a, const gdi::Rect& b) {
    return !a.Empty() && !b.Empty() && a.left < b.right && b.left < a.right && a.top < b.bottom &&
           b.top < a.bottom;
}

bool Unscaled(const LayerDrawInfo& i) {
    return i.xMultiplier == i.xDivisor && i.yMultiplier == i.yDivisor;
}

// Draws a black triangle that sits behind (x, y) and points at it. The angle is in radians,
// counterclockwise from the right. With angle pi/2, offset 20 and no scaling, the centre is (x, y
// + 20) and the tip (x, y + 10).
void DrawArrow(gdi::DeviceContext* dc, const LayerDrawInfo& info, const RouteMark& m, int32_t x,
               int32_t y) {
    const int64_t xm = info.xMultiplier, xd = info.xDivisor, ym = info.yMultiplier,
                  yd = info.yDivisor;
    // The offset is scaled by the whole-number factor while the corners use the full fraction: at
    // 3/2 the offset factor is 1, but the tip lies 10 * 3 / 2 = 15 from the centre.
    const int64_t fx = xm / xd, fy = ym / yd;
    const double c = std::cos(m.angle), s = std::sin(m.angle);
    const double cx0 = static_cast<double>(x) - std::trunc(c * static_cast<double>(fx * m.offset));
    const double cy0 = static_cast<double>(y) + std::trunc(s * static_cast<double>(fy * m.offset));
    const int64_t corners[3][2] = {{10, 0}, {-10, 7}, {-10, -7}};
    gdi::Point pts[3];
    for (int i = 0; i < 3; ++i) {
        const double px = static_cast<double>(corners[i][0] * xm / xd);
        const double py = static_cast<double>(corners[i][1] * ym / yd);
        // Screen y grows downwards, so the signs of the sine terms are those of a counterclockwise
        // turn as seen by the user.
        const double rx = std::trunc(c * px + s * py), ry = std::trunc(c * py - s * px);
        // The clamp keeps the values inside int32_t, since converting a larger double would be
        // undefined. It does not catch NaN, so the angle has to be finite; ScriptAddArrowMark sees
        // to that.
        pts[i] = {static_cast<int32_t>(std::clamp(cx0 + rx, -2e9, 2e9)),
                  static_cast<int32_t>(std::clamp(cy0 + ry, -2e9, 2e9))};
    }
    const gdi::Pen pen = dc->SelectPen({gdi::Pen::Style::Solid, 1, gdi::Rgb(0, 0, 0)});
    const gdi::Brush brush = dc->SelectBrush({gdi::Brush::Style::Solid, gdi::Rgb(0, 0, 0)});
    dc->Polygon(pts, 3);
    dc->SelectPen(pen);
    dc->SelectBrush(brush);
}

}  // namespace

const MarkImage* FindMarkImage(int32_t kind) {
    // Tested before Table(), so an unknown kind does not trigger loading. kMarkArrow (43) lies
    // outside the slots and gives null; DrawMarks sends it to DrawArrow instead.
    if (kind < 0 || kind >= kMarkSlots) return nullptr;
    const MarkTable& t = Table();
    return t.loaded[kind] ? &t.images[kind] : nullptr;
}

std::vector<RouteMark> CRouteLayerBase::Marks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return marks_;
}

std::vector<size_t> CRouteLayerBase::LastDrawn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastDrawn_;
}

// Both divisors must be at least 1, because the label code divides by them even at normal size;
// the callers check this first.
void CRouteLayerBase::DrawMarkImage(gdi::DeviceContext* dc, const LayerDrawInfo& info,
                                    int32_t kind, int32_t number, int32_t x, int32_t y) {
    if (!IsActiveLayer(info)) return;
    const MarkImage* mark = FindMarkImage(kind);
    if (!mark) return;
    const int64_t xm = info.xMultiplier, xd = info.xDivisor, ym = info.yMultiplier,
                  yd = info.yDivisor;
    if (Unscaled(info)) {
        // The point falls on pixel (15, 15) of the picture. Scaled by 3/2, the offset becomes 15 *
        // 3 / 2 = 22 and the size 32 * 3 / 2 = 48.
        maplayericon::DrawIconTransparent(dc, x - 15, y - 15, mark->image, mark->mask);
    } else {
        maplayericon::DrawIconScaled(dc, static_cast<int32_t>(x - 15 * xm / xd),
                                     static_cast<int32_t>(y - 15 * ym / yd),
                                     static_cast<int32_t>(32 * xm / xd),
                                     static_cast<int32_t>(32 * ym / yd), mark->image, mark->mask);
    }
    if (kind != kMarkRedNumber && kind != kMarkBlueNumber) return;
    const int32_t fx = static_cast<int32_t>(xm / xd), fy = static_cast<int32_t>(ym / yd);
    char label[8];
    // Reduces the number to 0 to 99, so the label has exactly two characters: 105 gives " 5" and
    // -5 gives "95".
    std::snprintf(label, sizeof label, "%2d", ((number % 100) + 100) % 100);
    gdi::LogFont lf;
    lf.height = -12 * fx;
    // A scale below 1 makes fx 0, and height 0 would mean the default font size; -1 keeps the
    // label tiny.
    if (lf.height >= -1) lf.height = -1;
    lf.face = u"ＭＳ ゴシック";
    std::shared_ptr<gdi::Font> font = gdi::CreateFont(lf);
    if (!font) return;
    // From here on the context is changed, so its font, colour and background mode are saved and
    // put back at the end. The return above comes before the first change.
    std::shared_ptr<gdi::Font> oldFont = dc->SelectFont(font);
    const gdi::ColorRef oldColour = dc->SetTextColor(gdi::Rgb(255, 255, 255));
    const bool oldMode = dc->SetBkTransparent(true);
    gdi::Rect r{x - 9 * fx, y - 5 * fy, x + 11 * fx, y + 15 * fy};
    const std::u16string text(label, label + 2);
    dc->DrawText(text, &r, gdi::kDtCenter | gdi::kDtSingleLine | gdi::kDtNoClip);
    dc->SetBkTransparent(oldMode);
    dc->SetTextColor(oldColour);
    dc->SelectFont(oldFont);
}

// Returns without touching lastDrawn_ if a divisor is below 1 or the view gives no range; the
// previous list then stays.
void CRouteLayerBase::DrawMarks(gdi::DeviceContext* dc, IDispatch* view,
                                const LayerDrawInfo& info) {
    // Works on a copy, so script may change the marks meanwhile and the view is called without the
    // lock, which is not recursive.
    std::vector<RouteMark> marks = Marks();
    std::vector<size_t> drawn;
    if (info.xDivisor < 1 || info.yDivisor < 1) return;
    int32_t left = -8, top = -8, width = 18, height = 18;
    if (!Unscaled(info)) {
        left = gdi::MulDiv(-8, info.xMultiplier, info.xDivisor);
        top = gdi::MulDiv(-8, info.yMultiplier, info.yDivisor);
        width = gdi::MulDiv(18, info.xMultiplier, info.xDivisor);
        height = gdi::MulDiv(18, info.yMultiplier, info.yDivisor);
    }
    int32_t west, south, east, north;
    if (!ViewRange(view, &west, &south, &east, &north)) return;
    gdi::Rect previous{};
    // Goes from last to first, so earlier marks are painted over later ones and the start ends up
    // on top.
    for (size_t i = marks.size(); i-- > 0;) {
        const RouteMark& m = marks[i];
        if (!m.visible || m.longitude < west || m.longitude > east || m.latitude < south ||
            m.latitude > north)
            continue;
        int32_t x = 0, y = 0;
        if (!ViewPoint(view, m.longitude, m.latitude, &x, &y)) continue;
        const gdi::Rect box{x + left, y + top, x + left + width, y + top + height};
        // A number is dropped if it overlaps the mark drawn just before it, not any older one;
        // other kinds are drawn regardless. At normal size, boxes are 18 pixels wide, so numbers
        // at x = 100 and 117 on one height collide, while 100 and 118 do not.
        if ((m.kind == kMarkRedNumber || m.kind == kMarkBlueNumber) && Intersects(box, previous))
            continue;
        if (m.kind == kMarkArrow) {
            DrawArrow(dc, info, m, x, y);
        } else {
            DrawMarkImage(dc, info, m.kind, m.number, x, y);
        }
        drawn.push_back(i);
        previous = box;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    lastDrawn_ = std::move(drawn);
}

// ---- CRouteCondLayer ----

const core::DispatchEntry<CRouteCondLayer>* CRouteCondLayer::GetDispatchEntries() {
    using C = CRouteCondLayer;
    // Script ids follow the row position, so a new name belongs just before the end row; inserted
    // earlier, it would shift the ids after it.
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptActivate, nullptr, core::kDispatchMethod, u"Activate", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

HRESULT CRouteCondLayer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (com::AnswerInterface<IMapLayer>(this, riid, ppv)) return S_OK;
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

com::Ptr<CRouteCondLayer> CRouteCondLayer::Make() {
    return com::Make<CRouteCondLayer, com::MultiThreaded>();
}

void CRouteCondLayer::FillFromCondition(const CRouteCond& cond) {
    std::vector<RouteMark> marks;
    const int32_t n = cond.Count();
    for (int32_t i = 0; i < n; ++i) {
        RouteMark m;
        m.longitude = cond.Point(i)->Longitude();
        m.latitude = cond.Point(i)->Latitude();
        m.kind = i == 0 ? kMarkStart : (i == n - 1 ? kMarkGoal : kMarkVia);
        marks.push_back(m);
    }
    // The list is built without the lock and swapped in whole, so a drawing thread sees the old
    // marks or the new ones, never a mixture.
    std::lock_guard<std::mutex> lock(mutex_);
    marks_ = std::move(marks);
}

// Reports S_OK even when the context, view or info is missing and nothing is drawn.
HRESULT CRouteCondLayer::Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) {
    gdi::DeviceContext* dc = gdi::LookupDC(hdc);
    if (dc && view && info) DrawMarks(dc, view, *info);
    return S_OK;
}

HRESULT CRouteCondLayer::ScriptActivate(DISPPARAMS*, VARIANT*) { return S_OK; }

// ---- CRouteResultLayer ----

const core::DispatchEntry<CRouteResultLayer>* CRouteResultLayer::GetDispatchEntries() {
    using C = CRouteResultLayer;
    // The last column is the argument count and has to agree with the argument indexes the handler
    // reads: AddArrowMark has 5 and reads 0 to 4.
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptActivate, nullptr, core::kDispatchMethod, u"Activate", 0},
        {&C::ScriptSetVisible, nullptr, core::kDispatchMethod, u"SetVisible", 2},
        {&C::ScriptAddArrowMark, nullptr, core::kDispatchMethod, u"AddArrowMark", 5},
        {&C::ScriptSetPageMark, nullptr, core::kDispatchMethod, u"SetPageMark", 2},
        {&C::ScriptDeleteAllMark, nullptr, core::kDispatchMethod, u"DeleteAllMark", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

HRESULT CRouteResultLayer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (com::AnswerInterface<IMapLayer>(this, riid, ppv)) return S_OK;
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

com::Ptr<CRouteResultLayer> CRouteResultLayer::Make() {
    // The marks are also the pictures of the printed route guide, which the print module
    // reads by their res:// addresses: they are known from the first result layer on.
    vln_routemarks_bundle();
    return com::Make<CRouteResultLayer, com::MultiThreaded>();
}

// Replaces the whole list, including arrows added by script, so arrows have to be added after this
// call.
void CRouteResultLayer::FillFromPackage(const CRoutePackage& package, bool showStart,
                                        bool showGoal, int32_t numberOffset) {
    std::vector<RouteMark> marks;
    const RouteAnswer& a = package.Answer();
    for (int32_t index : a.Guidance()) {
        // Guidance() holds indexes into Points(), and these are used as given.
        const RouteAnswerPoint& p = a.Points()[static_cast<size_t>(index)];
        RouteMark m;
        m.longitude = p.longitude;
        m.latitude = p.latitude;
        if (p.kind == kKindStart) {
            m.kind = kMarkStart;
        } else if (p.kind == kKindGoal) {
            m.kind = kMarkGoal;
        } else if (p.kind == kKindVia) {
            m.kind = kMarkVia;
        } else {
            // The colour depends on the kind before the offset is added: an ordinary point of kind
            // 12 with numberOffset 3 is red and shows 15. The sum is made in 64 bits, so it cannot
            // overflow before the clamp.
            m.kind = p.kind >= 0 && p.kind <= 99 ? kMarkRedNumber : kMarkBlueNumber;
            m.number = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t{p.kind} + numberOffset, INT32_MIN, INT32_MAX));
        }
        marks.push_back(m);
    }
    // Hides by position, not by kind. Hidden marks stay in the list, so the indexes used by
    // SetVisible do not move. With a single mark, either flag hides it.
    if (!marks.empty()) {
        if (!showStart) marks.front().visible = false;
        if (!showGoal) marks.back().visible = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    marks_ = std::move(marks);
    scroll_ = package.ScrollCtrl();
}

HRESULT CRouteResultLayer::Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) {
    gdi::DeviceContext* dc = gdi::LookupDC(hdc);
    // The active-layer test is needed here as well as in DrawMarkImage, because DrawArrow has
    // none.
    if (!dc || !view || !info || !IsActiveLayer(*info)) return S_OK;
    DrawMarks(dc, view, *info);
    com::Ptr<CRouteScroll> scroll;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copied pointer keeps the travel object alive if FillFromPackage replaces it while
        // Current() runs outside the lock.
        scroll = scroll_;
    }
    if (scroll && info->xDivisor >= 1 && info->yDivisor >= 1) {
        const CRouteScroll::Position p = scroll->Current();
        // Drawn after the marks and so on top of them. Heading index 9 selects slot 15, which
        // holds Route_CrossArrow10.bmp.
        if (p.status >= 1) {
            int32_t x = 0, y = 0;
            if (ViewPoint(view, p.longitude, p.latitude, &x, &y))
                DrawMarkImage(dc, *info, kMarkTravel + p.iconIndex, 0, x, y);
        }
    }
    return S_OK;
}

HRESULT CRouteResultLayer::ScriptActivate(DISPPARAMS*, VARIANT*) { return S_OK; }

// The index counts the whole list, arrows included. One outside it is ignored with S_OK, while an
// argument that cannot be converted returns its error and changes nothing.
HRESULT CRouteResultLayer::ScriptSetVisible(DISPPARAMS* p, VARIANT*) {
    core::DispArgs args(p);
    int32_t index = 0, flag = 0;
    HRESULT hr = args.ConvertedLong(0, &index);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(1, &flag);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag counts by its low 16 bits.
    if (index >= 0 && static_cast<size_t>(index) < marks_.size())
        marks_[static_cast<size_t>(index)].visible = static_cast<int16_t>(flag & 0xFFFF) != 0;
    return S_OK;
}

HRESULT CRouteResultLayer::ScriptAddArrowMark(DISPPARAMS* p, VARIANT*) {
    core::DispArgs args(p);
    RouteMark m;
    m.kind = kMarkArrow;
    com::Variant angle;
    HRESULT hr = args.ConvertedLong(0, &m.page);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(1, &m.longitude);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(2, &m.latitude);
    if (SUCCEEDED(hr)) hr = args.Converted(3, VT_R8, &angle);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(4, &m.offset);
    if (FAILED(hr)) return hr;
    // An infinite or NaN angle becomes 0, as it would otherwise reach the integer conversions in
    // DrawArrow as NaN.
    m.angle = std::isfinite(angle.dblVal) ? angle.dblVal : 0.0;
    std::lock_guard<std::mutex> lock(mutex_);
    // Appending leaves the indexes of the guidance marks unchanged and, as DrawMarks starts at the
    // end, puts arrows beneath them.
    marks_.push_back(m);
    return S_OK;
}

// Shows the arrows of one page and hides those of the others; guidance marks keep their state. A
// negative count leaves everything as it is.
HRESULT CRouteResultLayer::ScriptSetPageMark(DISPPARAMS* p, VARIANT*) {
    core::DispArgs args(p);
    int32_t page = 0, count = 0;
    HRESULT hr = args.ConvertedLong(0, &page);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(1, &count);
    if (FAILED(hr)) return hr;
    if (count < 0) return S_OK;
    std::lock_guard<std::mutex> lock(mutex_);
    for (RouteMark& m : marks_)
        if (m.kind == kMarkArrow) m.visible = m.page == page;
    return S_OK;
}

// Removes arrows only; the guidance marks remain in their order.
HRESULT CRouteResultLayer::ScriptDeleteAllMark(DISPPARAMS*, VARIANT*) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(marks_, [](const RouteMark& m) { return m.kind == kMarkArrow; });
    return S_OK;
}

}  // namespace vlnroute
