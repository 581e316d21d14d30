// Route answers of the stand-in route service and the benchmarks: a route through the given
// points (start, via points, goal) as the route service answers it, with guidance points, names,
// toll gates and the answer's total toll.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace routegen {

struct Position {
    int32_t longitude = 0;
    int32_t latitude = 0;
};

struct PlanOptions {
    std::string cond = "normal";  // COND
    std::string hw = "default";   // HW: "prior" takes expressways, "avoid" never
    std::string fr = "default";   // FR
    // Shape points between guidance points, and guidance points per leg.
    int shapePerStep = 3;
    int guidancePerLeg = 2;
};

// Parses a position text of the request ("E139.45.30.5N35.40.12.3"); false when malformed.
bool ParsePositionText(const std::string& text, Position* out);

// The answer for a route through the points; legs run straight between them.
routeanswer::Answer PlanStraight(const std::vector<Position>& points, const PlanOptions& options);

// A long answer of `records` records (at most 65535) from the first to the last point, with a
// guidance point every `guidanceEvery` records.
routeanswer::Answer PlanLong(const Position& from, const Position& to, uint16_t records,
                             int guidanceEvery);

}  // namespace routegen
