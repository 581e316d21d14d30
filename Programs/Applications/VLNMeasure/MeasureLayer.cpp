/*
 * Draws the spot lists of a measuring condition on the map, each as a cased line or a hatched
 * polygon, with numbered markers on the active list. Build takes a snapshot of a condition, with
 * one CMeasureListLayer per non-empty list, so later edits of the condition need a new layer to
 * show. On drawing, the outer layer calls the inactive lists first and the active one last, so
 * that it lies on top. Each list layer does its work in DrawList under a mutex that also guards
 * its setters; the drawing helpers expect that lock to be held.
 */
#include "Programs/Applications/VLNMeasure/MeasureLayer.h"

#include <cstdio>
#include <string>

#include "platform/com/object.h"
#include "platform/gdi/font.h"
#include "platform/gdi/picture.h"
#include "vln_measuremarks.h"

namespace vlnmeasure {
namespace {

using vlnroute::RoutePosition;

// An image may be used only if its loaded flag is set; FindMarkerImage turns a clear flag into
// null.
struct MarkerTable {
    MarkerImage images[kListCount];
    bool loaded[kListCount] = {};
};

bool LoadMarker(const std::string& name, MarkerImage* out) {
    std::string bytes;
    if (maplayericon::FindResourceURL("res://app/VLNMeasure/" + name, &bytes) != 0) return false;
    gdi::Image24 image;
    if (!gdi::DecodePicture(bytes.data(), bytes.size(), &image)) return false;
    // The mask has to be made while the key colour is still in the image, so this comes before
    // ClearKeyColour.
    if (!maplayericon::CreateKeyColourMask(image, &out->mask)) return false;
    maplayericon::ClearKeyColour(&image);
    out->image = std::move(image);
    return true;
}

const MarkerTable& Markers() {
    // Loaded once, on first use, with initialisation that concurrent draws can share. The table is
    // never freed, so it stays usable during static destruction. A picture that fails to load is
    // not tried again.
    static const MarkerTable* table = [] {
        vln_measuremarks_bundle();
        auto* t = new MarkerTable;
        const char* names[kListCount] = {"redback.bmp", "blueback.bmp", "Greenback.bmp"};
        for (int i = 0; i < kListCount; ++i) t->loaded[i] = LoadMarker(names[i], &t->images[i]);
        return t;
    }();
    return *table;
}

// Edges are half open, so boxes that merely touch do not intersect. An empty rectangle intersects
// nothing, which lets DrawMarkers start with an empty previous box.
bool Intersects(const gdi::Rect& a, const gdi::Rect& b) {
    return !a.Empty() && !b.Empty() && a.left < b.right && b.left < a.right && a.top < b.bottom &&
           b.top < a.bottom;
}

bool Unscaled(const LayerDrawInfo& i) {
    return i.xMultiplier == i.xDivisor && i.yMultiplier == i.yDivisor;
}

// The outline runs of a polygon or line: identical consecutive points merged, at most 50 runs.
constexpr vlnroute::PolylineRunRules kAreaRuns{1, 50};

}  // namespace

// The inactive shade of a list is a lighter version of its active one. Numbers other than 0 and 1
// get the colours of list 2.
gdi::ColorRef ListColour(int32_t list, bool active) {
    switch (list) {
        case 0: return active ? 0xFF00FF : 0xFF78FF;
        case 1: return active ? 0xFFB400 : 0xFFFF78;
        default: return active ? 0x00B400 : 0x78FF78;
    }
}

const MarkerImage* FindMarkerImage(int32_t list) {
    if (list < 0 || list >= kListCount) return nullptr;
    const MarkerTable& t = Markers();
    return t.loaded[list] ? &t.images[list] : nullptr;
}

// ---- CMeasureLayerBase ----------------------------------------------------------------------

void CMeasureLayerBase::SetPositions(std::vector<RoutePosition> positions) {
    // The mutex lets one thread replace the positions while another draws; a draw sees either the
    // old set or the new one, not a mixture.
    std::lock_guard<std::mutex> lock(mutex_);
    positions_ = std::move(positions);
}

void CMeasureLayerBase::SetList(int32_t list, bool area, bool active) {
    std::lock_guard<std::mutex> lock(mutex_);
    list_ = list;
    area_ = area;
    active_ = active;
}

size_t CMeasureLayerBase::PositionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return positions_.size();
}

int32_t CMeasureLayerBase::PenBuilds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return penBuilds_;
}

