/*
 * Lays a route answer out as a sequence of map pages and answers questions about them by page
 * number. Calc drops the old layout, has CutSections divide the route's points into sections in
 * route order, and makes one page from each. Sections off the highway come from Walker, which
 * fixes scale and rectangle while it collects points; a highway section carries only points, and
 * its page picks the scale afterwards. The package must be set before Init or Calc, and page
 * queries need a successful Calc. The frame's map object says which scale levels exist at a
 * position.
 */
#include "Programs/Applications/VLNRoute/drive/DriveMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ScaleTable.h"

namespace vlnroute {
namespace {

constexpr int kDetailLevel = 2;       // 1:3125
constexpr int kCoarseDetailLevel = 3; // 1:6250, where the map lacks a finer level
constexpr int kRoadLevel = 4;         // 1:12500
constexpr int kMaxLevel = 13;
// Bits 0 to 13, or 0x3FFF. A position counts as fully covered only when the map reports every one
// of these levels.
constexpr uint32_t kAllLevels = (1u << (kMaxLevel + 1)) - 1;
// This many guidance entries end a road or detail page (the print view has room for six
// detailed maps on a page).
constexpr size_t kGuidancePerPage = 6;
// A segment is cut into at most this many parts; a longer cut (a broken answer against a tiny
// area) fails the layout instead of making millions of pages.
constexpr int64_t kMaxParts = int64_t{1} << 24;

// Held in 64 bits so that differences, page extents and box sums of 32-bit coordinates cannot
// overflow; Clamp32 brings results back.
struct Pos {
    int64_t lon = 0;
    int64_t lat = 0;
};

// The index is not checked; callers keep it between 0 and PointCount() - 1.
Pos PointPos(const RouteAnswer& a, int32_t i) {
    const RouteAnswerPoint& p = a.Points()[static_cast<size_t>(i)];
    return {p.longitude, p.latitude};
}

// Part m of d of the segment from point q to q + 1 (integer division first).
Pos PartPos(const RouteAnswer& a, int32_t q, int64_t d, int64_t m) {
    const Pos from = PointPos(a, q), to = PointPos(a, q + 1);
    // Dividing first makes all steps equal. A span of 10 in 4 parts goes 2, 4, 6, 8, so the last
    // part may end up to d - 1 units short of point q + 1.
    return {from.lon + (to.lon - from.lon) / d * m, from.lat + (to.lat - from.lat) / d * m};
}

// (a * b) / c rounded to the nearest integer, halves away from zero.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
    // The product must fit in 64 bits and c must not be zero. Rounding works on absolute values: 5
    // * 1 / 2 gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3.
    const int64_t p = a * b;
    const bool negative = (p < 0) != (c < 0);
    const int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -c : c;
    const int64_t q = (ap + ac / 2) / ac;
    return negative ? -q : q;
}

// What a page of w x h pixels covers at a scale level.
struct Measures {
    int64_t width = 0, height = 0;   // the full extent
    int64_t mx = 0, my = 0;          // the margins
    int64_t innerW = 0, innerH = 0;  // the extent less the margins
};

// The margin on each side as a share of the page: 96 pixels over the longer side, used for both
// axes. A page of 320 x 240 gets 0.3. With a longer side of 192 pixels or less the share reaches
// one half and no inner area is left.
double MarginRatio(int64_t w, int64_t h) {
    return std::min(96.0 / static_cast<double>(w), 96.0 / static_cast<double>(h));
}

// Each level doubles the extent. For 320 x 240 pixels at level 2 the full extent is 3600 x 2400;
// the ratio 0.3 gives margins of 1080 and 720, which leaves an inner area of 1440 x 960.
Measures MeasuresAt(int64_t w, int64_t h, int level) {
    Measures m;
    m.width = MulDiv64(w << level, 900, 320);
    m.height = MulDiv64(h << level, 600, 240);
    const double r = MarginRatio(w, h);
    m.mx = static_cast<int64_t>(std::floor(static_cast<double>(m.width) * r));
    m.my = static_cast<int64_t>(std::floor(static_cast<double>(m.height) * r));
    m.innerW = m.width - 2 * m.mx;
    m.innerH = m.height - 2 * m.my;
    return m;
}

// Saturates at the 32-bit limits instead of wrapping, since a page centred near the edge of the
// range can reach past it.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The angle is in radians, from the raw coordinate differences: 0 towards growing longitude, pi /
// 2 towards growing latitude. Only from and to set it; at is just where the mark stands.
DriveMark MarkOf(Pos from, Pos to, Pos at, int32_t offset) {
    DriveMark mark;
    mark.angle = std::atan2(static_cast<double>(to.lat - from.lat), static_cast<double>(to.lon - from.lon));
    mark.longitude = Clamp32(at.lon);
    mark.latitude = Clamp32(at.lat);
    mark.offset = offset;
    return mark;
}

// A route walk's box of positions.
struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    static Box At(Pos p) { return {p.lon, p.lat, p.lon, p.lat}; }
    Box With(Pos p) const {
        return {std::min(left, p.lon), std::min(top, p.lat), std::max(right, p.lon), std::max(bottom, p.lat)};
    }
    // A box exactly as large as the area still fits.
    bool Within(int64_t w, int64_t h) const { return right - left <= w && bottom - top <= h; }
};

