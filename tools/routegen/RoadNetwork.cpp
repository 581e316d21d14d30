/*
 * Turns road polylines into an undirected graph once, in the constructor, and then answers route
 * requests from it without changing it. Plan weights the edges for the request, runs Dijkstra once
 * per leg and strings the legs into one list of nodes and one of edges. A single walk along that
 * list then writes one record per node, carrying the current road, the expressway state and the
 * distance since the last guidance point from node to node. Node numbers index both the graph and
 * the arrays in Impl, and an edge's own index finds its weight, so these numberings must stay in
 * step.
 */
#include "tools/routegen/RoadNetwork.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <boost/property_map/property_map.hpp>

#include "tools/mapgen/SampleData.h"

namespace routegen {
namespace {

// Added to the weight of an edge the options forbid. The edge stays in the graph, and Plan rejects
// a leg whose total reaches this value, so ordinary path weights must stay well below it.
constexpr double kExcluded = 1e12;

// CP932 texts.
const std::string kStraight = "\x92\xbc\x90\x69";          // 直進
const std::string kRight = "\x89\x45\x90\xdc";             // 右折
const std::string kLeft = "\x8d\xb6\x90\xdc";              // 左折
const std::string kEntrance = "\x93\xfc\x8c\xfb";          // 入口
const std::string kExit = "\x8f\x6f\x8c\xfb";              // 出口
const std::string kCrossing = "\x8c\xf0\x8d\xb7\x93\x5f";  // 交差点

// The class decides speed, exclusion and the record's low flag bits; index is the edge's slot in
// the weight vector that Plan builds for each request.
struct EdgeData {
    double metres = 0;
    uint8_t roadClass = 4;
    int road = -1;  // -1: a joint between two roads
    size_t index = 0;
};

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS,
                                    boost::no_property, EdgeData>;

// Decides the HW weighting, where joints are allowed and where toll gates appear, so a change to
// the range affects all three.
bool IsExpressway(uint8_t c) { return c >= 8 && c <= 13; }

// Plan divides metres by this for COND "normal". The result is not in seconds, but the factor is
// the same for every edge and the comparison of paths still holds.
double SpeedKmh(uint8_t c) {
    if (IsExpressway(c)) return 80;
    if (c == 14 || c == 15) return 27;
    if (c <= 1) return 40;
    if (c <= 3) return 30;
    return 20;
}

}  // namespace

// A position unit is 1/256 of an arc second, so 921600 units make a degree. Longitude shrinks with
// the cosine of the mean latitude: 1000 units are about 120 m northward, but only about 102 m
// eastward at 32 degrees.
double ApproxMetres(const Position& a, const Position& b) {
    const double toDeg = 1.0 / (256.0 * 3600.0);
    const double lat = (a.latitude + b.latitude) * 0.5 * toDeg * 3.14159265358979 / 180.0;
    const double dx = (double(b.longitude) - a.longitude) * toDeg * 111320.0 * std::cos(lat);
    const double dy = (double(b.latitude) - a.latitude) * toDeg * 110574.0;
    return std::sqrt(dx * dx + dy * dy);
}

// A type that is not listed becomes class 5, which is neither expressway nor ferry and gets the
// lowest speed.
uint8_t RoadClassOfSampleType(uint8_t type) {
    switch (type) {
        case 0x10: return 8;
        case 0x11: return 1;
        case 0x02: return 2;
        case 0x03: return 3;
        case 0x04: return 4;
        default: return 5;
    }
}

// nodes and nodeRoad run in parallel: nodeRoad[i] is the index in roads of the road that node i
// came from. edges counts the edges added so far and hands out the next EdgeData::index.
struct RoadNetwork::Impl {
    std::vector<NetworkRoad> roads;
    std::vector<Position> nodes;
    std::vector<int> nodeRoad;
    Graph graph;
    size_t edges = 0;