// Returns a copy made under the lock, so the caller can go through it while the layer is being
// drawn again.
std::vector<size_t> CMeasureLayerBase::LastMarkers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastMarkers_;
}

// Keeps the pens and the brush from one draw to the next and remakes them when the active state or
// the scale factor differs from the last build. penBuilds_ counts the builds. The caller holds
// mutex_.
void CMeasureLayerBase::UpdatePens(int32_t factor) {
    if (pensMade_ && pensActive_ == active_ && pensFactor_ == factor) return;
    const gdi::ColorRef colour = ListColour(list_, active_);
    // The outer pen is two units wider than the inner, which leaves a white edge of one unit on
    // each side: widths 5 and 3 at factor 1, 10 and 6 at factor 2.
    outerPen_ = {gdi::Pen::Style::Solid, 5 * factor, gdi::Rgb(255, 255, 255)};
    innerPen_ = {gdi::Pen::Style::Solid, 3 * factor, colour};
    areaPen_ = {gdi::Pen::Style::Solid, 3 * factor, colour};
    areaBrush_ = {gdi::Brush::Style::BDiagonalHatch, colour};
    pensMade_ = true;
    pensActive_ = active_;
    pensFactor_ = factor;
    ++penBuilds_;
}

void CMeasureLayerBase::DrawList(gdi::DeviceContext* dc, IDispatch* view,
                                 const LayerDrawInfo& info) {
    if (!dc || !view) return;
    // Guards the divisions by xDivisor and yDivisor here and in DrawMarkers.
    if (info.xDivisor < 1 || info.yDivisor < 1) return;
    // Held for the whole draw. The mutex is not recursive, so nothing called from here may use the
    // locking accessors such as PositionCount.
    std::lock_guard<std::mutex> lock(mutex_);
    if (positions_.empty()) return;
    // Whole-number scale taken from the x axis alone: 3/2 gives 1, and 1/2 gives 0, which is
    // raised to 1 so the pens keep a width.
    int32_t factor = info.xMultiplier / info.xDivisor;
    if (factor < 1) factor = 1;
    UpdatePens(factor);
    if (area_) DrawArea(dc, view, factor);
    else DrawLine(dc, view, factor);
    if (active_) DrawMarkers(dc, view, info);
}

void CMeasureLayerBase::DrawLine(gdi::DeviceContext* dc, IDispatch* view, int32_t) {
    vlnroute::ForEachPolylineRun(view, positions_.data(), positions_.size(),
                                 vlnroute::PolylineRunRules{},
                                 [&](const gdi::Point* run, size_t m) {
                                     // Each run is drawn twice, first with the wide white pen and
                                     // then with the coloured one over it. The reverse order would
                                     // hide the colour.
                                     const gdi::Pen previous = dc->SelectPen(outerPen_);
                                     dc->Polyline(run, m);
                                     dc->SelectPen(innerPen_);
                                     dc->Polyline(run, m);
                                     dc->SelectPen(previous);
                                 });
}

void CMeasureLayerBase::DrawArea(gdi::DeviceContext* dc, IDispatch* view, int32_t) {
    // A copy is closed back to its first position for the outline, while positions_ stays open for
    // the fill. With fewer than three positions there is no fill and the outline stays open.
    std::vector<RoutePosition> ring = positions_;
    const bool closed = ring.size() >= 3;
    if (closed) ring.push_back(ring.front());
    // With a transparent background the map shows through between the hatch lines.
    const bool oldMode = dc->SetBkTransparent(true);
    const gdi::Pen oldPen = dc->SelectPen(areaPen_);
    const gdi::Brush oldBrush = dc->SelectBrush(areaBrush_);
    if (closed) {
        std::vector<gdi::Point> points;
        points.reserve(positions_.size());
        for (const RoutePosition& p : positions_) {
            gdi::Point pt;
            if (!vlnroute::ViewPoint(view, p.longitude, p.latitude, &pt.x, &pt.y)) break;
            points.push_back(pt);
        }
        // The polygon is filled only if every position could be converted; one failure ends the
        // loop early and leaves the counts different. The outline below is drawn in either case.
        if (points.size() == positions_.size()) {
            // The null pen keeps Polygon from drawing its own border, as the outline comes from
            // the runs below.
            dc->SelectPen({gdi::Pen::Style::Null, 0, 0});
            dc->Polygon(points.data(), points.size());
            dc->SelectPen(areaPen_);
        }
    }
    vlnroute::ForEachPolylineRun(view, ring.data(), ring.size(), kAreaRuns,
                                 [&](const gdi::Point* run, size_t m) { dc->Polyline(run, m); });
    dc->SelectBrush(oldBrush);
    dc->SelectPen(oldPen);
    dc->SetBkTransparent(oldMode);
}