int32_t Arg32(DISPPARAMS* p, UINT i) { return DriveArg(core::DispArgs(p), i); }

// On failure the result is left untouched and the error code goes back to the caller.
HRESULT AnswerI4(HRESULT hr, int32_t v, VARIANT* r) {
    if (FAILED(hr)) return hr;
    return core::SetResultI4(r, v);
}

}  // namespace

// An unsigned argument is taken by its bits, so 4294967295 arrives as -1 and then fails the index
// checks like any negative number.
int32_t DriveArg(const core::DispArgs& a, UINT i) {
    const VARIANT* v = a.Raw(i);
    if (v && v->vt == VT_UI4) return static_cast<int32_t>(v->ulVal);
    return a.Long(i);
}

int32_t DrivePointKind(const RouteAnswer& answer, int32_t i) {
    const uint8_t flags = answer.Points()[static_cast<size_t>(i)].flags;
    // Route-point flags are tested before guidance flags, so a point that has both counts as a
    // route point. Index 0 is tested before the last index: the single point of a one-point route
    // is a start, not a goal.
    if (IsRoutePointFlags(flags)) {
        if (i == 0) return kDrivePointStart;
        if (i == answer.PointCount() - 1) return kDrivePointGoal;
        return kDrivePointVia;
    }
    return IsGuidanceFlags(flags) ? kDrivePointGuidance : kDrivePointNone;
}

// Classes 8 to 13, both ends included, count as highway, whatever kind of point it is.
bool IsHighwayPoint(const RouteAnswer& answer, int32_t i) {
    const int roadClass = answer.Points()[static_cast<size_t>(i)].flags & kRoadClassMask;
    return roadClass >= 8 && roadClass <= 13;
}

// ---- Pages ----

void CDrivePage::TakeSection(const DriveSection& section) {
    // The points must be in place before ComputeMarks, which reads the first and last of them.
    points_ = section.points;
    guidance_ = section.guidance;
    ComputeMarks();
}

