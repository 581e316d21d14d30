/*
 * Builds a sample map region that is fully determined by a seed and a centre, and writes it out as
 * a folder of encoded files. GenerateSampleData fixes three nested areas, makes the place-name
 * blocks and a World of curves in grid units, then clips that World into one Unit per tile and
 * ScaleID and encodes it. One Rng and one running name index pass through the district and world
 * builders, so the order of those calls is part of the result. The scale masks come last because
 * they look up the finished tiles. WriteSampleData takes the result, replaces an earlier region in
 * the folder and puts the manifest down at the end.
 */
#include "tools/mapgen/SampleData.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "platform/text/codepage.h"
#include "tools/mapgen/SampleLayout.h"

namespace vln::mapgen {

namespace fs = std::filesystem;
using mapfmt::DataGroup;
using mapfmt::LabelForm;
using mapfmt::LineItem;
using mapfmt::Point;
using mapfmt::PointEncoding;
using mapfmt::Record;
using mapfmt::SymbolItem;
using mapfmt::TextItem;
using mapfmt::TrailerBlock;
using mapfmt::Unit;

namespace {

constexpr double kPi = 3.14159265358979323846;
// 2026-12-01 00:00:00 UTC: the date of the generated data.
constexpr std::time_t kDataDate = 1796083200;

// ---- Deterministic numbers ----

class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    // SplitMix64: the state advances by a fixed odd constant and the return value is a mix of it.
    // Unsigned wrap-around is part of the method, so equal seeds give equal sequences on every
    // platform.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Takes the top 53 bits of one draw, which a double holds exactly, and scales them by 2^-53 to
    // a fraction from 0 to just under 1. Uniform(-2, 2) with a fraction of 0.75 gives 1.
    double Uniform(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
    }
    // Both ends are included: Int(-120, 120) reduces one draw modulo 241. hi must not be below lo,
    // since hi == lo - 1 would make the divisor zero.
    int Int(int lo, int hi) {
        return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }

private:
    uint64_t state_;
};

// Folds two numbers into one hash. Just a is multiplied, so swapping the arguments gives another
// value; more than two inputs are folded by nesting calls, as SeedBytes does.
uint64_t Mix(uint64_t a, uint64_t b) {
    Rng r(a * 0x100000001B3ull ^ b);
    return r.Next();
}

// Throws rather than letting a character drop out. The functions that place road and river names
// count characters as bytes / 2, so names meant for them must consist of two-byte characters,
// full-width digits included.
std::string Sjis(std::u16string_view text) {
    bool ok = false;
    std::string out = text::ToCp932(text, &ok);
    if (!ok) throw EncodeError("sample text without a CP932 form");
    return out;
}

// ---- World geometry, in grid units (900 x 600 base units) ----

struct P {
    // Grid units eastward on the same absolute scale as lon_units; y counts northward like
    // lat_units.
    double x;
    double y;
};

struct Box {
    double west, south, east, north;
    // Touching edges count as overlap, so a feature that ends exactly on a tile border is still
    // passed on to the clipping, which decides for good.
    bool Overlaps(double w, double s, double e, double n) const {
        return west <= e && east >= w && south <= n && north >= s;
    }
};

// With no points the box stays inverted, west far above east, and Overlaps is then false for it,
// so an empty feature is passed over without a special case.
Box BoxOf(const std::vector<P>& pts) {
    Box b{1e18, 1e18, -1e18, -1e18};
    for (const P& p : pts) {
        b.west = std::min(b.west, p.x);
        b.east = std::max(b.east, p.x);
        b.south = std::min(b.south, p.y);
        b.north = std::max(b.north, p.y);
    }
    return b;
}

// The box must be that of pts: Sees tests the box alone before a feature is clipped, and a box
// left at its zero default would make the feature vanish from its tiles. Both scale limits are
// inclusive ScaleIDs.
struct Feature {
    std::vector<P> pts;
    Box box{};
    int min_scale = 0;
    int max_scale = 12;
};

// From ScaleID 3 on a road is drawn as lines in the record given by group and type. At ScaleID 0-2
// it becomes an area, and type then merely selects the width.
struct Road : Feature {
    uint8_t type = 0;  // cased line type byte
    // An index into the groups of UnitBuilder, which does not check it.
    int group = 0;
    std::string name;  // CP932; empty: no label
    int route = 0;     // national road number, 0 for none
};

// The style is combined with 0x40 to form the record type, so it has to stay below 64. For
// example, style 6 gives type 0x46.
struct Area : Feature {
    uint8_t style_city = 0;  // area style at ScaleID 0-2
    uint8_t style_base = 0;  // at ScaleID 3-12
};

// A label belongs to the tile that holds its point, unlike a feature, which is cut up among the
// tiles it crosses.
struct Label {
    P at{};
    std::string text;  // CP932
    int min_scale = 0;
    int max_scale = 12;
    int font_group = 1;
};

struct Station {
    P at{};
    std::string name;
};

struct Marker {
    P at{};
    // The symbol sits in the low five bits and the variant above them. Markers with equal headers
    // share one run in the trailer block.
    uint8_t header = 0;  // colour variant and symbol
};

// The vector model that BuildUnit reads for each tile and does not change. Texts are already in
// CP932 and coordinates are absolute grid units, so one World serves all ScaleIDs.
struct World {
    std::vector<Area> areas;
    std::vector<Road> roads;
    std::vector<Feature> rails;
    // Parallel to rails: entry i names rail i, so the two must be extended together.
    std::vector<std::string> rail_names;
    // The centre course of the river. It is drawn as a line at ScaleID 7-10, where the river's
    // area is no longer used, and it also guides the river name at ScaleID 0-4.
    Feature river_line;
    std::string river_name;
    std::vector<Station> stations;
    std::vector<Label> places;
    std::vector<Label> parks;  // vertical names at their centres
    Label sea_label;
    // Gives the direction of the sea name; its distance from the anchor has no effect on the tile.
    P sea_label_end{};
    std::vector<Marker> markers;
};

// The box is computed from f.pts, because pts has been moved from by then.
Feature MakeFeature(std::vector<P> pts, int minS, int maxS) {
    Feature f;
    f.pts = std::move(pts);
    f.box = BoxOf(f.pts);
    f.min_scale = minS;
    f.max_scale = maxS;
    return f;
}

// Samples a curve y = f(x) (or x = f(y)) into points.
std::vector<P> SampleX(double x0, double x1, double step, const std::function<double(double)>& f) {
    // The slack of 1e-9 keeps the last point when repeated additions overshoot x1 slightly. The
    // step must be positive, and a range it does not divide ends short: 0 to 5 by 2 gives 0, 2 and
    // 4.
    std::vector<P> pts;
    for (double x = x0; x <= x1 + 1e-9; x += step) pts.push_back({x, f(x)});
    return pts;
}
// Walks from y0 to y1 in either direction, so the first point lies at y0 and the order of the
// arguments sets the direction of the line. The step is given as a positive size in both cases.
std::vector<P> SampleY(double y0, double y1, double step, const std::function<double(double)>& f) {
    std::vector<P> pts;
    if (y1 >= y0) {
        for (double y = y0; y <= y1 + 1e-9; y += step) pts.push_back({f(y), y});
    } else {
        for (double y = y0; y >= y1 - 1e-9; y -= step) pts.push_back({f(y), y});
    }
    return pts;
}

// The runs of a polyline that keep to the land.
std::vector<std::vector<P>> OnLand(const std::vector<P>& pts,
                                   const std::function<bool(const P&)>& land) {
    // Land is tested at the points and not between them, so a run ends at the last sample on land,
    // up to one sampling step short of the limit. A lone point forms no segment and is dropped.
    std::vector<std::vector<P>> runs;
    std::vector<P> run;
    for (const P& p : pts) {
        if (land(p)) {
            run.push_back(p);
        } else if (!run.empty()) {
            if (run.size() >= 2) runs.push_back(run);
            run.clear();
        }
    }
    // A line that ends on land has no sea point to close its last run, so it is stored here.
    if (run.size() >= 2) runs.push_back(run);
    return runs;
}

// ---- One tile ----

struct Frame {
    // The placement of one tile. At ScaleID 3 a tile is 8 grid units wide and f is 32, so a point
    // 2 units east of the corner has U = 64. U and V accept points outside the tile; clipping
    // comes later.
    int s = 0;
    double x0 = 0;  // south-west corner, grid units
    double y0 = 0;
    double size = 1;  // grid units across
    double f = 256;   // tile units per grid unit
    double U(double x) const { return (x - x0) * f; }
    double V(double y) const { return (y - y0) * f; }
    // A coarse test on the box grown by margin grid units. It may let through a feature that has
    // nothing in the tile, which the clip functions then reduce to an empty result.
    bool Sees(const Box& b, double margin) const {
        return b.Overlaps(x0 - margin, y0 - margin, x0 + size + margin, y0 + size + margin);
    }
};

struct TP {
    double u;
    double v;
};

// Tile coordinates run from 0 to 255 while size * f is 256, so the clip square ends one unit
// before the origin of the next tile.
constexpr double kTileMax = 255.0;

// Liang-Barsky clip of a segment to the tile square; false when nothing is inside.
bool ClipSegment(TP a, TP b, double* t0, double* t1) {
    *t0 = 0;
    *t1 = 1;
    // The segment is a + t * (b - a), and each edge narrows the range of t that lies inside. With
    // a.u = -51 and b.u = 204, du is 255; the left edge gives r = -51 / -255 = 0.2 and raises t0
    // to 0.2, while the right edge gives 306 / 255 = 1.2 and leaves t1 at 1.
    const double du = b.u - a.u;
    const double dv = b.v - a.v;
    const double p[4] = {-du, du, -dv, dv};
    const double q[4] = {a.u, kTileMax - a.u, a.v, kTileMax - a.v};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge: it is outside for its whole length or the edge
        // does not limit it. The branch also keeps the division below from dividing by zero,
        // including for a segment of no length.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        // A negative p means the segment enters through this edge, so r can raise t0; a positive p
        // means it leaves, so r can lower t1.
        if (p[i] < 0) {
            if (r > *t1) return false;
            *t0 = std::max(*t0, r);
        } else {
            if (r < *t0) return false;
            *t1 = std::min(*t1, r);
        }
    }
    // Equality counts as a hit. A segment that just touches a corner yields one point, which
    // ClipLine drops because a piece needs two.
    return *t0 <= *t1;
}

