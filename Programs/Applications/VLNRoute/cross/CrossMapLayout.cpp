#include "Programs/Applications/VLNRoute/cross/CrossMapLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vlnroute {
namespace {

constexpr int32_t kBackHalf = 50, kForwardHalf = 34;
constexpr int kBackPoints = 8, kForwardPoints = 7;
constexpr double kTipLength = 16.0;

int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

// The segment from prev to p meets the edge x = c.x +- h (vertical false) or y = c.y +- h.
CrossPoint EdgeOnAxis(CrossPoint prev, CrossPoint p, CrossPoint c, int32_t h, bool vertical) {
    if (!vertical) {
        const int32_t x = p.x >= c.x + h ? c.x + h : c.x - h;
        const double slope = static_cast<double>(p.y - prev.y) / static_cast<double>(p.x - prev.x);
        return {x, p.y + Round(slope * (x - p.x))};
    }
    const int32_t y = p.y >= c.y + h ? c.y + h : c.y - h;
    const double slope = static_cast<double>(p.x - prev.x) / static_cast<double>(p.y - prev.y);
    return {p.x + Round(slope * (y - p.y)), y};
}

// Where the segment from prev (inside the square of half-size h around c) to p (outside it)
// leaves the square: on the edge across the longer axis of p's offset (a tie takes the
// horizontal edges), unless the segment leaves through a neighbouring edge first.
CrossPoint EdgePoint(CrossPoint prev, CrossPoint p, CrossPoint c, int32_t h) {
    const bool vertical = std::abs(p.x - c.x) <= std::abs(p.y - c.y);
    const CrossPoint e = EdgeOnAxis(prev, p, c, h, vertical);
    const int32_t other = vertical ? std::abs(e.x - c.x) : std::abs(e.y - c.y);
    if (other <= h) return e;
    return EdgeOnAxis(prev, p, c, h, !vertical);
}

// The points one way from the centre, in walking order; whole is set when the last route point
// that way (end) was taken whole.
std::vector<CrossPoint> Walk(int32_t shown, int32_t step, int max, int32_t half, int32_t end,
                             CrossPoint c, const std::function<CrossPoint(int32_t)>& viewPoint,
                             bool* whole) {
    std::vector<CrossPoint> out;
    CrossPoint prev = c;
    for (int k = 1; k <= max; ++k) {
        const int32_t index = shown + step * k;
        if ((step < 0 && index < 0) || (step > 0 && index > end)) break;
        const CrossPoint p = viewPoint(index);
        if (std::abs(p.x - c.x) < half && std::abs(p.y - c.y) < half) {
            out.push_back(p);
            prev = p;
            if (index == end) *whole = true;
            continue;
        }
        out.push_back(EdgePoint(prev, p, c, half));
        break;
    }
    return out;
}

bool ParseInt(std::string_view text, int32_t* out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<CrossRect> ParseCrossMapWindow(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    int32_t v[4] = {};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = i < 3 ? ascii.find(',', at) : ascii.size();
        if (comma == std::string::npos) return std::nullopt;
        if (!ParseInt(std::string_view(ascii).substr(at, comma - at), &v[i])) return std::nullopt;
        at = comma + 1;
    }
    return CrossRect{v[1], v[0], v[3], v[2]};
}

std::u16string FormatCrossMapWindow(const CrossRect& r) {
    const std::string s = std::to_string(r.top) + "," + std::to_string(r.left) + "," +
                          std::to_string(r.bottom) + "," + std::to_string(r.right);
    return std::u16string(s.begin(), s.end());
}

CrossRect FirstCrossMapRect(int32_t x, int32_t y) { return {x + 20, y - 199, x + 200, y + 8}; }

CrossRect DragCrossMapRect(const CrossRect& start, int32_t dx, int32_t dy, const CrossRect& workArea) {
    CrossRect r = start;
    int32_t w = std::clamp(start.Width() + dx, kCrossMinWidth, kCrossMaxWidth);
    int32_t h = std::clamp(start.Height() + dy, kCrossMinHeight, kCrossMaxHeight);
    // The right and bottom edges stay on the work area, the minimum size kept.
    w = std::max(kCrossMinWidth, std::min(w, workArea.right - start.left));
    h = std::max(kCrossMinHeight, std::min(h, workArea.bottom - start.top));
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
}

CrossBand MakeCrossBand(int32_t shown, int32_t count, CrossPoint centre,
                        const std::function<CrossPoint(int32_t)>& viewPoint) {
    CrossBand band;
    if (count <= 0 || shown < 0 || shown >= count) return band;
    bool startWhole = shown == 0, goalWhole = shown == count - 1;
    std::vector<CrossPoint> back =
        Walk(shown, -1, kBackPoints, kBackHalf, 0, centre, viewPoint, &startWhole);
    std::vector<CrossPoint> forward =
        Walk(shown, 1, kForwardPoints, kForwardHalf, count - 1, centre, viewPoint, &goalWhole);
    band.points.assign(back.rbegin(), back.rend());
    band.points.push_back(centre);
    band.points.insert(band.points.end(), forward.begin(), forward.end());
    band.fromStart = startWhole;
    band.toGoal = goalWhole;
    if (!band.toGoal && band.points.size() >= 2) {
        const CrossPoint a = band.points[band.points.size() - 2], b = band.points.back();
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
        if (length > 0)
            band.tip = CrossPoint{b.x + Round(dx / length * kTipLength), b.y + Round(dy / length * kTipLength)};
    }
    return band;
}

}  // namespace vlnroute