// Derives the arrows where the route enters and leaves the page from the first and last point. An
// end that matches no case below keeps the default mark, as the entry at point 0 and the exit at
// the last point do.
void CDrivePage::ComputeMarks() {
    entry_ = DriveMark{};
    exit_ = DriveMark{};
    if (points_.empty()) return;
    const RouteAnswer& a = package_->Answer();
    const int32_t n = a.PointCount();

    const DrivePointRef& e = points_.front();
    if (e.IsSplit()) {
        // The arrow follows the whole segment but stands where this page's first part begins: part
        // 3 of 4 begins where part 2 ended, hence part - 1.
        entry_ = MarkOf(PointPos(a, e.index), PointPos(a, e.index + 1),
                        PartPos(a, e.index, e.parts, e.part - 1), -17);
    } else if (e.index > 0) {
        const int32_t kind = DrivePointKind(a, e.index);
        if (kind == kDrivePointGoal || kind == kDrivePointVia) {
            // A page that opens on a via point or the goal has no entry arrow. Only the angle says
            // so; position and offset keep their defaults.
            entry_.angle = kNoDriveMark;
        } else {
            const Pos from = PointPos(a, e.index - 1);
            entry_ = MarkOf(from, PointPos(a, e.index), from, -17);
        }
    }

    const DrivePointRef& x = points_.back();
    // A split reference has index + 1 as a real point, so the segment's end can be read here
    // without a bounds check.
    if (x.IsSplit()) {
        exit_ = MarkOf(PointPos(a, x.index), PointPos(a, x.index + 1),
                       PartPos(a, x.index, x.parts, x.part), -20);
    } else if (x.index > 0 && x.index < n - 1) {
        // At a via point the exit arrow uses the segment leading in and stands at the point before
        // it; elsewhere it uses the segment leading out.
        if (DrivePointKind(a, x.index) == kDrivePointVia) {
            const Pos from = PointPos(a, x.index - 1);
            exit_ = MarkOf(from, PointPos(a, x.index), from, -10);
        } else {
            const Pos from = PointPos(a, x.index);
            exit_ = MarkOf(from, PointPos(a, x.index + 1), from, -20);
        }
    }
}

// The walk has already fixed rectangle and scale, so they are copied; the map is not asked again.
CDriveRoadPage::CDriveRoadPage(com::Ptr<CRoutePackage> package, const DriveSection& section)
    : CDrivePage(std::move(package), kRoadPage) {
    rect_ = section.page;
    realScale_ = section.realScale;
    hasGuidance_ = !section.guidance.empty();
    TakeSection(section);
}

CDriveHighwayPage::CDriveHighwayPage(com::Ptr<CRoutePackage> package, const DriveSection& section,
                                     int64_t w, int64_t h, const ScaleMaskFn& scaleMask)
    : CDrivePage(std::move(package), kHighwayPage) {
    const RouteAnswer& a = package_->Answer();
    // The box of the section's points but its last; a one-point section boxes that point.
    const size_t count = section.points.size() > 1 ? section.points.size() - 1 : section.points.size();
    // Only the index of each reference is used, because CutSections does not split highway
    // segments.
    Box box;
    for (size_t k = 0; k < count; ++k) {
        const Pos p = PointPos(a, section.points[k].index);
        box = k == 0 ? Box::At(p) : box.With(p);
    }
    // The map is asked once, at the middle of the box, and that answer stands for the whole page.
    const uint32_t mask = scaleMask(Clamp32(box.left + (box.right - box.left) / 2),
                                    Clamp32(box.top + (box.bottom - box.top) / 2));
    // Rounded at level 0 and shifted later, while MeasuresAt shifts first, so the two can differ:
    // 321 pixels at level 2 give 903 << 2 = 3612 here and 3611 there.
    const int64_t w1 = MulDiv64(w, 900, 320), h1 = MulDiv64(h, 600, 240);
    const double r = MarginRatio(w, h);
    const int64_t boxW = box.right - box.left, boxH = box.bottom - box.top;
    // Stays at the coarsest level when no available level holds the box, or when the mask is 0
    // because the map gave no answer.
    int level = kMaxLevel;
    for (int l = 0; l <= kMaxLevel; ++l) {
        if (!(mask & (1u << l))) continue;
        const int64_t ew = w1 << l, eh = h1 << l;
        const int64_t innerW = ew - 2 * static_cast<int64_t>(std::floor(static_cast<double>(ew) * r));
        const int64_t innerH = eh - 2 * static_cast<int64_t>(std::floor(static_cast<double>(eh) * r));
        // The first match is the most detailed level the map has that holds the box. The test is
        // strict, so a box equal to the inner area moves on to a coarser level, unlike
        // Box::Within.
        if (boxW < innerW && boxH < innerH) {
            level = l;
            break;
        }
    }
    const int64_t ew = w1 << level, eh = h1 << level;
    // Centres the box in the full extent: with an extent of 900 and a box 100 wide, the page
    // starts 400 before the box.
    rect_.left = box.left - (ew - boxW) / 2;
    rect_.top = box.top - (eh - boxH) / 2;
    rect_.right = rect_.left + ew;
    rect_.bottom = rect_.top + eh;
    realScale_ = core::ScaleIndexToRealScale(level);
    TakeSection(section);
}