// The clamp comes before the rounding, so floating-point error at a border cannot produce -1 or
// 256.
Point Round(TP p) {
    return {static_cast<int32_t>(std::lround(std::clamp(p.u, 0.0, kTileMax))),
            static_cast<int32_t>(std::lround(std::clamp(p.v, 0.0, kTileMax)))};
}

// Drops a point equal to the one before it; repeats further back stay, so a line may cross itself.
// At ScaleID 10 a grid unit is a quarter of a tile unit, and about four neighbouring road samples
// fall on one point.
void AppendDistinct(std::vector<Point>& pts, Point p) {
    if (pts.empty() || !(pts.back() == p)) pts.push_back(p);
}

// The pieces of a polyline inside the tile, in tile units.
std::vector<std::vector<Point>> ClipLine(const std::vector<P>& pts, const Frame& fr) {
    std::vector<std::vector<Point>> pieces;
    std::vector<Point> cur;
    // Ends the current piece. A piece that rounding has shrunk to one point has no direction or
    // length and is left out.
    auto close = [&] {
        if (cur.size() >= 2) pieces.push_back(cur);
        cur.clear();
    };
    const double w = fr.x0, e = fr.x0 + fr.size, so = fr.y0, n = fr.y0 + fr.size;
    // Written as i + 1 < size so that an empty line runs no step instead of wrapping below zero.
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        // Segments wholly beside the tile are passed over before any clipping.
        const P& p = pts[i];
        const P& q = pts[i + 1];
        // Both ends lie beyond the same side, so the segment cannot cross the tile. The piece has
        // to end here too, or the next visible segment would be joined to it by a false line.
        if ((p.x < w && q.x < w) || (p.x > e && q.x > e) || (p.y < so && q.y < so) ||
            (p.y > n && q.y > n)) {
            close();
            continue;
        }
        const TP a{fr.U(pts[i].x), fr.V(pts[i].y)};
        const TP b{fr.U(pts[i + 1].x), fr.V(pts[i + 1].y)};
        double t0 = 0, t1 = 1;
        if (!ClipSegment(a, b, &t0, &t1)) {
            close();
            continue;
        }
        // The segment starts outside and enters, so it cannot continue what was collected before.
        if (t0 > 0) close();
        // Inside the tile this start is the end of the segment before it, and AppendDistinct keeps
        // it from being stored twice.
        AppendDistinct(cur, Round({a.u + t0 * (b.u - a.u), a.v + t0 * (b.v - a.v)}));
        AppendDistinct(cur, Round({a.u + t1 * (b.u - a.u), a.v + t1 * (b.v - a.v)}));
        // The segment leaves the tile, so the piece ends at the border and a later return starts a
        // new one.
        if (t1 < 1) close();
    }
    close();
    return pieces;
}

// Sutherland-Hodgman clip of a ring to the tile square, in tile units.
std::vector<Point> ClipRing(const std::vector<P>& ring, const Frame& fr) {
    // Cuts the ring against the four edges in turn. The ring is closed by implication, its last
    // point joining the first. A shape that leaves the tile and comes back is returned as one ring
    // that runs along the tile border in between, not as several rings.
    std::vector<TP> poly;
    poly.reserve(ring.size());
    for (const P& p : ring) poly.push_back({fr.U(p.x), fr.V(p.y)});
    // One pass: dist is the distance to an edge, positive inside. Points inside are kept, and a
    // new point is added where a side crosses the edge.
    auto clipEdge = [](const std::vector<TP>& in, auto dist) {
        std::vector<TP> out;
        for (size_t i = 0; i < in.size(); ++i) {
            const TP a = in[i];
            const TP b = in[(i + 1) % in.size()];
            const double da = dist(a), db = dist(b);
            if (da >= 0) out.push_back(a);
            if ((da >= 0) != (db >= 0)) {
                // The signs differ, so da - db is not zero. With da = 30 and db = -10, t is 30 /
                // 40 = 0.75 and the new point lies three quarters of the way from a to b.
                const double t = da / (da - db);
                out.push_back({a.u + t * (b.u - a.u), a.v + t * (b.v - a.v)});
            }
        }
        return out;
    };
    poly = clipEdge(poly, [](TP p) { return p.u; });
    if (!poly.empty()) poly = clipEdge(poly, [](TP p) { return kTileMax - p.u; });
    if (!poly.empty()) poly = clipEdge(poly, [](TP p) { return p.v; });
    if (!poly.empty()) poly = clipEdge(poly, [](TP p) { return kTileMax - p.v; });
    std::vector<Point> out;
    // Rounding can make neighbouring corners equal; they are merged here, and the loop after this
    // removes a last point that equals the first.
    for (const TP& p : poly) AppendDistinct(out, Round(p));
    while (out.size() > 1 && out.front() == out.back()) out.pop_back();
    // Fewer than three corners enclose no area. Callers treat the empty ring as nothing to draw.
    if (out.size() < 3) out.clear();
    return out;
}

// The range of a signed four-bit number, which decides whether a step can be stored as a delta.
bool Nib(int32_t d) { return d >= -8 && d <= 7; }

// Needs at least two points, because the subtraction below is unsigned. AddLineItems sees to that.
LineItem MakeLineItem(const std::vector<Point>& pts) {
    LineItem item;
    item.points = pts;
    // The count is taken without the first two points and the short form reaches 15: 17 points are
    // still short, 18 are long.
    item.long_count = pts.size() - 2 > 15;
    bool pairs = true, dyNib = true, dxNib = true;
    for (size_t i = 1; i < pts.size(); ++i) {
        const int32_t dx = pts[i].x - pts[i - 1].x;
        const int32_t dy = pts[i].y - pts[i - 1].y;
        pairs = pairs && Nib(dx) && Nib(dy);
        dyNib = dyNib && Nib(dy);
        dxNib = dxNib && Nib(dx);
    }
    // The tightest form is tried first, since steps that suit DeltaPairs also pass the two other
    // tests. Steps (3, -8) and (7, 2) fit DeltaPairs; adding (40, 5) leaves AbsoluteX, and adding
    // (40, 50) instead forces Absolute. One large step decides for the whole item.
    item.encoding = pairs   ? PointEncoding::DeltaPairs
                    : dyNib ? PointEncoding::AbsoluteX
                    : dxNib ? PointEncoding::AbsoluteY
                            : PointEncoding::Absolute;
    return item;
}

// Long polylines are cut into items the drawing buffer takes.
void AddLineItems(Record& rec, const std::vector<Point>& pts) {
    constexpr size_t kMaxPoints = 4000;
    // The start moves on by one less than the maximum, so neighbouring items share a point and the
    // line shows no gap. 5000 points give items of 4000 and 1001 points. The condition also stops
    // a last item of a single point.
    for (size_t start = 0; start + 1 < pts.size(); start += kMaxPoints - 1) {
        const size_t end = std::min(pts.size(), start + kMaxPoints);
        rec.lines.push_back(
            MakeLineItem(std::vector<Point>(pts.begin() + start, pts.begin() + end)));
    }
}

// The nearest even number, with halves going away from zero: 7 becomes 8 and 254.9 becomes 254.
// 255 becomes 256, which is why symbol positions are capped at 254 afterwards.
int32_t Even(double v) { return static_cast<int32_t>(2 * std::lround(v / 2)); }