    // Both nodes must already be stored, since the length is taken from their positions. The floor
    // of 0.01 m gives a joint between two coinciding nodes a weight above zero.
    void AddEdge(size_t a, size_t b, uint8_t cls, int road) {
        EdgeData e;
        e.metres = std::max(ApproxMetres(nodes[a], nodes[b]), 0.01);
        e.roadClass = cls;
        e.road = road;
        e.index = edges++;
        boost::add_edge(a, b, e, graph);
    }
};

// The order matters: nodes are collected first, the graph is sized to them, then the road edges
// and the joints are added.
RoadNetwork::RoadNetwork(std::vector<NetworkRoad> roads, double joinMetres)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.roads = std::move(roads);
    // Edges wait here because the graph is created only once the number of nodes is known.
    std::vector<std::pair<size_t, size_t>> pending;
    for (size_t r = 0; r < m.roads.size(); ++r) {
        size_t previous = std::numeric_limits<size_t>::max();
        for (const Position& p : m.roads[r].points) {
            // A point equal to the one before it on the same road adds no node. previous starts
            // afresh for each road, so an end point shared by two roads becomes two nodes, which
            // the joints below connect.
            if (previous != std::numeric_limits<size_t>::max() &&
                m.nodes[previous].longitude == p.longitude && m.nodes[previous].latitude == p.latitude)
                continue;
            m.nodes.push_back(p);
            m.nodeRoad.push_back(static_cast<int>(r));
            const size_t id = m.nodes.size() - 1;
            if (previous != std::numeric_limits<size_t>::max()) pending.push_back({previous, id});
            previous = id;
        }
    }
    m.graph = Graph(m.nodes.size());
    for (const auto& [a, b] : pending) {
        // Both ends of a pending edge come from the same road, so either node would give it.
        const int r = m.nodeRoad[a];
        m.AddEdge(a, b, m.roads[static_cast<size_t>(r)].roadClass, r);
    }
    // Crossings: nodes of different roads within the join distance, found through cells of
    // about that size.
    const double cellUnits = joinMetres / 0.0335 + 1;  // ~3.4 cm per position unit in latitude
    std::unordered_map<int64_t, std::vector<size_t>> cells;
    // Packs the cell column into the upper and the row into the lower 32 bits. Without the mask a
    // negative row would spread its sign bits over the column: row -1 must become 0xFFFFFFFF.
    const auto key = [&](int64_t cx, int64_t cy) { return (cx << 32) ^ (cy & 0xFFFFFFFF); };
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const int64_t cx = static_cast<int64_t>(std::floor(m.nodes[i].longitude / cellUnits));
        const int64_t cy = static_cast<int64_t>(std::floor(m.nodes[i].latitude / cellUnits));
        cells[key(cx, cy)].push_back(i);
    }
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const int64_t cx = static_cast<int64_t>(std::floor(m.nodes[i].longitude / cellUnits));
        const int64_t cy = static_cast<int64_t>(std::floor(m.nodes[i].latitude / cellUnits));
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                auto it = cells.find(key(cx + dx, cy + dy));
                if (it == cells.end()) continue;
                for (size_t j : it->second) {
                    // Taking only j > i handles each pair once. Nodes of one road are not joined
                    // to each other, so a road that crosses itself gets no crossing there.
                    if (j <= i || m.nodeRoad[j] == m.nodeRoad[i]) continue;
                    if (ApproxMetres(m.nodes[i], m.nodes[j]) > joinMetres) continue;
                    const uint8_t ci = m.roads[static_cast<size_t>(m.nodeRoad[i])].roadClass;
                    const uint8_t cj = m.roads[static_cast<size_t>(m.nodeRoad[j])].roadClass;
                    // An expressway is entered and left only at its ends and where it meets
                    // another expressway; ordinary roads cross it freely below.
                    if (IsExpressway(ci) != IsExpressway(cj)) {
                        // Exactly one of the two roads is an expressway here. Its node is compared
                        // with the first and last point by coordinates, and a pair at an inner
                        // point gets no joint.
                        const NetworkRoad& e = m.roads[static_cast<size_t>(
                            IsExpressway(ci) ? m.nodeRoad[i] : m.nodeRoad[j])];
                        const Position& at = IsExpressway(ci) ? m.nodes[i] : m.nodes[j];
                        const bool end = (at.longitude == e.points.front().longitude &&
                                          at.latitude == e.points.front().latitude) ||
                                         (at.longitude == e.points.back().longitude &&
                                          at.latitude == e.points.back().latitude);
                        if (!end) continue;
                    }
                    // With a ferry of class 14 the joint is class 14 too, so FR "avoid" also
                    // excludes the step on board. Otherwise the lower class wins: between classes
                    // 2 and 8 the joint is class 2 and does not count as expressway.
                    m.AddEdge(i, j, std::max(ci, cj) == 14 ? 14 : std::min(ci, cj), -1);
                }
            }
    }
}

