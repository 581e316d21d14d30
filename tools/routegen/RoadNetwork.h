// Routes over a road network: the roads' points become nodes, consecutive points edges, and
// points of different roads closer than the join distance are joined (the crossings). The route
// points are snapped to the nearest nodes and joined by shortest paths (Boost.Graph) whose
// weights follow COND, limited by HW (expressways) and FR (ferries, class 14). Guidance points
// lie where the road changes, with the new road's name, toll gates where an expressway is
// entered and left (field 4, the section toll at the exit), the distance from the previous
// guidance point (field 3) and the total toll in the header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/routeanswer/RouteAnswerEncoder.h"
#include "tools/routegen/RoutePlan.h"

namespace vln::mapgen {
struct SampleData;
}

namespace routegen {

struct NetworkRoad {
    std::vector<Position> points;
    uint8_t roadClass = 4;  // 0 to 15; 8 to 13 expressways, 14 ferries
    std::string name;       // CP932, may be empty
};

// The route class of a sample road's line type byte.
uint8_t RoadClassOfSampleType(uint8_t type);

class RoadNetwork {
public:
    explicit RoadNetwork(std::vector<NetworkRoad> roads, double joinMetres = 40.0);
    ~RoadNetwork();
    RoadNetwork(const RoadNetwork&) = delete;
    RoadNetwork& operator=(const RoadNetwork&) = delete;

    // The roads of the sample region.
    static std::unique_ptr<RoadNetwork> FromSample(const vln::mapgen::SampleData& data);

    size_t NodeCount() const;
    // The west, south, east and north of the nodes.
    void Bounds(int32_t* west, int32_t* south, int32_t* east, int32_t* north) const;
    // The node nearest to a position, and its position.
    size_t Nearest(const Position& p) const;
    Position NodePosition(size_t node) const;

    // The answer for a route through the points (at least two); false when no path joins two
    // consecutive points (a leg that only excluded roads join) or the answer would pass 65535
    // records.
    bool Plan(const std::vector<Position>& points, const PlanOptions& options,
              routeanswer::Answer* out) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Metres between two positions (an equirectangular approximation, enough for the stand-in).
double ApproxMetres(const Position& a, const Position& b);

}  // namespace routegen