double Length(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The longest piece of a clipped line (by its length in tile units).
const std::vector<Point>* LongestPiece(const std::vector<std::vector<Point>>& pieces,
                                       double* length) {
    // The result points into pieces, so it is valid as long as that vector lives unchanged. It is
    // null, with *length at 0, when there are no pieces.
    const std::vector<Point>* best = nullptr;
    *length = 0;
    for (const auto& piece : pieces) {
        double len = 0;
        for (size_t i = 1; i < piece.size(); ++i) len += Length(piece[i - 1], piece[i]);
        // With a strict comparison the first of two equally long pieces wins, which keeps the
        // choice repeatable.
        if (len > *length) {
            *length = len;
            best = &piece;
        }
    }
    return best;
}

// The point at arc length d along a piece.
TP Along(const std::vector<Point>& piece, double d) {
    // Uses up d segment by segment. With segments of 30 and 50 and d = 50, the first leaves 20,
    // and the point lies at 20 / 50 = 0.4 of the second. A d past the end gives the last point.
    // The piece must not be empty.
    for (size_t i = 1; i < piece.size(); ++i) {
        const double len = Length(piece[i - 1], piece[i]);
        if (d <= len && len > 0) {
            const double t = d / len;
            return {piece[i - 1].x + t * (piece[i].x - piece[i - 1].x),
                    piece[i - 1].y + t * (piece[i].y - piece[i - 1].y)};
        }
        d -= len;
    }
    return {static_cast<double>(piece.back().x), static_cast<double>(piece.back().y)};
}

// Fills what the label forms have in common. The anchor or the points, the direction and the flag
// are left to the caller, as they depend on the form.
TextItem MakeText(LabelForm form, const std::string& text, int fontGroup) {
    TextItem t;
    t.form = form;
    t.text = text;
    t.font_group = static_cast<uint8_t>(fontGroup);
    // The short header serves texts of up to 16 bytes, which is eight two-byte characters.
    t.two_byte_header = text.size() > 16;
    return t;
}

// Collects items by group and record type, so BuildUnit can go through the World in whatever order
// suits it. Items within one record keep the order in which they were added. Build moves the
// records out, so a builder serves for one unit.
class UnitBuilder {
public:
    // The size of the array below, so it has to stay above the highest group index.
    static constexpr int kGroups = 9;
    static constexpr int kAreas = 0;
    static constexpr int kStreets = 1;
    static constexpr int kRailsWater = 2;
    static constexpr int kPrefectural = 3;
    // Groups 4 and 5 receive no records, but Build still writes them empty so that the later
    // groups keep their places.
    static constexpr int kNational = 6;
    static constexpr int kExpress = 7;
    static constexpr int kLabels = 8;

    // Creates the record on first use. References stay valid while others are added, because
    // std::map does not move its elements.
    Record& At(int group, uint8_t type) {
        auto& rec = groups_[group][type];
        rec.type = type;
        return rec;
    }

    // Groups come out in index order and the records of a group in ascending order of type,
    // whatever the order of the calls to At.
    Unit Build(const std::array<uint8_t, 4>& seeds, std::vector<TrailerBlock> trailer) {
        Unit unit;
        unit.seeds = seeds;
        for (auto& g : groups_) {
            DataGroup dg;
            for (auto& [type, rec] : g) {
                // At may have made a record to which nothing was then added, so empty ones are
                // left out here.
                if (!rec.lines.empty() || !rec.texts.empty() || !rec.symbols.empty())
                    dg.records.push_back(std::move(rec));
            }
            unit.groups.push_back(std::move(dg));
        }
        unit.trailer = std::move(trailer);
        // The end mark is set when there is at least one trailer block; otherwise the field keeps
        // its default.
        if (!unit.trailer.empty()) unit.trailer_end = 0x00;
        return unit;
    }

private:
    std::array<std::map<uint8_t, Record>, kGroups> groups_;
};

// Types of the records the region uses.
constexpr uint8_t kSeaCity = 6, kSeaBase = 8;      // area styles of water
constexpr uint8_t kParkCity = 18, kParkBase = 23;  // area styles of parks
constexpr uint8_t kRoadCity = 33;                  // area style of roads at ScaleID 0-2
constexpr uint8_t kRiverLine = 0x25;               // plain line, row 5
constexpr uint8_t kRailLine = 0x2E;                // plain line, row 6, second style
// Each text type goes with the label form set where it is used, so the two have to be changed
// together.
constexpr uint8_t kPlaceText = 0x80;               // horizontal, class 0
constexpr uint8_t kParkText = 0x94;                // vertical, class 4
constexpr uint8_t kStationText = 0xA6;             // symbol label, class 6
constexpr uint8_t kRoadText = 0xC1;                // directed between two points, class 1
constexpr uint8_t kRailText = 0xC5;                // directed at a point, class 5
constexpr uint8_t kRiverText = 0xD2;               // along a path, class 2
constexpr uint8_t kSeaText = 0xE3;                 // wide directed, class 3
constexpr uint8_t kSymbols = 0xF0;
constexpr uint8_t kStationSymbol = 64;
constexpr uint8_t kNationalShield = 0;

void AddRoadName(UnitBuilder& b, const std::vector<std::vector<Point>>& pieces,
                 const std::string& name) {
    // Places a name along the middle of the longest piece, allowing 14 tile units a character and
    // 20 to spare. A name of four characters (8 bytes) needs 56, so the piece must measure 76; on
    // one of 100 units the text runs from 22 to 78.
    double length = 0;
    const std::vector<Point>* piece = LongestPiece(pieces, &length);
    const double need = static_cast<double>(name.size() / 2) * 14.0;
    if (!piece || length < need + 20) return;
    const TP a = Along(*piece, (length - need) / 2);
    const TP c = Along(*piece, (length + need) / 2);
    TextItem t = MakeText(LabelForm::Directed, name, 1);
    // Marks the variant that gives two points. AddRailName leaves the flag unset and supplies an
    // anchor with a direction instead.
    t.flag_k = true;
    t.points = {{Even(a.u), Even(a.v)}, {Even(c.u), Even(c.v)}};
    // A piece that doubles back can bring both ends to the same place, and two equal points give
    // no direction.
    if (t.points[0] == t.points[1]) return;
    b.At(UnitBuilder::kLabels, kRoadText).texts.push_back(std::move(t));
}

void AddRailName(UnitBuilder& b, const std::vector<std::vector<Point>>& pieces,
                 const std::string& name) {
    // Labels the middle of the longest piece. Unlike a road name, the text is not measured; a
    // fixed minimum of 80 tile units decides.
    double length = 0;
    const std::vector<Point>* piece = LongestPiece(pieces, &length);
    if (!piece || length < 80) return;
    // The direction is read between two points 4 units either side of the middle, which evens out
    // the steps that rounding to whole tile units leaves in the line.
    const TP a = Along(*piece, length / 2 - 4);
    const TP c = Along(*piece, length / 2 + 4);
    double angle = std::atan2(c.v - a.v, c.u - a.u) * 180.0 / kPi;
    // atan2 returns -180 to 180 degrees, and the code below needs 0 to 360.
    if (angle < 0) angle += 360;
    TextItem t = MakeText(LabelForm::Directed, name, 1);
    t.anchor = Round(Along(*piece, length / 2));
    // The code counts steps of two degrees, so 90 degrees becomes 45. The remainder wraps the top
    // end: 359.5 degrees rounds to 180 and becomes 0.
    t.direction_code = static_cast<uint8_t>(std::lround(angle / 2) % 180);
    b.At(UnitBuilder::kLabels, kRailText).texts.push_back(std::move(t));
}

void AddPathName(UnitBuilder& b, const std::vector<std::vector<Point>>& pieces,
                 const std::string& name) {
    // Gives each character a point of its own, 12 tile units apart along the longest piece, so
    // that the name follows the bends of the river.
    double length = 0;
    const std::vector<Point>* piece = LongestPiece(pieces, &length);
    const size_t n = name.size() / 2;
    constexpr double kStep = 12.0;
    // The test for n < 1 comes before the n - 1 below, which is unsigned and would wrap for an
    // empty name.
    if (!piece || n < 1 || length < kStep * static_cast<double>(n) + 8) return;
    TextItem t = MakeText(LabelForm::PathText, name, 2);
    // Centres the row of points. Four characters span 36 units, so on a piece of 100 they lie at
    // 32, 44, 56 and 68.
    const double start = (length - kStep * static_cast<double>(n - 1)) / 2;
    bool deltas = true;
    for (size_t i = 0; i < n; ++i) {
        const TP p = Along(*piece, start + kStep * static_cast<double>(i));
        t.points.push_back({Even(p.u), Even(p.v)});
        if (i > 0) {
            // The points are even, so half of a difference is exact. A full step of 12 along one
            // axis becomes 6 and fits the four-bit range.
            deltas = deltas && Nib((t.points[i].x - t.points[i - 1].x) / 2) &&
                     Nib((t.points[i].y - t.points[i - 1].y) / 2);
        }
    }
    // One step outside that range is enough to select the other form for the whole text.
    t.flag_k = !deltas;
    b.At(UnitBuilder::kLabels, kRiverText).texts.push_back(std::move(t));
}

// A road as an area for the city scales: its course widened to the road's width on both sides
// (the offset courses joined at the ends, a little past them), clipped to the tile.
std::vector<std::vector<Point>> RoadAreas(const Road& r, const Frame& fr) {
    // Half widths in grid units (a grid unit is about 80 m): expressways, national and
    // prefectural roads, local roads, streets.
    const double half = r.type <= 0x01 ? 0.14 : r.type <= 0x03 ? 0.11 : r.type == 0x04 ? 0.08 : 0.05;
    std::vector<std::vector<Point>> rings;
    const size_t n = r.pts.size();
    // A single point has no direction to widen across.
    if (n < 2) return rings;
    std::vector<P> left, right;
    for (size_t i = 0; i < n; ++i) {
        // The direction at a point is taken from its two neighbours, so both sides bend smoothly;
        // at the ends the point itself stands in for the missing neighbour.
        const P a = r.pts[i == 0 ? 0 : i - 1];
        const P b = r.pts[std::min(i + 1, n - 1)];
        // The lower bound avoids a division by zero where the neighbours coincide.
        const double len = std::max(1e-9, std::hypot(b.x - a.x, b.y - a.y));
        const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
        // The ends reach half a width past the course, so that crossing roads join.
        const double ex = i == 0 ? -ux * half : i + 1 == n ? ux * half : 0;
        const double ey = i == 0 ? -uy * half : i + 1 == n ? uy * half : 0;
        const P p = r.pts[i];
        // (-uy, ux) is the direction turned left by a quarter. A road running due east with half =
        // 0.14 gets its left side 0.14 to the north, which is about 36 tile units at ScaleID 0.
        left.push_back({p.x + ex - uy * half, p.y + ey + ux * half});
        right.push_back({p.x + ex + uy * half, p.y + ey - ux * half});
    }
    std::vector<P> outline = left;
    // The right side is added backwards, so the outline goes up one side and down the other
    // without crossing itself.
    outline.insert(outline.end(), right.rbegin(), right.rend());
    // Tested on the outline rather than on the road's own box, because the widened road reaches
    // further than its course.
    if (!fr.Sees(BoxOf(outline), 0)) return rings;
    std::vector<Point> ring = ClipRing(outline, fr);
    if (!ring.empty()) rings.push_back(std::move(ring));
    return rings;
}

// Both limits are inclusive and neighbouring tiles are 256 units apart, so at one ScaleID a point
// is placed in one tile at most and its label is not repeated next door.
bool InTile(const Frame& fr, const P& p) {
    const double u = fr.U(p.x), v = fr.V(p.y);
    return u >= 0 && u <= kTileMax && v >= 0 && v <= kTileMax;
}

// Turns the World into the contents of one tile. Limits by ScaleID are applied here, partly from
// the features themselves and partly as fixed numbers for names, shields, stations, markers and
// logos.
Unit BuildUnit(const World& w, const Frame& fr, const std::vector<SampleLogo>& logos,
               const std::array<uint8_t, 4>& seeds) {
    UnitBuilder b;
    const int s = fr.s;
    // One grid unit is more than the widest half road of 0.14, so a road whose edge reaches into
    // the tile while its course stays outside is not passed over.
    const double margin = 1.0;

    for (const Area& a : w.areas) {
        if (s < a.min_scale || s > a.max_scale || !fr.Sees(a.box, margin)) continue;
        std::vector<Point> ring = ClipRing(a.pts, fr);
        if (ring.empty()) continue;
        // The city scales and the others use separate style numbers for the same kind of area.
        const uint8_t style = s <= 2 ? a.style_city : a.style_base;
        AddLineItems(b.At(UnitBuilder::kAreas, static_cast<uint8_t>(0x40 | style)), ring);
    }

    if (s >= w.river_line.min_scale && s <= w.river_line.max_scale &&
        fr.Sees(w.river_line.box, margin)) {
        for (const auto& piece : ClipLine(w.river_line.pts, fr))
            AddLineItems(b.At(UnitBuilder::kRailsWater, kRiverLine), piece);
    }
    // The course is clipped again for the name, since at these scales the river is drawn as an
    // area and its line is not in use.
    if (s <= 4 && fr.Sees(w.river_line.box, margin))
        AddPathName(b, ClipLine(w.river_line.pts, fr), w.river_name);

    for (size_t i = 0; i < w.rails.size(); ++i) {
        const Feature& r = w.rails[i];
        if (s < r.min_scale || s > r.max_scale || !fr.Sees(r.box, margin)) continue;
        const auto pieces = ClipLine(r.pts, fr);
        for (const auto& piece : pieces)
            AddLineItems(b.At(UnitBuilder::kRailsWater, kRailLine), piece);
        // The name uses the same clipped pieces as the line, so it lies on what is drawn in this
        // tile.
        if (s <= 5) AddRailName(b, pieces, w.rail_names[i]);
    }

    for (const Road& r : w.roads) {
        if (s < r.min_scale || s > r.max_scale || !fr.Sees(r.box, margin)) continue;
        // Clipped at the city scales too, where the road is drawn as an area: the name and the
        // shield follow the course.
        const auto pieces = ClipLine(r.pts, fr);
        if (s <= 2) {
            // At the city scales roads have no line widths: they are areas of their own width,
            // as a real unit carries them (as lines they would be one-pixel hairlines).
            for (const auto& ring : RoadAreas(r, fr))
                AddLineItems(b.At(UnitBuilder::kAreas, static_cast<uint8_t>(0x40 | kRoadCity)), ring);
        } else {
            // r.group and r.type select the record here; the city scales above put roads into the
            // area group instead.
            for (const auto& piece : pieces) AddLineItems(b.At(r.group, r.type), piece);
        }
        if (!r.name.empty() && s <= 3) AddRoadName(b, pieces, r.name);
        // Route shields: in every tile from ScaleID 3 on, in every third one of the city
        // scales (their tiles are small).
        const bool shieldTile =
            s >= 3 || (static_cast<int64_t>(fr.x0 + fr.y0) / (int64_t{1} << s)) % 3 == 0;
        // The corner sum divided by the tile size numbers the tiles diagonally. At ScaleID 2 a sum
        // of 4008 gives 1002, which 3 divides, so that tile may carry a shield, while its eastern
        // neighbour with 1003 does not.
        if (r.route != 0 && s <= 8 && shieldTile) {
            double length = 0;
            const std::vector<Point>* piece = LongestPiece(pieces, &length);
            // Shorter pieces get no shield, so a road that cuts a corner of the tile is not marked
            // there.
            if (piece && length >= 24) {
                const Point at = Round(Along(*piece, length / 2));
                SymbolItem shield;
                // The position is rounded to even numbers and held at 254, the highest even value
                // inside the tile.
                shield.position = {std::min(Even(at.x), 254), std::min(Even(at.y), 254)};
                shield.shield = true;
                shield.shield_kind = kNationalShield;
                shield.shield_number = static_cast<uint16_t>(r.route);
                b.At(UnitBuilder::kLabels, kSymbols).symbols.push_back(shield);
            }
        }
    }

    if (s <= 7) {
        for (const Station& st : w.stations) {
            if (!InTile(fr, st.at)) continue;
            const Point at = Round({fr.U(st.at.x), fr.V(st.at.y)});
            // Used for the symbol and for the anchor of its text, so the two stay aligned after
            // rounding.
            const Point even{std::min(Even(at.x), 254), std::min(Even(at.y), 254)};
            SymbolItem sym;
            sym.position = even;
            sym.symbol = kStationSymbol;
            b.At(UnitBuilder::kLabels, kSymbols).symbols.push_back(sym);
            // Names stop at ScaleID 5, while the symbols go on to 7.
            if (s <= 5) {
                TextItem t = MakeText(LabelForm::HorizontalSymbolLabel, st.name, 1);
                t.anchor = even;
                // The text starts right of the station symbol (half of it is 8 size units; the
                // offset is in tenths of the line height, doubled by the reader).
                t.offset_dx = 7;
                t.offset_dy = 0;
                t.symbol = kStationSymbol;
                b.At(UnitBuilder::kLabels, kStationText).texts.push_back(std::move(t));
            }
        }
    }

    for (const Label& l : w.places) {
        if (s < l.min_scale || s > l.max_scale || !InTile(fr, l.at)) continue;
        TextItem t = MakeText(LabelForm::HorizontalPoint, l.text, l.font_group);
        t.anchor = Round({fr.U(l.at.x), fr.V(l.at.y)});
        b.At(UnitBuilder::kLabels, kPlaceText).texts.push_back(std::move(t));
    }
    // Park names follow this limit; the scale range in their Label is not consulted.
    if (s <= 2) {
        for (const Label& l : w.parks) {
            if (!InTile(fr, l.at)) continue;
            TextItem t = MakeText(LabelForm::VerticalPoint, l.text, l.font_group);
            t.anchor = Round({fr.U(l.at.x), fr.V(l.at.y)});
            b.At(UnitBuilder::kLabels, kParkText).texts.push_back(std::move(t));
        }
    }
    if (s >= w.sea_label.min_scale && InTile(fr, w.sea_label.at)) {
        TextItem t = MakeText(LabelForm::WideDirected, w.sea_label.text, w.sea_label.font_group);
        // The text runs from its anchor towards the end point; the second wide point lies 64
        // tile units along that direction, so both stay in the drawable range.
        const TP a{fr.U(w.sea_label.at.x), fr.V(w.sea_label.at.y)};
        const double dx = w.sea_label_end.x - w.sea_label.at.x;
        const double dy = w.sea_label_end.y - w.sea_label.at.y;
        // Guards the division in case both ends of the sea name are the same point.
        const double len = std::max(1e-9, std::hypot(dx, dy));
        // Scales the direction to 64 tile units. For an offset of (80, 20), whose length is about
        // 82.5, the end lies about 62 units east and 16 north of the anchor.
        const TP e{a.u + 64 * dx / len, a.v + 64 * dy / len};
        // Wide points may lie outside the tile, so they are held to -512 to 3583 rather than to 0
        // to 255.
        auto wide = [](double v) {
            return static_cast<int32_t>(std::clamp<long>(std::lround(v), -512, 3583));
        };
        t.points = {{wide(a.u), wide(a.v)}, {wide(e.u), wide(e.v)}};
        if (!(t.points[0] == t.points[1]))
            b.At(UnitBuilder::kLabels, kSeaText).texts.push_back(std::move(t));
    }

    std::vector<TrailerBlock> trailer;
    if (s <= 2) {
        // Groups the markers by header; the map's order makes the order of the runs independent of
        // the order of the markers.
        std::map<uint8_t, std::vector<Point>> runs;
        for (const Marker& m : w.markers) {
            if (!InTile(fr, m.at)) continue;
            const Point at = Round({fr.U(m.at.x), fr.V(m.at.y)});
            // y is rounded to an even value here, while x keeps its exact unit.
            runs[m.header].push_back({at.x, std::min(Even(at.y), 254)});
        }
        if (!runs.empty()) {
            TrailerBlock block;
            block.kind = mapfmt::kBlockVariantSymbols;
            for (auto& [header, pts] : runs) block.runs.push_back({header, std::move(pts)});
            trailer.push_back(std::move(block));
        }
        TrailerBlock logoBlock;
        logoBlock.kind = mapfmt::kBlockLogos;
        // Logos are stored in base units from the tile's south-west corner, not in tile units, so
        // the corner and the span are converted first.
        const double baseX = fr.x0 * vlnmap::kLonUnit;
        const double baseY = fr.y0 * vlnmap::kLatUnit;
        const double spanX = fr.size * vlnmap::kLonUnit;
        const double spanY = fr.size * vlnmap::kLatUnit;
        for (const SampleLogo& logo : logos) {
            const double dx = logo.longitude - baseX;
            const double dy = logo.latitude - baseY;
            // The upper limits are exclusive, so a logo on a shared border goes to one tile and
            // not to both.
            if (dx < 0 || dy < 0 || dx >= spanX || dy >= spanY) continue;
            logoBlock.logos.push_back(
                {static_cast<uint16_t>(dx), static_cast<uint16_t>(dy), logo.large, logo.small});
        }
        if (!logoBlock.logos.empty()) {
            // The top bit is set on top of the number of logos, which therefore has to stay below
            // 0x8000.
            logoBlock.logo_word = static_cast<uint16_t>(0x8000 | logoBlock.logos.size());
            // Six bytes a logo and four more: 41 logos make 250 and fit a one-byte length, 42 make
            // 256 and need the long one.
            logoBlock.long_length = logoBlock.logos.size() * 6 + 4 > 255;
            trailer.push_back(std::move(logoBlock));
        }
    }
    return b.Build(seeds, std::move(trailer));
}

// ---- The names of the region ----

std::vector<std::u16string> NamePool(Rng& rng, size_t count) {
    // 16 first and 16 second characters with 4 suffixes give 1024 different names of three
    // characters. Callers cut a name to its first two characters to put another ending on it.
    static const char16_t* const kFirst[] = {u"緑", u"桜", u"港", u"川", u"東", u"西",
                                             u"南", u"北", u"中", u"高", u"若", u"青",
                                             u"白", u"松", u"竹", u"梅"};
    static const char16_t* const kSecond[] = {u"山", u"田", u"浜", u"原", u"森", u"野",
                                              u"沢", u"島", u"里", u"坂", u"橋", u"岡",
                                              u"瀬", u"宮", u"谷", u"江"};
    static const char16_t* const kSuffix[] = {u"町", u"台", u"丘", u"通"};
    std::vector<std::u16string> all;
    for (const char16_t* a : kFirst)
        for (const char16_t* b : kSecond)
            for (const char16_t* c : kSuffix) all.push_back(std::u16string(a) + b + c);
    // A Fisher-Yates shuffle written out on Rng. The result of std::shuffle may differ between
    // standard libraries, and the generated data has to be the same everywhere.
    for (size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[rng.Next() % i]);
    if (count < all.size()) all.resize(count);
    return all;
}

// The start of the cell that holds v, in a grid of cells laid out from origin. Snap(350, 44, 128)
// takes 306 / 128 = 2.39 down to 2 and returns 300. floor also rounds down for values below the
// origin.
int32_t Snap(double v, int32_t origin, int32_t size) {
    return origin + static_cast<int32_t>(std::floor((v - origin) / size)) * size;
}

// The encoded name block of a mesh and the same names as map labels. The caller sets the scale
// limits of the labels.
struct Districts {
    SampleLandNames block;
    std::vector<Label> labels;
};

// The place-name block of one mesh: g x g districts with wavy borders shared between them.
Districts MakeDistricts(int32_t meshCode, int32_t lonUnits, int32_t latUnits, int g, Rng& rng,
                        const std::vector<std::u16string>& names, size_t* nextName,
                        const std::tm& date, bool centreMesh) {
    Districts d;
    d.block.mesh_code = meshCode;
    d.block.lon_units = lonUnits;
    d.block.lat_units = latUnits;
    LandBlockSpec& spec = d.block.spec;
    spec.year = date.tm_year + 1900;
    spec.month = date.tm_mon + 1;
    spec.day = date.tm_mday;
    spec.hour = date.tm_hour;
    spec.minute = date.tm_min;
    spec.point_encoding = 1;
    spec.name_encoding = 1;
    // Points of a name block run from 0 to 4095 across the mesh in both directions.
    constexpr int kFull = 4095;
    // Corners: outer ones on the mesh edge, inner ones moved a little.
    std::vector<std::vector<LandPoint>> corner(static_cast<size_t>(g + 1),
                                               std::vector<LandPoint>(static_cast<size_t>(g + 1)));
    for (int i = 0; i <= g; ++i) {
        for (int j = 0; j <= g; ++j) {
            // With g = 3 the corners start at 0, 1365, 2730 and 4095. Those on the outer edge keep
            // that coordinate, so that neighbouring meshes meet without gaps.
            int x = kFull * i / g, y = kFull * j / g;
            if (i > 0 && i < g) x += rng.Int(-120, 120);
            if (j > 0 && j < g) y += rng.Int(-120, 120);
            corner[static_cast<size_t>(i)][static_cast<size_t>(j)] = {x, y};
        }
    }
    // A border between two corners; borders on the mesh edge stay straight.
    const int steps = centreMesh ? 20 : 6;  // the centre mesh has long-form pieces
    // Goes from a to b in equal steps and lets the inner points waver across the border's
    // direction. Both ends stay exact, because other borders start or end at the same corner.
    auto border = [&](LandPoint a, LandPoint b, bool vertical, bool edge) {
        LandPieceSpec piece;
        for (int k = 0; k <= steps; ++k) {
            LandPoint p{a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps};
            if (!edge && k > 0 && k < steps) {
                const int wob = rng.Int(-60, 60);
                if (vertical) {
                    p.x += wob;
                } else {
                    p.y += wob;
                }
                // Keeps the wavering points off the mesh edge, which belongs to the straight outer
                // borders.
                p.x = std::clamp(p.x, 1, kFull - 1);
                p.y = std::clamp(p.y, 1, kFull - 1);
            }
            piece.points.push_back(p);
        }
        return piece;
    };
    LandSectionSpec section;
    // Horizontal borders H[j][i] (corner (i, j) to (i + 1, j)) first, then vertical ones V[i][j].
    auto hIndex = [&](int j, int i) { return j * g + i; };
    // The (g + 1) * g horizontal borders come first. With g = 2 they take 0 to 5 and the vertical
    // ones 6 to 11, so vIndex(1, 0) is 8. The two loops below must add the pieces in exactly this
    // order.
    auto vIndex = [&](int i, int j) { return (g + 1) * g + i * g + j; };
    for (int j = 0; j <= g; ++j)
        for (int i = 0; i < g; ++i)
            section.pieces.push_back(
                border(corner[static_cast<size_t>(i)][static_cast<size_t>(j)],
                       corner[static_cast<size_t>(i + 1)][static_cast<size_t>(j)], false,
                       j == 0 || j == g));
    for (int i = 0; i <= g; ++i)
        for (int j = 0; j < g; ++j)
            section.pieces.push_back(
                border(corner[static_cast<size_t>(i)][static_cast<size_t>(j)],
                       corner[static_cast<size_t>(i)][static_cast<size_t>(j + 1)], true,
                       i == 0 || i == g));
    for (int j = 0; j < g; ++j) {
        for (int i = 0; i < g; ++i) {
            LandNameSpec name;
            // Walks round the district anticlockwise: south and east borders as stored, north and
            // west reversed, which the flag tells. With g = 2 the first district uses 0, 8, 2
            // reversed and 6 reversed. Each inner border is stored once and shared, so neighbours
            // fit exactly.
            name.refs = {{hIndex(j, i), false},
                         {vIndex(i + 1, j), false},
                         {hIndex(j + 1, i), true},
                         {vIndex(i, j), true}};
            name.code = 13;
            // The index is shared by all calls and wraps at the end of the pool. The 64 meshes
            // take 63 * 4 + 9 = 261 of the 1024 names, so no two districts have the same one.
            const std::u16string& text = names[(*nextName)++ % names.size()];
            name.text = Sjis(text);
            section.names.push_back(name);
            Label label;
            // The middle of the regular cell, before its corners were moved. A mesh is 128 grid
            // units wide, so with g = 2 the first label lies 32 units in.
            label.at = {lonUnits + (i + 0.5) * 128.0 / g, latUnits + (j + 0.5) * 128.0 / g};
            label.text = name.text;
            label.font_group = 2;
            d.labels.push_back(label);
        }
    }
    spec.sections.push_back(std::move(section));
    d.block.bytes = EncodeLandNameBlock(spec);
    return d;
}

// ---- Logos ----

std::vector<uint8_t> LogoPicture(int w, int h, uint8_t frame, uint8_t fill, uint8_t mark,
                                 int kind) {
    // One palette index a pixel, row by row. The corner test has to come before the frame test,
    // since corners satisfy both.
    std::vector<uint8_t> px(static_cast<size_t>(w * h), fill);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t& p = px[static_cast<size_t>(y * w + x)];
            const bool corner = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
            if (corner) {
                p = 255;  // transparent
            } else if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                p = frame;
            } else if ((kind == 0 && (x + y) % 5 == 0) || (kind == 1 && y == h / 2) ||
                       (kind == 2 && std::abs(x - w / 2) + std::abs(y - h / 2) < w / 4)) {
                // The mark is diagonal stripes for kind 0, the middle row for kind 1 and a diamond
                // for kind 2. A picture of 20 by 12 has its diamond within 5 steps of (10, 6).
                p = mark;
            }
        }
    }
    return px;
}