// ---- The guide-page object ----

const core::DispatchEntry<CDriveMap>* CDriveMap::GetDispatchEntries() {
    using C = CDriveMap;
    constexpr int32_t M = core::kDispatchMethod;
    // Each row ties a script name to its handler and argument count. The three Draw names are
    // accepted and do nothing; the last row ends the table.
    static const core::DispatchEntry<C> rows[] = {
        {&C::DispInit, nullptr, M, u"Init", 0},
        {&C::DispTerm, nullptr, M, u"Term", 0},
        {&C::DispCalc, nullptr, M, u"Calc", 4},
        {&C::DispNothing, nullptr, M, u"DrawBody", 0},
        {&C::DispNothing, nullptr, M, u"DrawHeader", 0},
        {&C::DispNothing, nullptr, M, u"DrawFooter", 0},
        {&C::DispLeadBgn, nullptr, M, u"GetLeadBgnIdx", 1},
        {&C::DispLeadEnd, nullptr, M, u"GetLeadEndIdx", 1},
        {&C::DispCenterLon, nullptr, M, u"GetCenterLon", 1},
        {&C::DispCenterLat, nullptr, M, u"GetCenterLat", 1},
        {&C::DispRealScale, nullptr, M, u"GetRealScale", 1},
        {&C::DispPageKind, nullptr, M, u"GetPageKind", 1},
        {&C::DispPointKind, nullptr, M, u"GetPointKind", 1},
        {&C::DispPointScale, nullptr, M, u"GetPointScale", 1},
        {&C::DispMarkLon, nullptr, M, u"GetMarkLon", 2},
        {&C::DispMarkLat, nullptr, M, u"GetMarkLat", 2},
        {&C::DispMarkAngle, nullptr, M, u"GetMarkAngle", 2},
        {&C::DispMarkOffset, nullptr, M, u"GetMarkOffset", 2},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

HRESULT CDriveMap::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

com::Ptr<CDriveMap> CDriveMap::Make() { return com::Make<CDriveMap>(); }

// Does not lay anything out again: pages made before keep the package they were built with, so
// Calc has to follow a change.
void CDriveMap::SetPackage(CRoutePackage* package) { package_ = com::Ptr<CRoutePackage>(package); }

// Ignores its argument and only checks that there is a non-empty answer to lay out.
HRESULT CDriveMap::Init(IDispatch*) {
    return package_ && !package_->Answer().Empty() ? S_OK : E_FAIL;
}

// May be called repeatedly. The package stays, so Calc can run again without another SetPackage.
HRESULT CDriveMap::Term() {
    pages_.clear();
    sections_.clear();
    return S_OK;
}

// Every failure gives 0, meaning no level is known here. Callers go on with that: a detail walk
// takes the coarser detail level, a highway page the coarsest level of all.
uint32_t CDriveMap::ScaleMask(int32_t longitude, int32_t latitude) const {
    if (!m_pFrame) return 0;
    com::Variant mapVar;
    if (FAILED(m_pFrame.GetPropertyByName(u"Map", &mapVar))) return 0;
    com::DispPtr map(com::ToDispatch(mapVar));
    if (!map) return 0;
    com::Variant lon(longitude), lat(latitude), mask;
    if (FAILED(map.Invoke2(u"GetScaleMask", &lon, &lat, &mask))) return 0;
    return com::ToUI4(mask);
}

HRESULT CDriveMap::Calc(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t* pages) {
    // The old pages go first, so after a failed Calc no earlier layout can be mistaken for the new
    // one.
    Term();
    area_ = {left, top, right, bottom};
    // Widened before subtracting, because the difference of two 32-bit edges may not fit in 32
    // bits.
    const int64_t w = int64_t{right} - left, h = int64_t{bottom} - top;
    if (!package_ || package_->Answer().Empty() || w <= 0 || h <= 0 || !CutSections(w, h)) {
        // CutSections may fail after adding some sections; these are dropped so that no half
        // layout remains.
        sections_.clear();
        return E_FAIL;
    }
    const auto mask = [this](int32_t lon, int32_t lat) { return ScaleMask(lon, lat); };
    // Pages are made in section order, so a page number is also the index of its section.
    for (const DriveSection& s : sections_) {
        if (s.highway)
            pages_.push_back(std::make_unique<CDriveHighwayPage>(package_, s, w, h, mask));
        else
            pages_.push_back(std::make_unique<CDriveRoadPage>(package_, s));
    }
    if (pages) *pages = static_cast<int32_t>(pages_.size());
    return S_OK;
}

namespace {

enum class WalkKind { kRoad, kDetail };

// One road or detail walk from point i, appending its sections; i moves past what it took.
class Walker {
public:
    Walker(const RouteAnswer& a, std::vector<DriveSection>& sections, WalkKind kind, int level,
           int64_t w, int64_t h)
        : a_(a), sections_(sections), kind_(kind), m_(MeasuresAt(w, h, level)),
          realScale_(core::ScaleIndexToRealScale(level)) {}

    // Here q is the point whose position opens the box, normally the one before i, so the page
    // shows the way leading to its first point. False means the layout fails; true leaves i at the
    // point where the next walk begins.
    bool Run(int32_t q, int32_t& i) {
        // A small page loses its whole area to the margins, and nothing could ever fit.
        if (m_.innerW <= 0 || m_.innerH <= 0) return false;
        const int32_t n = a_.PointCount();
        fresh_ = true;
        section_ = -1;
        while (i < n) {
            const int32_t kind = DrivePointKind(a_, i);
            if (IsHighwayPoint(a_, i)) return true;
            // A road walk ends before a route point, which then opens a detail walk. A detail walk
            // runs on over later route points until a highway, a full page or the route's end.
            if (kind_ == WalkKind::kRoad && kind != kDrivePointNone && kind != kDrivePointGuidance)
                return true;
            const bool wasNew = fresh_;
            if (fresh_) Start(PointPos(a_, q));
            const Pos at = PointPos(a_, i);
            if (box_.With(at).Within(m_.innerW, m_.innerH)) {
                // The point that completes the guidance count still belongs to this page, so i
                // moves past it before returning.
                if (Take(at, DrivePointRef{i}, kind)) {
                    ++i;
                    return true;
                }
                ++i;
                continue;
            }
            if (!wasNew) return true;  // the next section starts at point i
            // Not even the first point fits together with the one before it, so the segment
            // between them is longer than a page and is laid out in parts. The walk then goes on
            // in the last section made.
            if (!Split(i - 1)) return false;
            if (kind_ == WalkKind::kDetail && i + 1 >= n) {
                // The goal ends the walk as a point of its own: its page has no exit arrow.
                box_ = box_.With(at);
                // Taken without the fit test: the last part can end a few units short of the goal,
                // so the box is simply widened to include it.
                Take(at, DrivePointRef{i}, kind);
            }
            ++i;
        }
        return true;
    }

private:
    DriveSection& Current() { return sections_[static_cast<size_t>(section_)]; }

    // A new section whose box is the one position; a section still without points is reused.
    void Start(Pos at) {
        // Split calls this right after Run has opened a section that has no points yet. Without
        // the reuse that section would stay empty and become a page of its own.
        if (section_ < 0 || !Current().points.empty()) {
            sections_.emplace_back();
            // An index is kept rather than a pointer, because adding sections can move the
            // vector's contents.
            section_ = static_cast<int64_t>(sections_.size()) - 1;
        }
        box_ = Box::At(at);
        Current().realScale = realScale_;
    }

    // Adds a position that fits: the rectangles follow the box. True when the page holds
    // enough guidance entries.
    bool Take(Pos at, DrivePointRef ref, int32_t kind) {
        box_ = box_.With(at);
        fresh_ = false;
        DriveSection& s = Current();
        // Centres the box in the inner area. With an inner width of 1440 and a box from 1000 to
        // 1400, left is 1000 - 1040 / 2 = 480 and right 1920. It is worked out again for each
        // point, so the last one taken decides the page.
        s.inner.left = box_.left - (m_.innerW - (box_.right - box_.left)) / 2;
        s.inner.top = box_.top - (m_.innerH - (box_.bottom - box_.top)) / 2;
        s.inner.right = s.inner.left + m_.innerW;
        s.inner.bottom = s.inner.top + m_.innerH;
        s.page = {s.inner.left - m_.mx, s.inner.top - m_.my, s.inner.right + m_.mx, s.inner.bottom + m_.my};
        s.realScale = realScale_;
        s.points.push_back(ref);
        // Parts of a segment and plain points add no guidance entry; route points do and count
        // towards the limit.
        if (ref.IsSplit() || kind == kDrivePointNone) return false;
        s.guidance.push_back(a_.Points()[static_cast<size_t>(ref.index)].guidanceIndex);
        return s.guidance.size() >= kGuidancePerPage;
    }

    // Cuts the segment from point q to q + 1 into equal parts short enough for a page and lays
    // them out, starting new sections as the parts run off a page.
    bool Split(int32_t q) {
        if (q < 0) return false;
        const Box from = box_;
        int64_t d = 2;
        // Doubles d until the first part fits on a page; the parts are equal, so the rest fit too.
        // A span of 10000 against an inner width of 1440 tries 2 and 4, then settles on 8 parts of
        // 1250.
        while (!from.With(PartPos(a_, q, d, 1)).Within(m_.innerW, m_.innerH)) {
            d *= 2;
            if (d > kMaxParts) return false;
        }
        for (int64_t m = 1; m <= d;) {
            const bool started = fresh_;
            if (fresh_) Start(PartPos(a_, q, d, m - 1));
            const Pos at = PartPos(a_, q, d, m);
            if (!box_.With(at).Within(m_.innerW, m_.innerH)) {
                if (started) return false;  // a part longer than a page: cannot happen
                // m is not advanced here: the same part is tried again on a new section that opens
                // where the previous part ended. In the example of 1250-unit parts, two would need
                // 2500, so each gets its own page.
                fresh_ = true;
                continue;
            }
            // Passed as a plain point, so a part cannot fill up the guidance count and the return
            // value can be ignored.
            Take(at, DrivePointRef{q, d, m}, kDrivePointNone);
            ++m;
        }
        return true;
    }

    // Both references belong to the caller, so a walker may only live for the duration of the call
    // that creates it.
    const RouteAnswer& a_;
    std::vector<DriveSection>& sections_;
    WalkKind kind_;
    Measures m_;
    int32_t realScale_;
    bool fresh_ = true;
    int64_t section_ = -1;
    Box box_;
};

}  // namespace

// Goes through the route once, and the class and kind of the point at i choose the next section.
// Start, plain point, via, two highway points, goal becomes a detail walk over the first three if
// they fit, one highway section, and a detail walk for the goal.
bool CDriveMap::CutSections(int64_t w, int64_t h) {
    const RouteAnswer& a = package_->Answer();
    const int32_t n = a.PointCount();
    int32_t i = 0;
    while (i < n) {
        const int32_t kind = DrivePointKind(a, i);
        if (IsHighwayPoint(a, i)) {
            // A highway stretch, route points of a highway class included, is one section.
            DriveSection s;
            s.highway = true;
            // Takes the whole stretch however long it is; the guidance limit per page does not
            // apply to highways.
            for (; i < n && IsHighwayPoint(a, i); ++i) {
                s.points.push_back(DrivePointRef{i});
                if (DrivePointKind(a, i) != kDrivePointNone)
                    s.guidance.push_back(a.Points()[static_cast<size_t>(i)].guidanceIndex);
            }
            sections_.push_back(std::move(s));
            continue;
        }
        const int32_t before = i;
        bool ok = false;
        if (kind == kDrivePointStart || kind == kDrivePointGoal || kind == kDrivePointVia) {
            const Pos at = PointPos(a, i);
            // The finer detail level is used only if the map has every level at this point.
            // GetPointScale repeats this choice and must be kept in step with it.
            const bool full = (ScaleMask(Clamp32(at.lon), Clamp32(at.lat)) & kAllLevels) == kAllLevels;
            ok = Walker(a, sections_, WalkKind::kDetail, full ? kDetailLevel : kCoarseDetailLevel, w, h)
                     .Run(i == 0 ? 0 : i - 1, i);
        } else {
            ok = Walker(a, sections_, WalkKind::kRoad, kRoadLevel, w, h).Run(i == 0 ? 0 : i - 1, i);
        }
        if (!ok) return false;
        // Without this check a walk that took nothing would repeat forever.
        if (i == before) return false;  // a walk always takes its first point
    }
    return true;
}

// Gives null for a number outside the layout. The pointer holds until the next Calc or Term, which
// destroy the pages.
const CDrivePage* CDriveMap::Page(int32_t p) const {
    if (p < 0 || static_cast<size_t>(p) >= pages_.size()) return nullptr;
    return pages_[static_cast<size_t>(p)].get();
}

const DriveMark* CDriveMap::Mark(int32_t p, int32_t mark) const {
    const CDrivePage* page = Page(p);
    if (!page) return nullptr;
    // 0 selects the entry mark and any other number the exit mark.
    return mark == 0 ? &page->Entry() : &page->Exit();
}

// Shared by the page getters: it checks the page number and leaves v unchanged on failure. It
// takes a plain function pointer, so the lambdas passed in cannot capture anything.
HRESULT CDriveMap::PageValue(int32_t p, int32_t* v, int32_t (*of)(const CDrivePage&)) const {
    const CDrivePage* page = Page(p);
    if (!page) return E_INVALIDARG;
    *v = of(*page);
    return S_OK;
}

HRESULT CDriveMap::GetLeadBgnIdx(int32_t p, int32_t* v) const {
    // A page without guidance entries answers -1 and still succeeds.
    return PageValue(p, v, [](const CDrivePage& g) { return g.Guidance().empty() ? -1 : g.Guidance().front(); });
}

HRESULT CDriveMap::GetLeadEndIdx(int32_t p, int32_t* v) const {
    return PageValue(p, v, [](const CDrivePage& g) { return g.Guidance().empty() ? -1 : g.Guidance().back(); });
}

HRESULT CDriveMap::GetCenterLon(int32_t p, int32_t* v) const {
    // Halves the width and adds it to the left edge: 480 to 1920 gives 1200.
    return PageValue(p, v, [](const CDrivePage& g) { return Clamp32(g.Rect().left + (g.Rect().right - g.Rect().left) / 2); });
}

HRESULT CDriveMap::GetCenterLat(int32_t p, int32_t* v) const {
    return PageValue(p, v, [](const CDrivePage& g) { return Clamp32(g.Rect().top + (g.Rect().bottom - g.Rect().top) / 2); });
}

HRESULT CDriveMap::GetRealScale(int32_t p, int32_t* v) const {
    return PageValue(p, v, [](const CDrivePage& g) { return g.RealScale(); });
}

HRESULT CDriveMap::GetPageKind(int32_t p, int32_t* v) const {
    return PageValue(p, v, [](const CDrivePage& g) { return g.Kind(); });
}

// The argument is a guidance number, which Guidance() turns into a point index. It needs only the
// package, so it works before Calc.
HRESULT CDriveMap::GetPointKind(int32_t guidance, int32_t* v) const {
    if (!package_ || guidance < 0 || guidance >= package_->Answer().GuidanceCount()) return E_INVALIDARG;
    *v = DrivePointKind(package_->Answer(), package_->Answer().Guidance()[static_cast<size_t>(guidance)]);
    return S_OK;
}

HRESULT CDriveMap::GetPointScale(int32_t guidance, int32_t* v) const {
    if (!package_ || guidance < 0 || guidance >= package_->Answer().GuidanceCount()) return E_INVALIDARG;
    const Pos at = PointPos(package_->Answer(), package_->Answer().Guidance()[static_cast<size_t>(guidance)]);
    const bool full = (ScaleMask(Clamp32(at.lon), Clamp32(at.lat)) & kAllLevels) == kAllLevels;
    *v = core::ScaleIndexToRealScale(full ? kDetailLevel : kCoarseDetailLevel);
    return S_OK;
}

// Serves the integer fields through a member pointer; the angle is a double and has its own
// getter.
HRESULT CDriveMap::MarkValue(int32_t p, int32_t mark, int32_t* v, int32_t DriveMark::*field) const {
    const DriveMark* m = Mark(p, mark);
    if (!m) return E_INVALIDARG;
    *v = m->*field;
    return S_OK;
}

HRESULT CDriveMap::GetMarkLon(int32_t p, int32_t mark, int32_t* v) const {
    return MarkValue(p, mark, v, &DriveMark::longitude);
}

HRESULT CDriveMap::GetMarkLat(int32_t p, int32_t mark, int32_t* v) const {
    return MarkValue(p, mark, v, &DriveMark::latitude);
}

HRESULT CDriveMap::GetMarkOffset(int32_t p, int32_t mark, int32_t* v) const {
    return MarkValue(p, mark, v, &DriveMark::offset);
}

// Where a page has no entry arrow the caller gets kNoDriveMark as the angle, with a success code.
HRESULT CDriveMap::GetMarkAngle(int32_t p, int32_t mark, double* v) const {
    const DriveMark* m = Mark(p, mark);
    if (!m) return E_INVALIDARG;
    *v = m->angle;
    return S_OK;
}

// ---- Script forms ----

HRESULT CDriveMap::DispInit(DISPPARAMS* p, VARIANT*) { return Init(core::DispArgs(p).Obj(0).Get()); }
HRESULT CDriveMap::DispTerm(DISPPARAMS*, VARIANT*) { return Term(); }
HRESULT CDriveMap::DispNothing(DISPPARAMS*, VARIANT*) { return S_OK; }

HRESULT CDriveMap::DispCalc(DISPPARAMS* p, VARIANT* r) {
    int32_t pages = 0;
    // The script passes the edges as left, top, right, bottom. If the layout fails no page count
    // is stored.
    const HRESULT hr = Calc(Arg32(p, 0), Arg32(p, 1), Arg32(p, 2), Arg32(p, 3), &pages);
    return AnswerI4(hr, pages, r);
}

// Both macros read the arguments, call the typed getter and hand its value on only if it
// succeeded; they differ in taking one index or two.
#define VLN_DRIVE_GET1(Disp, Op)                           \
    HRESULT CDriveMap::Disp(DISPPARAMS* p, VARIANT* r) {   \
        int32_t v = 0;                                     \
        const HRESULT hr = Op(Arg32(p, 0), &v);            \
        return AnswerI4(hr, v, r);                         \
    }
#define VLN_DRIVE_GET2(Disp, Op)                           \
    HRESULT CDriveMap::Disp(DISPPARAMS* p, VARIANT* r) {   \
        int32_t v = 0;                                     \
        const HRESULT hr = Op(Arg32(p, 0), Arg32(p, 1), &v); \
        return AnswerI4(hr, v, r);                         \
    }
VLN_DRIVE_GET1(DispLeadBgn, GetLeadBgnIdx)
VLN_DRIVE_GET1(DispLeadEnd, GetLeadEndIdx)
VLN_DRIVE_GET1(DispCenterLon, GetCenterLon)
VLN_DRIVE_GET1(DispCenterLat, GetCenterLat)
VLN_DRIVE_GET1(DispRealScale, GetRealScale)
VLN_DRIVE_GET1(DispPageKind, GetPageKind)
VLN_DRIVE_GET1(DispPointKind, GetPointKind)
VLN_DRIVE_GET1(DispPointScale, GetPointScale)
VLN_DRIVE_GET2(DispMarkLon, GetMarkLon)
VLN_DRIVE_GET2(DispMarkLat, GetMarkLat)
VLN_DRIVE_GET2(DispMarkOffset, GetMarkOffset)
#undef VLN_DRIVE_GET1
#undef VLN_DRIVE_GET2

HRESULT CDriveMap::DispMarkAngle(DISPPARAMS* p, VARIANT* r) {
    double v = 0.0;
    const HRESULT hr = GetMarkAngle(Arg32(p, 0), Arg32(p, 1), &v);
    if (FAILED(hr)) return hr;
    // Goes through a Variant because AnswerI4 carries only 32-bit integers and would lose the
    // fraction of the angle.
    return core::SetResult(r, com::Variant(v));
}

}  // namespace vlnroute
