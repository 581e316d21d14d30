// The layout rules of the crossing-map window, apart from the window itself: its settings value
// CrossMapWindow ("top,left,bottom,right"), where it first opens beside the point, how far the
// size grip may take it, and the points of the route arrow through the point shown (window
// pixels, the point at the centre).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlnroute {

struct CrossRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const CrossRect&) const = default;
};

struct CrossPoint {
    int32_t x = 0, y = 0;
    bool operator==(const CrossPoint&) const = default;
};

// The window's sizes: the first one, and the limits of the size grip.
inline constexpr int32_t kCrossMinWidth = 180, kCrossMinHeight = 207;
inline constexpr int32_t kCrossMaxWidth = 360, kCrossMaxHeight = 414;

// The settings value: four decimal integers "top,left,bottom,right"; anything else is none.
std::optional<CrossRect> ParseCrossMapWindow(std::u16string_view text);
std::u16string FormatCrossMapWindow(const CrossRect& rect);

// The first place of the window for a point at (x, y) of the screen: its left edge 20 pixels
// right of the point, its bottom 8 pixels below it.
CrossRect FirstCrossMapRect(int32_t x, int32_t y);

// The window dragged by its size grip by (dx, dy) from the rectangle the drag started with: the
// width within 180 .. 360, the height within 207 .. 414, the right and bottom edges within the
// work area.
CrossRect DragCrossMapRect(const CrossRect& start, int32_t dx, int32_t dy, const CrossRect& workArea);

// The route arrow: the band's points in route order through the centre, cut at the edge of a
// square of half-size 50 (backwards, at most 8 points) and 34 (forwards, at most 7).
struct CrossBand {
    std::vector<CrossPoint> points;
    bool fromStart = false;  // the band starts at the route's start (the start cap)
    bool toGoal = false;     // the band ends at the goal (no arrow head)
    std::optional<CrossPoint> tip;  // the arrow head's tip, 16 pixels on from the last point
};
// shown: the route point index of the point at the centre; count: the route's points;
// viewPoint: a route point's window position.
CrossBand MakeCrossBand(int32_t shown, int32_t count, CrossPoint centre,
                        const std::function<CrossPoint(int32_t index)>& viewPoint);

}  // namespace vlnroute