// Appends the name and pronunciation of each logo to chains in table order. The caller numbers its
// logos by walking the genres in the same order and relies on the two lists matching.
LogoTableSpec MakeLogoTable(std::vector<std::array<std::u16string, 2>>* chains) {
    LogoTableSpec t;
    t.lead = {0x01, 0x00};
    t.default_width = 16;
    t.default_height = 16;
    t.palette = {{255, 255, 255}, {0, 0, 0},       {220, 40, 40},   {40, 120, 220},
                 {40, 170, 80},   {250, 200, 40},  {240, 130, 30},  {130, 60, 170},
                 {90, 90, 90},    {180, 180, 180}, {0, 90, 60},     {150, 30, 30},
                 {30, 60, 120},   {255, 240, 200}, {200, 230, 255}, {60, 200, 200}};
    struct Chain {
        uint8_t large;
        const char16_t* genre;
        uint8_t small;
        const char16_t* name;
        const char16_t* pronounce;
        uint8_t frame, fill, mark;
        int kind;
        bool own;
    };
    static const Chain kChains[] = {
        {1, u"コンビニエンスストア", 1, u"ベロマート", u"ベロマート", 1, 2, 0, 0, false},
        {1, u"コンビニエンスストア", 2, u"ノルソン", u"ノルソン", 12, 3, 0, 1, false},
        {2, u"ガソリンスタンド", 1, u"ノルビック石油", u"ノルビックセキユ", 1, 5, 2, 2, true},
        {2, u"ガソリンスタンド", 2, u"アオバ石油", u"アオバセキユ", 10, 4, 0, 1, false},
        {3, u"飲食店", 1, u"ハマ食堂", u"ハマショクドウ", 11, 6, 13, 0, false},
        {3, u"飲食店", 2, u"カフェ・ミナト", u"カフェミナト", 8, 7, 14, 2, false},
        {3, u"飲食店", 3, u"そば処　松", u"ソバドコロマツ", 1, 13, 11, 1, true},
    };
    for (const Chain& c : kChains) {
        // A genre begins when the code changes from the row before, so rows with the same large
        // code must stand together in kChains.
        if (t.genres.empty() || t.genres.back().code != c.large) {
            LogoGenreSpec g;
            g.code = c.large;
            g.name = Sjis(c.genre);
            g.text = Sjis(std::u16string(c.genre) + u"の店舗");
            t.genres.push_back(std::move(g));
        }
        LogoSpec logo;
        logo.code = c.small;
        logo.own_size = c.own;
        // The size is set before the picture is drawn from it, so the number of pixels matches in
        // both cases.
        logo.width = c.own ? 20 : t.default_width;
        logo.height = c.own ? 12 : t.default_height;
        logo.name = Sjis(c.name);
        logo.text = Sjis(c.pronounce);
        logo.pixels = LogoPicture(logo.width, logo.height, c.frame, c.fill, c.mark, c.kind);
        t.genres.back().logos.push_back(std::move(logo));
        chains->push_back({c.name, c.pronounce});
    }
    for (int code = 0; code < 256; ++code) t.symbol_flags[static_cast<size_t>(code)] = code < 200;
    return t;
}