void CMeasureLayerBase::DrawMarkers(gdi::DeviceContext* dc, IDispatch* view,
                                    const LayerDrawInfo& info) {
    std::vector<size_t> drawn;
    const int64_t xm = info.xMultiplier, xd = info.xDivisor, ym = info.yMultiplier,
                  yd = info.yDivisor;
    // This box decides which markers collide and is smaller than the 32-pixel icon, so icons may
    // overlap a little at their rims. A spot at x = 100 has a box from 92 to 110 and an icon from
    // 85 to 117.
    int32_t left = -8, top = -8, width = 18, height = 18;
    if (!Unscaled(info)) {
        left = gdi::MulDiv(-8, info.xMultiplier, info.xDivisor);
        top = gdi::MulDiv(-8, info.yMultiplier, info.yDivisor);
        width = gdi::MulDiv(18, info.xMultiplier, info.xDivisor);
        height = gdi::MulDiv(18, info.yMultiplier, info.yDivisor);
    }
    int32_t west, south, east, north;
    if (!vlnroute::ViewRange(view, &west, &south, &east, &north)) {
        lastMarkers_.clear();
        return;
    }
    const MarkerImage* marker = FindMarkerImage(list_);
    const int32_t fx = static_cast<int32_t>(xm / xd), fy = static_cast<int32_t>(ym / yd);
    gdi::LogFont lf;
    lf.height = -12 * fx;
    // When the view is scaled down, fx is 0 and the height would be 0, which GDI font rules read
    // as a default size; -1 asks for the smallest size instead.
    if (lf.height >= -1) lf.height = -1;
    lf.face = u"ＭＳ ゴシック";
    std::shared_ptr<gdi::Font> font = gdi::CreateFont(lf);
    gdi::Rect previous{};
    // Runs from the last spot to the first, so where markers collide the later spot is kept. The
    // decrement in the condition lets the unsigned index end after 0 without wrapping.
    for (size_t i = positions_.size(); i-- > 0;) {
        const RoutePosition& p = positions_[i];
        if (p.longitude < west || p.longitude > east || p.latitude < south || p.latitude > north)
            continue;
        int32_t x = 0, y = 0;
        if (!vlnroute::ViewPoint(view, p.longitude, p.latitude, &x, &y)) continue;
        const gdi::Rect box{x + left, y + top, x + left + width, y + top + height};
        // Compares only with the marker drawn last. With spots at x = 100, 110 and 120 on one
        // height, 120 is drawn, 110 is skipped because 102 to 120 meets 112 to 130, and 100 is
        // drawn because its box ends at 110.
        if (Intersects(box, previous)) continue;
        if (marker) {
            if (Unscaled(info)) {
                maplayericon::DrawIconTransparent(dc, x - 15, y - 15, marker->image, marker->mask);
            } else {
                // The products are computed in 64 bits and divided last, so a scale of 3/2 gives a
                // 48-pixel icon offset by 22 pixels.
                maplayericon::DrawIconScaled(dc, static_cast<int32_t>(x - 15 * xm / xd),
                                             static_cast<int32_t>(y - 15 * ym / yd),
                                             static_cast<int32_t>(32 * xm / xd),
                                             static_cast<int32_t>(32 * ym / yd), marker->image,
                                             marker->mask);
            }
        }
        if (font) {
            char label[16];
            // The number is the index in the list, so the first spot is labelled 0. It is drawn
            // even when the marker picture could not be loaded.
            std::snprintf(label, sizeof label, "%2d", static_cast<int>(i));
            const std::u16string text(label, label + std::char_traits<char>::length(label));
            std::shared_ptr<gdi::Font> oldFont = dc->SelectFont(font);
            const gdi::ColorRef oldColour = dc->SetTextColor(gdi::Rgb(255, 255, 255));
            const bool oldMode = dc->SetBkTransparent(true);
            // At a factor of 0 this rectangle shrinks to a point; the no-clip flag still lets the
            // label appear.
            gdi::Rect r{x - 9 * fx, y - 5 * fy, x + 11 * fx, y + 15 * fy};
            dc->DrawText(text, &r, gdi::kDtCenter | gdi::kDtSingleLine | gdi::kDtNoClip);
            dc->SetBkTransparent(oldMode);
            dc->SetTextColor(oldColour);
            dc->SelectFont(oldFont);
        }
        drawn.push_back(i);
        previous = box;
    }
    // Holds the indices of the markers actually drawn, highest first.
    lastMarkers_ = std::move(drawn);
}