RoadNetwork::~RoadNetwork() = default;

// The roads are copied out of the sample, which need not outlive the network. The join distance is
// the constructor's default.
std::unique_ptr<RoadNetwork> RoadNetwork::FromSample(const vln::mapgen::SampleData& data) {
    std::vector<NetworkRoad> roads;
    for (const vln::mapgen::SampleRoad& r : data.roads) {
        NetworkRoad n;
        for (const auto& p : r.points) n.points.push_back({p[0], p[1]});
        n.roadClass = RoadClassOfSampleType(r.type);
        n.name = r.name;
        roads.push_back(std::move(n));
    }
    return std::make_unique<RoadNetwork>(std::move(roads));
}

size_t RoadNetwork::NodeCount() const { return impl_->nodes.size(); }

// Without nodes the box stays inverted, with west greater than east and south greater than north.
void RoadNetwork::Bounds(int32_t* west, int32_t* south, int32_t* east, int32_t* north) const {
    *west = *south = std::numeric_limits<int32_t>::max();
    *east = *north = std::numeric_limits<int32_t>::min();
    for (const Position& p : impl_->nodes) {
        *west = std::min(*west, p.longitude);
        *east = std::max(*east, p.longitude);
        *south = std::min(*south, p.latitude);
        *north = std::max(*north, p.latitude);
    }
}