// Writes the last width digits in ASCII, with zeros in front: Digits(7, 3) is 007, and
// Digits(1234, 2) keeps 34. The value must not be negative.
std::u16string Digits(int v, int width) {
    std::u16string out;
    for (int i = 0; i < width; ++i) {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    }
    return out;
}

// ---- Scale masks ----

// Scale-mask bit j of a cell: the service has tiles of ScaleID j there and, for the bitmaps the
// look-up reads for a band of ScaleIDs (10: 8-13, 7: 3-7, 4: 0-2), at every ScaleID of the band.
// The coverage areas are whole cells of those bitmaps, so a cell's south-west tile tells.
bool CellOffered(const SampleData& d, int j, int32_t x, int32_t y) {
    // Rounds the position down to the corner of the tile of size 1 << s that holds it, since
    // FindTile knows tiles by their corners. An offset of 13 from the origin becomes 8 at ScaleID
    // 3.
    auto has = [&](int s) {
        const int32_t e = 1 << s;
        const int32_t tx = vlnmap::kOriginLonUnits + (x - vlnmap::kOriginLonUnits) / e * e;
        const int32_t ty = vlnmap::kOriginLatUnits + (y - vlnmap::kOriginLatUnits) / e * e;
        return d.FindTile(s, tx, ty) != nullptr;
    };
    if (j > vlnmap::kMaxScaleId || !has(j)) return false;
    // Outside the three cases below the band is j alone, which the test above has already passed.
    int lo = j, hi = j;
    if (j == 10) lo = 8, hi = 12;
    if (j == 7) lo = 3, hi = 7;
    if (j == 4) lo = 0, hi = 2;
    for (int s = lo; s <= hi; ++s)
        if (!has(s)) return false;
    return true;
}