// ---- CMeasureListLayer ----------------------------------------------------------------------

const core::DispatchEntry<CMeasureListLayer>* CMeasureListLayer::GetDispatchEntries() {
    using C = CMeasureListLayer;
    // The row of nulls ends the table. It is static because callers keep using the returned
    // pointer after this function returns.
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptActivate, nullptr, core::kDispatchMethod, u"Activate", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

HRESULT CMeasureListLayer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (com::AnswerInterface<IMapLayer>(this, riid, ppv)) return S_OK;
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

com::Ptr<CMeasureListLayer> CMeasureListLayer::Make() {
    return com::Make<CMeasureListLayer, com::MultiThreaded>();
}

// Keeps only the positions, as drawing needs no names or distances. They are converted before
// SetPositions takes the lock, so a draw in progress holds up only the final move.
void CMeasureListLayer::Activate(const std::vector<MeasureSpot>& spots) {
    std::vector<RoutePosition> positions;
    positions.reserve(spots.size());
    for (const MeasureSpot& s : spots) positions.push_back({s.longitude, s.latitude});
    SetPositions(std::move(positions));
}

HRESULT CMeasureListLayer::Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) {
    gdi::DeviceContext* dc = gdi::LookupDC(hdc);
    // A missing device context, view or info is answered with S_OK and no drawing.
    if (!dc || !view || !info) return S_OK;
    DrawList(dc, view, *info);
    return S_OK;
}

// ---- CMeasureCondLayer ----------------------------------------------------------------------

const core::DispatchEntry<CMeasureCondLayer>* CMeasureCondLayer::GetDispatchEntries() {
    using C = CMeasureCondLayer;
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptActivate, nullptr, core::kDispatchMethod, u"Activate", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

HRESULT CMeasureCondLayer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (com::AnswerInterface<IMapLayer>(this, riid, ppv)) return S_OK;
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

// Returns null if an object cannot be created; the smart pointers then release whatever was
// already built.
com::Ptr<CMeasureCondLayer> CMeasureCondLayer::Build(const CMeasureCond& cond) {
    com::Ptr<CMeasureCondLayer> layer = com::Make<CMeasureCondLayer, com::MultiThreaded>();
    if (!layer) return nullptr;
    for (int32_t n = 0; n < kListCount; ++n) {
        const std::vector<MeasureSpot>& spots = cond.List(n);
        // An empty list gets no layer, so its entry stays null, and Draw and ListLayer have to
        // allow for that.
        if (spots.empty()) continue;
        com::Ptr<CMeasureListLayer> list = CMeasureListLayer::Make();
        if (!list) return nullptr;
        list->Activate(spots);
        // The area setting applies to all lists alike, while at most one of them is active. Both
        // are set before the layer is handed out, and so before its first draw.
        list->SetList(n, cond.DisArea() != 0, cond.ActiveNo() == n);
        layer->lists_[static_cast<size_t>(n)] = std::move(list);
    }
    layer->activeNo_ = cond.ActiveNo();
    return layer;
}

// The pointer is borrowed and valid only while this layer keeps the list. It is null for a number
// out of range and for a list that was empty at Build.
CMeasureListLayer* CMeasureCondLayer::ListLayer(int32_t n) const {
    return n >= 0 && n < kListCount ? lists_[static_cast<size_t>(n)].Get() : nullptr;
}

HRESULT CMeasureCondLayer::Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) {
    // With an active number outside the lists, nothing is drawn at all, not even the inactive
    // lists.
    if (activeNo_ < 0 || activeNo_ >= kListCount) return S_OK;
    // With list 1 active the order is 2, 0, 1.
    for (int32_t n = kListCount - 1; n >= 0; --n) {
        if (n == activeNo_ || !lists_[static_cast<size_t>(n)]) continue;
        lists_[static_cast<size_t>(n)]->Draw(hdc, view, info);
    }
    if (lists_[static_cast<size_t>(activeNo_)])
        lists_[static_cast<size_t>(activeNo_)]->Draw(hdc, view, info);
    return S_OK;
}

}  // namespace vlnmeasure