// Compares squared distances in raw units, without the cosine correction, by a scan over all
// nodes. An empty network gives 0, which is no valid node, so callers must rule that case out
// first, as Plan does.
size_t RoadNetwork::Nearest(const Position& p) const {
    size_t best = 0;
    double bestD = std::numeric_limits<double>::max();
    for (size_t i = 0; i < impl_->nodes.size(); ++i) {
        const double dx = double(impl_->nodes[i].longitude) - p.longitude;
        const double dy = double(impl_->nodes[i].latitude) - p.latitude;
        const double d = dx * dx + dy * dy;
        // The strict comparison lets the lowest node number win a tie. Where roads share an end
        // point, the point therefore snaps to the road listed first.
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

// Throws std::out_of_range for a number that is not a node.
Position RoadNetwork::NodePosition(size_t node) const { return impl_->nodes.at(node); }

// Works on local data and writes *out only at the very end, so a false return leaves the caller's
// answer as it was.
bool RoadNetwork::Plan(const std::vector<Position>& points, const PlanOptions& o,
                       routeanswer::Answer* out) const {
    const Impl& m = *impl_;
    if (points.size() < 2 || m.nodes.empty()) return false;
    // Edge weights by COND, HW and FR.
    std::vector<double> weights(m.edges);
    for (auto [it, end] = boost::edges(m.graph); it != end; ++it) {
        const EdgeData& e = m.graph[*it];
        // Any COND other than "normal" starts from plain metres. For 300 m of class 2, "normal"
        // gives 300 / 30 = 10, and "width" gives 300 * 1.6 = 480, since a higher class number
        // costs more, up to 7.
        double w = o.cond == "normal" ? e.metres / SpeedKmh(e.roadClass) : e.metres;
        if (o.cond == "width") w *= 1.0 + 0.3 * std::min<int>(e.roadClass, 7);
        if (IsExpressway(e.roadClass)) {
            if (o.hw == "avoid") w += kExcluded;
            if (o.hw == "prior") w *= 0.5;
        }
        if (e.roadClass == 14 && o.fr == "avoid") w += kExcluded;
        weights[e.index] = w;
    }
    // Lets Boost look up weights[e.index] for an edge, so the graph itself is never altered by a
    // request's options.
    const auto weightMap =
        boost::make_iterator_property_map(weights.begin(), boost::get(&EdgeData::index, m.graph));

    // The path as nodes and the edges between them.
    std::vector<size_t> nodes;
    std::vector<EdgeData> via;  // via[i] joins nodes[i] and nodes[i + 1]
    std::vector<size_t> routeNodes;  // indexes into nodes of the route points
    for (size_t leg = 0; leg + 1 < points.size(); ++leg) {
        const size_t from = Nearest(points[leg]), to = Nearest(points[leg + 1]);
        std::vector<size_t> pred(m.nodes.size());
        std::vector<double> dist(m.nodes.size());
        boost::dijkstra_shortest_paths(
            m.graph, from,
            boost::predecessor_map(boost::make_iterator_property_map(
                                       pred.begin(), boost::get(boost::vertex_index, m.graph)))
                .distance_map(boost::make_iterator_property_map(
                    dist.begin(), boost::get(boost::vertex_index, m.graph)))
                .weight_map(weightMap));
        // Dijkstra leaves an unreached node as its own predecessor, and the walk back below would
        // never end on it. The distance test catches a leg that can only be made over an excluded
        // edge.
        if (to != from && (pred[to] == to || dist[to] >= kExcluded)) return false;
        std::vector<size_t> legNodes;
        // Predecessors lead from the goal to the start, so the leg is gathered backwards and then
        // reversed. If both points snapped to one node, the leg is that node alone.
        for (size_t v = to; v != from; v = pred[v]) legNodes.push_back(v);
        legNodes.push_back(from);
        std::reverse(legNodes.begin(), legNodes.end());
        // Only the first leg adds its start node. Later legs begin at the node where the previous
        // one ended, so it is not repeated.
        if (nodes.empty()) {
            nodes.push_back(legNodes[0]);
            routeNodes.push_back(0);
        }
        for (size_t i = 1; i < legNodes.size(); ++i) {
            // The cheapest edge between the two nodes.
            const EdgeData* best = nullptr;
            // Dijkstra reports nodes only, so the edge has to be looked up again. One always
            // exists, because the second node was reached from the first.
            for (auto [it, end] = boost::out_edges(legNodes[i - 1], m.graph); it != end; ++it) {
                if (boost::target(*it, m.graph) != legNodes[i]) continue;
                const EdgeData& e = m.graph[*it];
                if (!best || weights[e.index] < weights[best->index]) best = &e;
            }
            via.push_back(*best);
            nodes.push_back(legNodes[i]);
        }
        routeNodes.push_back(nodes.size() - 1);
    }
    if (nodes.size() > 65535) return false;

    routeanswer::Answer a;
    // State carried along the walk: the road followed so far, whether a toll section is open, and
    // the metres since the last guidance point and since the entrance.
    int currentRoad = -1;
    bool onExpressway = false;
    double sinceGuide = 0, sinceEntrance = 0;
    uint32_t tollTens = 0;
    size_t nextRoute = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Position p = m.nodes[nodes[i]];
        // The road the route follows from here: the next edge that belongs to a road.
        int nextRoad = -1;
        uint8_t cls = i < via.size() ? via[i].roadClass : 0;
        // Joints are skipped, so a change of road shows at the node before the joint. With edges
        // of roads 0, -1, 1 the node ahead of the joint already sees road 1, and the node behind
        // it sees no further change.
        for (size_t k = i; k < via.size(); ++k)
            if (via[k].road >= 0) {
                nextRoad = via[k].road;
                break;
            }
        if (i > 0) {
            const double step = via[i - 1].metres;
            sinceGuide += step;
            if (onExpressway) sinceEntrance += step;
        }
        const bool routePoint = nextRoute < routeNodes.size() && routeNodes[nextRoute] == i;
        // The low four bits hold the class of the edge that leaves the node; the last node has
        // none and gets 0. Bit 0x80 marks a route point and 0x40 another guidance point.
        uint8_t flags = cls & 0x0F;
        std::vector<routeanswer::Item> items;
        if (routePoint) {
            flags |= 0x80;
            // Route points that snapped to the same node share one record, so their entries are
            // passed over together.
            ++nextRoute;
            while (nextRoute < routeNodes.size() && routeNodes[nextRoute] == i) ++nextRoute;
        }
        const bool change = i > 0 && i + 1 < nodes.size() && nextRoad >= 0 && nextRoad != currentRoad &&
                            currentRoad >= 0;
        if (change || (routePoint && i > 0)) {
            if (!routePoint) flags |= 0x40;
            const NetworkRoad& road = m.roads[static_cast<size_t>(nextRoad >= 0 ? nextRoad : currentRoad)];
            // The turn: the sign of the cross product of the way in and the way out.
            std::string lead = kStraight;
            if (i + 1 < nodes.size()) {
                const Position a0 = m.nodes[nodes[i - 1]], b0 = m.nodes[nodes[i + 1]];
                const double x1 = double(p.longitude) - a0.longitude, y1 = double(p.latitude) - a0.latitude;
                const double x2 = double(b0.longitude) - p.longitude, y2 = double(b0.latitude) - p.latitude;
                const double cross = x1 * y2 - y1 * x2, dot = x1 * x2 + y1 * y2;
                // With east as x and north as y, a positive cross product is a left turn: north
                // (0, 1) followed by east (1, 0) gives -1, a right turn. The limit of half the dot
                // product is a bend of about 27 degrees.
                if (std::abs(cross) > std::abs(dot) * 0.5) lead = cross > 0 ? kLeft : kRight;
            }
            items.push_back(routeanswer::Item::Text(routeanswer::kFieldLead, lead));
            items.push_back(routeanswer::Item::U32(routeanswer::kFieldDistance,
                                                   static_cast<uint32_t>(sinceGuide)));
            // Going from one expressway to another is neither entering nor leaving, so the toll
            // section runs on. A route point closes an open section even when the road continues.
            const bool entering = !onExpressway && IsExpressway(road.roadClass) && change;
            const bool leaving = onExpressway && (!IsExpressway(road.roadClass) || routePoint);
            if (entering) {
                items.push_back(routeanswer::Item::Toll(0xFFFF, road.name + kEntrance));
                onExpressway = true;
                sinceEntrance = 0;
            } else if (leaving) {
                // currentRoad is updated only after this block, so it still names the expressway
                // being left.
                const NetworkRoad& was = m.roads[static_cast<size_t>(currentRoad)];
                // A section of 10 km gives 15 + 24.6, rounded to 40. The upper limit keeps a real
                // toll apart from 0xFFFF, which the entrance gate carries.
                const uint16_t toll = static_cast<uint16_t>(
                    std::clamp(std::lround(15 + sinceEntrance / 1000.0 * 2.46), 1L, 0xFFFEL));
                items.push_back(routeanswer::Item::Toll(toll, was.name + kExit));
                tollTens += toll;
                onExpressway = false;
            }
            if (!road.name.empty()) {
                items.push_back(routeanswer::Item::Text(routeanswer::kFieldName, road.name));
            } else {
                items.push_back(routeanswer::Item::Text(routeanswer::kFieldName, kCrossing));
            }
            sinceGuide = 0;
        }
        if (nextRoad >= 0) currentRoad = nextRoad;
        // A route that starts on an expressway opens its section without an entrance gate, and the
        // exit toll then counts from the start.
        if (i == 0 && nextRoad >= 0) onExpressway = IsExpressway(m.roads[static_cast<size_t>(nextRoad)].roadClass);
        a.records.emplace_back(p.longitude, p.latitude, flags, std::move(items));
    }
    // The header field has 16 bits, so a larger sum is held at 0xFFFF instead of wrapping.
    a.tollTens = static_cast<uint16_t>(std::min<uint32_t>(tollTens, 0xFFFF));
    *out = std::move(a);
    return true;
}

}  // namespace routegen