SampleMask MakeMask(const SampleData& d, int base, int32_t x0, int32_t y0, const std::tm& date) {
    SampleMask m;
    vlnmap::MeshTile mesh{};
    // Throws if the block's corner has no mesh, as the mesh code names the mask file.
    if (!vlnmap::PositionToMeshTile(x0, y0, 7, &mesh)) throw EncodeError("mask block off the grid");
    m.mesh_code = mesh.meshCode;
    m.lon_units = x0;
    m.lat_units = y0;
    m.spec.year = date.tm_year + 1900;
    m.spec.month = date.tm_mon + 1;
    m.spec.day = date.tm_mday;
    m.spec.version1 = 1;
    m.spec.version2 = 0;
    m.spec.base = static_cast<uint8_t>(base);
    uint32_t tiles = 0;
    // Seven bitmaps cover the same block, each with cells half as wide as the one before. With
    // base 10 the block is 1024 units wide: j = 10 has one cell and j = 4 has 64 by 64 cells of 16
    // units.
    for (int j = base; j >= base - 6; --j) {
        const int32_t side = 1 << (base - j);
        std::vector<bool> cells(static_cast<size_t>(side * side), false);
        for (int32_t cy = 0; cy < side; ++cy) {
            for (int32_t cx = 0; cx < side; ++cx) {
                // Shifting a cell number by j turns it into grid units from the block's corner.
                if (CellOffered(d, j, x0 + (cx << j), y0 + (cy << j))) {
                    cells[static_cast<size_t>(cx + cy * side)] = true;
                    ++tiles;
                }
            }
        }
        m.spec.bitmaps[j] = std::move(cells);
    }
    // The number of set cells in all seven bitmaps together.
    m.spec.number = tiles;
    m.bytes = EncodeScaleMask(m.spec);
    return m;
}

// ---- The world ----

World MakeWorld(const SampleData& d, double cx, double cy, Rng& rng,
                const std::vector<std::u16string>& pool, size_t* nextName) {
    World w;
    const GridRect& wide = d.wide_area;
    const GridRect& mesh = d.mesh_area;
    const GridRect& city = d.city_area;
    // The first draw in this function. Adding, removing or reordering draws changes everything
    // generated after them, for the same seed.
    const double phase = rng.Uniform(0, 2 * kPi);
    // The coast as a northing for each x: a slope and two waves, about 45 units south of the
    // centre. The sea, the land test, the end of the river and most main roads and railways are
    // derived from it, so a change here moves them together.
    auto coast = [=](double x) {
        return cy - 45 + 0.25 * (x - cx) + 5 * std::sin((x - cx) / 23) +
               3 * std::sin((x - cx) / 7 + phase);
    };
    // Land starts 2.5 units north of the coast, so roads stop short of the water.
    auto land = [=](const P& p) { return p.y > coast(p.x) + 2.5; };
    // Lines run 16 units past the wide area, so that they do not end in sight at its edge.
    const double w0 = wide.west - 16, w1 = wide.east + 16;
    const double s0 = wide.south - 16, n1 = wide.north + 16;

    // The sea, south of the coast.
    {
        Area sea;
        sea.pts = SampleX(w0 - 48, w1 + 48, 2, coast);
        // Two corners far to the south close the ring, the coast being its northern side.
        sea.pts.push_back({w1 + 48, s0 - 48});
        sea.pts.push_back({w0 - 48, s0 - 48});
        sea.box = BoxOf(sea.pts);
        sea.style_city = kSeaCity;
        sea.style_base = kSeaBase;
        w.areas.push_back(std::move(sea));
    }
    w.sea_label.at = {cx + 150, cy - 190};
    w.sea_label_end = {cx + 230, cy - 170};
    w.sea_label.text = Sjis(u"青海湾");
    w.sea_label.min_scale = 6;
    w.sea_label.font_group = 3;

    // The river: from the north-west through the city into the sea.
    {
        const P ctrl[] = {{cx - 420, cy + 480}, {cx - 180, cy + 200}, {cx - 60, cy + 70},
                          {cx - 8, cy + 18},    {cx + 2, cy - 4},     {cx + 14, cy - 30},
                          {cx + 24, cy - 80}};
        std::vector<P> centre;
        for (size_t i = 0; i + 1 < std::size(ctrl); ++i) {
            const double len = std::hypot(ctrl[i + 1].x - ctrl[i].x, ctrl[i + 1].y - ctrl[i].y);
            // About one point for each grid unit of length, and at least one, so a short stretch
            // is not lost.
            const int n = std::max(1, static_cast<int>(len));
            // The end of a stretch is left out because the next stretch begins with it.
            for (int k = 0; k < n; ++k) {
                const double t = static_cast<double>(k) / n;
                centre.push_back({ctrl[i].x + t * (ctrl[i + 1].x - ctrl[i].x),
                                  ctrl[i].y + t * (ctrl[i + 1].y - ctrl[i].y)});
            }
        }
        std::vector<P> course;
        for (size_t i = 0; i < centre.size(); ++i) {
            const P p = centre[i];
            course.push_back({p.x + 1.2 * std::sin(static_cast<double>(i) / 9.0), p.y});
            // Checked after the point is added, so the river reaches about 6 units into the sea
            // and its area overlaps the water without a gap.
            if (p.y < coast(p.x) - 6) break;
        }
        const double half = 0.8;
        std::vector<P> left, right;
        for (size_t i = 0; i < course.size(); ++i) {
            const P a = course[i == 0 ? 0 : i - 1];
            const P b = course[std::min(i + 1, course.size() - 1)];
            const double len = std::max(1e-9, std::hypot(b.x - a.x, b.y - a.y));
            // The normal to the left of the flow. The river is widened in the same way as
            // RoadAreas widens a road, but in advance and for the whole course.
            const double nx = -(b.y - a.y) / len, ny = (b.x - a.x) / len;
            left.push_back({course[i].x + nx * half, course[i].y + ny * half});
            right.push_back({course[i].x - nx * half, course[i].y - ny * half});
        }
        Area river;
        river.pts = left;
        river.pts.insert(river.pts.end(), right.rbegin(), right.rend());
        river.box = BoxOf(river.pts);
        // From ScaleID 7 on river_line takes over.
        river.max_scale = 6;
        river.style_city = kSeaCity;
        river.style_base = kSeaBase;
        w.areas.push_back(std::move(river));
        w.river_line = MakeFeature(course, 7, 10);
        w.river_name = Sjis(u"みどり川");
    }

    // Parks.
    auto addPark = [&](P c, double hw, double hh, bool named) {
        // Tests the southern edge, the side towards the sea. A park refused here draws no random
        // numbers and takes no name, so moving one can change what is generated later.
        if (!land({c.x, c.y - hh})) return;
        Area park;
        // Twelve points round an ellipse that is stretched by 1.4 and cut back to the given half
        // sizes, which makes a rectangle with bevelled corners. At 30 degrees the factors are
        // 1.21, cut to 1, and 0.7.
        for (int k = 0; k < 12; ++k) {
            const double a = 2 * kPi * k / 12;
            park.pts.push_back(
                {c.x + hw * std::clamp(1.4 * std::cos(a), -1.0, 1.0) + rng.Uniform(-0.1, 0.1),
                 c.y + hh * std::clamp(1.4 * std::sin(a), -1.0, 1.0) + rng.Uniform(-0.1, 0.1)});
        }
        park.box = BoxOf(park.pts);
        park.max_scale = 5;
        park.style_city = kParkCity;
        park.style_base = kParkBase;
        w.areas.push_back(std::move(park));
        if (named) {
            Label l;
            l.at = c;
            // The first two characters of a pool name without its suffix, followed by the word for
            // park.
            l.text = Sjis(pool[(*nextName)++ % pool.size()].substr(0, 2) + u"公園");
            l.font_group = 1;
            w.parks.push_back(l);
        }
    };
    addPark({city.west + 22.0, city.south + 26.0}, 2.0, 1.6, true);
    addPark({city.west + 7.0, city.south + 8.0}, 1.5, 1.2, true);
    addPark({mesh.west + 30.0, mesh.north - 25.0}, 6.0, 4.0, false);
    addPark({mesh.east - 20.0, mesh.north - 40.0}, 5.0, 5.0, false);

    // Roads: expressways, national roads, prefectural roads, local roads and streets.
    auto addRoad = [&](const std::vector<P>& pts, uint8_t type, int group, int minS, int maxS,
                       const std::u16string& name, int route) {
        // Water can split a road into several. Each part becomes a Road of its own with the same
        // name and number, so each can be labelled.
        for (const auto& run : OnLand(pts, land)) {
            Road r;
            r.pts = run;
            r.box = BoxOf(run);
            r.type = type;
            r.group = group;
            r.min_scale = minS;
            r.max_scale = maxS;
            r.name = name.empty() ? std::string() : Sjis(name);
            r.route = route;
            w.roads.push_back(std::move(r));
        }
    };
    auto e1 = [=](double x) { return coast(x) + 45 + 6 * std::sin((x - cx) / 60); };
    addRoad(SampleX(w0, w1, 1, e1), 0x10, UnitBuilder::kExpress, 0, 12, u"湾岸高速線", 0);
    {
        auto e2x = [=](double y) { return cx + 70 + 12 * std::sin((y - cy) / 80); };
        std::vector<P> pts;
        for (double y = n1; y > s0; y -= 1) {
            const double x = e2x(y);
            pts.push_back({x, y});
            // Stops after adding the first point on or below the other expressway, so that the two
            // meet.
            if (y <= e1(x)) break;
        }
        addRoad(pts, 0x10, UnitBuilder::kExpress, 0, 12, u"北港高速線", 0);
    }
    auto n15 = [=](double x) { return coast(x) + 24 + 3 * std::sin((x - cx) / 40); };
    addRoad(SampleX(w0, w1, 1, n15), 0x11, UnitBuilder::kNational, 0, 11, u"国道１５号", 15);
    {
        std::vector<P> pts;
        const double y0 = e1(cx - 4);
        for (double t = 0; t < 1400; t += 1) {
            // At t = 0 this is exactly the point (cx - 4, y0) on the expressway, from where the
            // road leads off to the north-west.
            const P p{cx - 4 - 0.6 * t + 4 * std::sin(t / 50), y0 + t};
            if (p.x < w0 || p.y > n1) break;
            pts.push_back(p);
        }
        addRoad(pts, 0x11, UnitBuilder::kNational, 0, 11, u"国道１号", 1);
    }
    {
        auto x246 = [=](double y) { return cx - 40 + 5 * std::sin((y - cy) / 50); };
        // Starts one unit south of the other national road, so that the junction closes although
        // the course sways a little.
        std::vector<P> pts = SampleY(n15(cx - 40) - 1, n1, 1, x246);
        addRoad(pts, 0x11, UnitBuilder::kNational, 0, 11, u"国道２４６号", 246);
    }
    const double mx0 = mesh.west - 4, mx1 = mesh.east + 4, my0 = mesh.south - 4,
                 my1 = mesh.north + 4;
    addRoad(SampleX(mx0, mx1, 1, [=](double x) { return cy + 40 + 2 * std::sin(x / 20); }), 0x02,
            UnitBuilder::kPrefectural, 0, 8, u"緑台通り", 0);
    addRoad(SampleX(mx0, mx1, 1, [=](double x) { return coast(x) + 12; }), 0x03,
            UnitBuilder::kPrefectural, 0, 8, u"海岸通り", 0);
    addRoad(SampleY(my0, my1, 1, [=](double y) { return cx + 30 + 2 * std::sin(y / 15); }), 0x02,
            UnitBuilder::kPrefectural, 0, 8, u"桜坂通り", 0);
    addRoad(SampleY(my0, my1, 1, [=](double y) { return cx - 70 + 3 * std::sin(y / 25); }), 0x03,
            UnitBuilder::kPrefectural, 0, 8, u"松原街道", 0);
    for (int i = 0; i < 8; ++i) {
        // Eight roads 16 units apart span the 128 of the mesh. The position is drawn once, outside
        // the lambda, so the road stays straight.
        const double x = mesh.west + 8 + 16.0 * i + rng.Uniform(-2, 2);
        const double y = mesh.south + 8 + 16.0 * i + rng.Uniform(-2, 2);
        addRoad(SampleY(my0, my1, 1, [=](double) { return x; }), 0x04, UnitBuilder::kStreets, 0, 5,
                u"", 0);
        addRoad(SampleX(mx0, mx1, 1, [=](double) { return y; }), 0x04, UnitBuilder::kStreets, 0, 5,
                u"", 0);
    }
    const double cx0 = city.west - 1, cx1 = city.east + 1, cy0 = city.south - 1,
                 cy1 = city.north + 1;
    // Streets about every 100 m.
    for (int i = 0; i < 26; ++i) {
        // 26 streets at 1.25 units reach from 0.6 to 31.85 and fill the 32 units of the city area.
        const double x = city.west + 0.6 + 1.25 * i + rng.Uniform(-0.2, 0.2);
        const double y = city.south + 0.6 + 1.25 * i + rng.Uniform(-0.2, 0.2);
        // Drawn once and used for both streets of this step. Over a length of 34 units it shifts a
        // street sideways by up to 1.7.
        const double tilt = rng.Uniform(-0.05, 0.05);
        addRoad(SampleY(cy0, cy1, 0.25, [=](double yy) { return x + tilt * (yy - cy0); }), 0x05,
                UnitBuilder::kStreets, 0, 2, u"", 0);
        addRoad(SampleX(cx0, cx1, 0.25, [=](double xx) { return y + tilt * (xx - cx0); }), 0x05,
                UnitBuilder::kStreets, 0, 2, u"", 0);
    }

    // Railways and their stations.
    auto r1 = [=](double x) { return coast(x) + 62 + 4 * std::sin((x - cx) / 90); };
    w.rails.push_back(MakeFeature(SampleX(w0, w1, 1, r1), 0, 10));
    w.rail_names.push_back(Sjis(u"ベロラ本線"));
    {
        std::vector<P> pts;
        // The branch line starts on the main line.
        const double y0 = r1(cx + 5);
        for (double t = 0; t < 1400; t += 1) {
            const P p{cx + 5 + 0.4 * t, y0 + t};
            if (p.x > w1 || p.y > n1) break;
            pts.push_back(p);
        }
        w.rails.push_back(MakeFeature(pts, 0, 10));
        w.rail_names.push_back(Sjis(u"港浜線"));
    }
    for (const Feature& rail : w.rails) {
        // Starting at half of the 18 units between stations puts the first one near the beginning
        // of the line.
        double run = 9;
        for (size_t i = 1; i < rail.pts.size(); ++i) {
            run += std::hypot(rail.pts[i].x - rail.pts[i - 1].x, rail.pts[i].y - rail.pts[i - 1].y);
            const P p = rail.pts[i];
            // Distance also adds up outside the mesh, where no station is placed, so a line coming
            // in from afar gets one at its first point inside.
            if (run < 18 || !mesh.Contains(static_cast<int32_t>(std::floor(p.x)),
                                           static_cast<int32_t>(std::floor(p.y))))
                continue;
            run = 0;
            w.stations.push_back({p, Sjis(pool[(*nextName)++ % pool.size()].substr(0, 2) + u"駅")});
        }
    }

    // Markers (shrines and schools) in the city.
    for (int i = 0; i < 10; ++i) {
        // Braced initialisers are evaluated from left to right, so x takes the first draw and y
        // the second. Both are drawn before the land test, so a marker that falls in the sea uses
        // up the same numbers.
        const P p{city.west + rng.Uniform(1, 31), city.south + rng.Uniform(1, 31)};
        if (!land(p)) continue;
        w.markers.push_back({p, static_cast<uint8_t>(i % 2 == 0 ? (0 << 5 | 3) : (1 << 5 | 5))});
    }

    // The city's name at the coarse scales.
    Label cityName;
    cityName.at = {cx - 30, cy + 60};
    cityName.text = Sjis(u"港浜市");
    // The city's name appears where the labels of the centre mesh end, at ScaleID 6.
    cityName.min_scale = 7;
    cityName.max_scale = 12;
    cityName.font_group = 3;
    w.places.push_back(cityName);
    return w;
}

// Hashes the seed, the ScaleID and the position, so a tile's bytes do not depend on the order in
// which tiles are made. x fills the upper half of the word and y the lower, so two positions do
// not share an input.
std::array<uint8_t, 4> SeedBytes(uint64_t seed, int s, int32_t x, int32_t y) {
    const uint64_t h = Mix(Mix(seed, static_cast<uint64_t>(s)),
                           static_cast<uint64_t>(x) << 32 | static_cast<uint32_t>(y));
    return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16),
            static_cast<uint8_t>(h >> 24)};
}

}  // namespace

// Finds a tile by its exact south-west corner, not by a point inside it, and returns null if there
// is none. The pointer goes into tiles and is lost when that vector grows.
const SampleTile* SampleData::FindTile(int32_t scaleId, int32_t lonUnits, int32_t latUnits) const {
    auto it = tile_index.find({scaleId, lonUnits, latUnits});
    return it == tile_index.end() ? nullptr : &tiles[it->second];
}

SampleData GenerateSampleData(const SampleOptions& options) {
    SampleData d;
    d.seed = options.seed;
    d.centre_longitude = options.centre_longitude;
    d.centre_latitude = options.centre_latitude;
    d.date = kDataDate;
    d.copyright = Sjis(u"(C) NORVIK サンプル地図データ 2026");
    const double cx = options.centre_longitude / static_cast<double>(vlnmap::kLonUnit);
    const double cy = options.centre_latitude / static_cast<double>(vlnmap::kLatUnit);
    const int32_t ox = vlnmap::kOriginLonUnits, oy = vlnmap::kOriginLatUnits;
    // Keep the whole wide area (and its margins) on the grid and inside 16-bit mesh digits.
    if (cx < ox + 2048 || cy < oy + 2048 || cx > ox + 40000 || cy > oy + 60000)
        throw std::invalid_argument("centre outside the sample region's range");

    // The areas share one origin, and their sizes divide one another, so the mesh lies wholly in
    // the wide area.
    d.wide_area = {Snap(cx, ox, 1024), Snap(cy, oy, 1024), 0, 0};
    d.wide_area.east = d.wide_area.west + 1024;
    d.wide_area.north = d.wide_area.south + 1024;
    d.mesh_area = {Snap(cx, ox, 128), Snap(cy, oy, 128), 0, 0};
    d.mesh_area.east = d.mesh_area.west + 128;
    d.mesh_area.north = d.mesh_area.south + 128;
    auto cityStart = [](double c, int32_t origin, int32_t lo, int32_t hi) {
        // Chooses a multiple of 16 that leaves the centre 8 to 24 units inside the 32. An offset
        // of 990 gives 61.9, rounded to 62, less one is 61, so the area runs from 976 to 1008. The
        // clamp then holds it inside the mesh.
        const int32_t v = origin + (static_cast<int32_t>(std::lround((c - origin) / 16)) - 1) * 16;
        return std::clamp(v, lo, hi - 32);
    };
    d.city_area.west = cityStart(cx, ox, d.mesh_area.west, d.mesh_area.east);
    d.city_area.south = cityStart(cy, oy, d.mesh_area.south, d.mesh_area.north);
    d.city_area.east = d.city_area.west + 32;
    d.city_area.north = d.city_area.south + 32;

    std::tm date{};
    // UTC, so the local time zone does not change the dates written into the blocks.
    gmtime_r(&d.date, &date);
    Rng rng(Mix(options.seed, 0x5EED));
    const std::vector<std::u16string> pool = NamePool(rng, 1024);
    size_t nextName = 0;

    // Place names: every mesh of the wide area, the centre's mesh split finer.
    std::vector<Label> districtLabels;
    // Eight by eight meshes, row by row from the south-west. The order fixes which names and
    // random numbers each mesh receives.
    for (int32_t y = d.wide_area.south; y < d.wide_area.north; y += 128) {
        for (int32_t x = d.wide_area.west; x < d.wide_area.east; x += 128) {
            vlnmap::MeshTile mesh{};
            if (!vlnmap::PositionToMeshTile(x, y, 7, &mesh)) throw EncodeError("mesh off the grid");
            const bool centre = x == d.mesh_area.west && y == d.mesh_area.south;
            Districts dist = MakeDistricts(mesh.meshCode, x, y, centre ? 3 : 2, rng, pool,
                                           &nextName, date, centre);
            for (Label& l : dist.labels) {
                // The finer districts of the centre mesh are named from the closest scale;
                // elsewhere names begin at ScaleID 4.
                l.min_scale = centre ? 0 : 4;
                l.max_scale = centre ? 6 : 9;
                districtLabels.push_back(l);
            }
            d.land_names.push_back(std::move(dist.block));
        }
    }

    // Continues with the Rng and the name index as the districts left them, so it has to stay
    // after the loop.
    World world = MakeWorld(d, cx, cy, rng, pool, &nextName);
    for (const Road& r : world.roads) {
        SampleRoad road;
        for (const P& p : r.pts)
            road.points.push_back({static_cast<int32_t>(std::lround(p.x * vlnmap::kLonUnit)),
                                   static_cast<int32_t>(std::lround(p.y * vlnmap::kLatUnit))});
        road.type = r.type;
        road.name = r.name;
        road.route = r.route;
        d.roads.push_back(std::move(road));
    }
    // Added behind the city's name, which therefore stays first among the place texts of a tile.
    world.places.insert(world.places.end(), districtLabels.begin(), districtLabels.end());

    // Logos in the city, each with its details.
    std::vector<std::array<std::u16string, 2>> chains;
    d.logo_table = MakeLogoTable(&chains);
    d.logo_table_bytes = EncodeLogoTable(d.logo_table);
    {
        // Lists the codes in the order in which MakeLogoTable filled chains, so that one index k
        // serves both.
        std::vector<std::pair<uint8_t, uint8_t>> pairs;
        for (const auto& g : d.logo_table.genres)
            for (const auto& l : g.logos) pairs.push_back({g.code, l.code});
        for (int i = 0; i < 24; ++i) {
            // Half a unit is kept free on both sides, so each logo lies clearly inside the city
            // area.
            const double x = d.city_area.west + rng.Uniform(0.5, 31.5);
            const double y = d.city_area.south + rng.Uniform(0.5, 31.5);
            SampleLogo logo;
            logo.longitude = static_cast<int32_t>(x * vlnmap::kLonUnit);
            logo.latitude = static_cast<int32_t>(y * vlnmap::kLatUnit);
            // 24 logos go round the seven chains, so each chain appears at least three times.
            const size_t k = static_cast<size_t>(i) % pairs.size();
            logo.large = pairs[k].first;
            logo.small = pairs[k].second;
            const std::u16string district = pool[static_cast<size_t>(i) % 9];
            const std::u16string& chain = chains[k][0];
            DetailRecordSpec& rec = logo.details;
            rec.reserved = {static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, 0};
            rec.large = logo.large;
            rec.small = logo.small;
            rec.fields.push_back(
                {kDetailName, Sjis(chain + u" " + district.substr(0, 2) + u"店"), false});
            rec.fields.push_back({kDetailNamePronounce, Sjis(chains[k][1] + u" テン"), false});
            rec.fields.push_back(
                {kDetailAddress,
                 Sjis(u"東京都港浜市" + district + Digits(1 + i % 5, 1) + u"－" + Digits(1 + i, 2)),
                 false});
            rec.fields.push_back({kDetailZip,
                                  Sjis(u"1" + Digits(40 + i, 2) + u"-" + Digits(1000 + 37 * i, 4)),
                                  false});
            rec.fields.push_back(
                {kDetailTel,
                 Sjis(u"03-" + Digits(5000 + 13 * i, 4) + u"-" + Digits(100 * i + 7, 4)), false});
            rec.fields.push_back(
                {kDetailUrl, Sjis(u"http://shop.example.invalid/" + Digits(i, 3)), false});
            std::u16string about = u"営業時間は午前７時から午後１１時まで。";
            if (i == 0) {
                // One long description: it takes the two-byte length.
                for (int r = 0; r < 14; ++r) about += u"駐車場があります。";
            }
            rec.fields.push_back({kDetailDescription, Sjis(about), false});
            d.logos.push_back(std::move(logo));
        }
    }

    // Tiles at every ScaleID over the area of its band.
    for (int s = vlnmap::kMinScaleId; s <= vlnmap::kMaxScaleId; ++s) {
        // The closer scales cover a smaller area, which keeps the number of tiles down: ScaleID 0
        // needs 32 by 32, ScaleID 3 needs 16 by 16 and ScaleID 10 a single one.
        const GridRect& area = s <= 2 ? d.city_area : s <= 7 ? d.mesh_area : d.wide_area;
        const int32_t e = 1 << s;
        // Begins at the tile that holds the area's corner. Where tiles are larger than the area,
        // that tile starts to the south or west of it.
        for (int32_t y = Snap(area.south, oy, e); y < area.north; y += e) {
            for (int32_t x = Snap(area.west, ox, e); x < area.east; x += e) {
                SampleTile tile;
                if (!vlnmap::PositionToMeshTile(x, y, s, &tile.address))
                    throw EncodeError("tile off the grid");
                tile.lon_units = x;
                tile.lat_units = y;
                Frame fr;
                fr.s = s;
                fr.x0 = x;
                fr.y0 = y;
                fr.size = e;
                // 256 tile units across whatever the size: 32 a grid unit at ScaleID 3.
                fr.f = 256.0 / e;
                tile.unit = BuildUnit(world, fr, d.logos, SeedBytes(options.seed, s, x, y));
                tile.wire = EncodeScrambledUnit(tile.unit);
                if (tile.wire.size() > 0xFFFF) throw EncodeError("tile larger than a batch block");
                // Stored before the tile is added, when the size of the vector is the position it
                // will get. An index stays right when the vector moves its elements, which a
                // pointer would not.
                d.tile_index[{s, x, y}] = d.tiles.size();
                d.tiles.push_back(std::move(tile));
            }
        }
    }

    // Scale masks: the ScaleID-13 and ScaleID-10 blocks over the wide area.
    d.masks.push_back(
        MakeMask(d, 13, Snap(d.wide_area.west, ox, 8192), Snap(d.wide_area.south, oy, 8192), date));
    // The wide area is exactly one block of this size. Both masks need the complete tile index, so
    // they are made after the loop above.
    d.masks.push_back(MakeMask(d, 10, d.wide_area.west, d.wide_area.south, date));
    return d;
}

namespace {

bool WriteFile(const fs::path& path, const void* data, size_t size, std::string* error) {
    std::error_code ec;
    // Succeeds without an error when the folder is already there.
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        *error = "cannot make " + path.parent_path().string() + ": " + ec.message();
        return false;
    }
    // The data goes to a neighbouring name first and is renamed once complete, so the final name
    // does not show a half-written file. Keeping both in one folder lets the rename stay within
    // one file system.
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Forces buffered bytes out before the test, so that a full disk shows up here. The stream
        // closes at the end of the block, ahead of the rename.
        out.flush();
        if (!out) {
            *error = "cannot write " + tmp.string();
            return false;
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        *error = "cannot rename " + tmp.string() + ": " + ec.message();
        // Reuses ec, which is possible because the message has already been built from it.
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

bool WriteText(const fs::path& path, const std::string& text, std::string* error) {
    return WriteFile(path, text.data(), text.size(), error);
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error) {
    return WriteFile(path, bytes.data(), bytes.size(), error);
}

}  // namespace

// Returns false at the first failure, with the reason in *error. Nothing is deleted until the
// folder has been found to be empty or to hold an earlier region.
bool WriteSampleData(const SampleData& data, const std::string& dir, std::string* error) {
    const fs::path root(dir);
    std::error_code ec;
    // Looks at the entry itself without following a link, so a symbolic link to a folder is
    // refused as not being one.
    const auto status = fs::symlink_status(root, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            *error = dir + " is not a folder";
            return false;
        }
        // Ours: a manifest (a plain file, not a link) that begins with our first line.
        bool ours = false;
        if (fs::is_regular_file(fs::symlink_status(root / layout::kManifest, ec))) {
            std::ifstream in(root / layout::kManifest);
            std::string first;
            std::getline(in, first);
            ours = first == layout::kManifestMagic;
        }
        // An empty folder is accepted without a manifest.
        if (!ours && !fs::is_empty(root, ec)) {
            *error = dir + " holds files other than generated map data";
            return false;
        }
        // An earlier region: its files go (remove_all never follows symbolic links).
        for (const char* sub : {"tiles", "masks", "names", "logos"}) fs::remove_all(root / sub, ec);
        fs::remove(root / layout::kManifest, ec);
        fs::remove(root / layout::kCopyright, ec);
    }
    fs::create_directories(root, ec);
    if (ec) {
        *error = "cannot make " + dir + ": " + ec.message();
        return false;
    }
    for (const SampleTile& t : data.tiles) {
        // Tiles are named by ScaleID and corner, the same three values that key tile_index, so no
        // two share a file.
        if (!WriteBytes(root / layout::TileFile(t.address.scaleId, t.lon_units, t.lat_units),
                        t.wire, error))
            return false;
    }
    for (const SampleMask& m : data.masks)
        if (!WriteBytes(root / layout::MaskFile(m.spec.base, m.mesh_code), m.bytes, error))
            return false;
    for (const SampleLandNames& n : data.land_names)
        if (!WriteBytes(root / layout::NameFile(n.mesh_code), n.bytes, error)) return false;
    if (!WriteBytes(root / layout::kLogoTable, data.logo_table_bytes, error)) return false;
    std::string places;
    for (size_t i = 0; i < data.logos.size(); ++i) {
        const SampleLogo& l = data.logos[i];
        // The position in the list names the detail file and also opens the logo's line in the
        // places file, which ties the two together.
        if (!WriteBytes(root / layout::LogoDetailFile(static_cast<int32_t>(i)),
                        EncodeDetailRecord(l.details, false), error))
            return false;
        places += std::to_string(i) + " " + std::to_string(l.longitude) + " " +
                  std::to_string(l.latitude) + " " + std::to_string(l.large) + " " +
                  std::to_string(l.small) + "\n";
    }
    if (!WriteText(root / layout::kLogoPlaces, places, error)) return false;
    if (!WriteText(root / layout::kCopyright, data.copyright, error)) return false;
    // The manifest last: a folder with a manifest is complete.
    const std::string manifest = std::string(layout::kManifestMagic) + "\nseed " +
                                 std::to_string(data.seed) + "\ndate " + std::to_string(data.date) +
                                 "\ncentre " + std::to_string(data.centre_longitude) + " " +
                                 std::to_string(data.centre_latitude) + "\n";
    return WriteText(root / layout::kManifest, manifest, error);
}

}  // namespace vln::mapgen
