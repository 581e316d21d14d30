/*
 * Reads position texts into map units and makes up route answers by plain interpolation, without a
 * road network. PlanStraight gives each leg a regular pattern of shape and guidance points that
 * follows the options, while PlanLong fills a requested number of records. Both build their
 * records directly in path order and mark route points with 0x80, other guidance points with 0x40
 * and the road class in the low bits.
 */
#include "tools/routegen/RoutePlan.h"

#include <charconv>
#include <cstdlib>

namespace routegen {
namespace {

using routeanswer::Item;
using routeanswer::Record;

// CP932 texts of the guidance.
const std::string kStraight = "\x92\xbc\x90\x69";             // 直進
const std::string kRight = "\x89\x45\x90\xdc";                // 右折
const std::string kLeft = "\x8d\xb6\x90\xdc";                 // 左折
const std::string kCrossing = "\x8c\xf0\x8d\xb7\x93\x5f";     // 交差点
const std::string kGate = "\x97\xbf\x8b\xe0\x8f\x8a";         // 料金所

// Moves p past the digits only on success. A number too large for long fails, while a leading
// minus is accepted, so ParseOne checks the sign itself.
bool ParseNumber(const char*& p, const char* end, long* out) {
    const auto r = std::from_chars(p, end, *out);
    if (r.ec != std::errc() || r.ptr == p) return false;
    p = r.ptr;
    return true;
}

// "<letter>[-]d.m.s.t"; the tenths are optional.
bool ParseOne(const char*& p, const char* end, char letter, int32_t* out) {
    if (p == end || *p != letter) return false;
    ++p;
    bool negative = false;
    if (p != end && *p == '-') {
        negative = true;
        ++p;
    }
    long part[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') {
                // Only the fourth part may be missing; its value then stays 0 and p rests on the
                // next letter.
                if (i == 3) break;
                return false;
            }
            ++p;
        }
        if (!ParseNumber(p, end, &part[i]) || part[i] < 0) return false;
    }
    if (part[0] > 180 || part[1] > 59 || part[2] > 59 || part[3] > 9) return false;
    const int64_t v = ((part[0] * 3600 + part[1] * 60 + part[2]) * 10 + part[3]) * 256 / 10;
    *out = static_cast<int32_t>(negative ? -v : v);
    return true;
}

std::string Numbered(const std::string& base, int n) { return base + std::to_string(n); }

}  // namespace

// Longitude must come first and nothing may follow the latitude. *out is written only when the
// whole text fits.
bool ParsePositionText(const std::string& text, Position* out) {
    const char* p = text.data();
    const char* end = p + text.size();
    Position pos;
    if (!ParseOne(p, end, 'E', &pos.longitude) || !ParseOne(p, end, 'N', &pos.latitude) ||
        p != end)
        return false;
    *out = pos;
    return true;
}

// Each leg writes its start and its inner points, and the last point is added once after the loop.
// One point therefore gives one record, and no points give none.
routeanswer::Answer PlanStraight(const std::vector<Position>& points, const PlanOptions& o) {
    routeanswer::Answer a;
    const bool expressway = o.hw == "prior";
    const uint8_t roadClass = expressway ? 8 : (o.cond == "width" ? 1 : 3);
    uint32_t tollTens = 0;
    int crossing = 1;
    for (size_t leg = 0; leg + 1 < points.size(); ++leg) {
        const Position from = points[leg], to = points[leg + 1];
        a.records.emplace_back(from.longitude, from.latitude,
                               static_cast<uint8_t>(0x80 | roadClass));
        // With the defaults a leg has (2 + 1) * (3 + 1) = 12 steps: steps 4 and 8 are guidance
        // points and the other nine inner ones are shape points.
        const int steps = (o.guidancePerLeg + 1) * (o.shapePerStep + 1);
        for (int s = 1; s < steps; ++s) {
            // The difference is widened to 64 bits before the product, which could overflow 32
            // bits on a long leg.
            const int32_t lon = static_cast<int32_t>(
                from.longitude + (int64_t{to.longitude} - from.longitude) * s / steps);
            const int32_t lat = static_cast<int32_t>(
                from.latitude + (int64_t{to.latitude} - from.latitude) * s / steps);
            if (s % (o.shapePerStep + 1) != 0) {
                a.records.emplace_back(lon, lat, roadClass);
                continue;
            }
            std::vector<Item> items = {
                Item::Text(routeanswer::kFieldLead, s % 2 ? kRight : (crossing % 3 ? kStraight : kLeft)),
                Item::U32(routeanswer::kFieldDistance, 100)};
            // True at the first guidance point of a leg, so with HW "prior" each leg that has
            // guidance points gets one gate.
            if (expressway && s == o.shapePerStep + 1) {
                // The expressway's toll gate: its section toll and its name.
                items.push_back(Item::Toll(52, Numbered(kGate, crossing)));
                tollTens += 52;
            } else {
                items.push_back(Item::Text(routeanswer::kFieldName, Numbered(kCrossing, crossing)));
            }
            ++crossing;
            a.records.emplace_back(lon, lat, static_cast<uint8_t>(0x40 | roadClass),
                                   std::move(items));
        }
    }
    if (!points.empty())
        a.records.emplace_back(points.back().longitude, points.back().latitude, uint8_t{0x80});
    a.tollTens = static_cast<uint16_t>(tollTens);
    return a;
}

routeanswer::Answer PlanLong(const Position& from, const Position& to, uint16_t records,
                             int guidanceEvery) {
    routeanswer::Answer a;
    // At least two records are made, which keeps the divisor n - 1 above zero.
    const int32_t n = records < 2 ? 2 : records;
    a.records.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t lon = static_cast<int32_t>(
            from.longitude + (int64_t{to.longitude} - from.longitude) * i / (n - 1));
        // A zig-zag, so the line has corners to draw.
        const int32_t lat = static_cast<int32_t>(
            from.latitude + (int64_t{to.latitude} - from.latitude) * i / (n - 1) + (i % 2) * 64);
        if (i == 0 || i == n - 1) {
            // The ends are tested first, so they stay route points whatever the guidance interval.
            // An interval of 0 or less gives no guidance points between them.
            a.records.emplace_back(lon, lat, uint8_t{0x80 | 2});
        } else if (guidanceEvery > 0 && i % guidanceEvery == 0) {
            a.records.emplace_back(lon, lat, uint8_t{0x40 | 2},
                                   std::vector<Item>{Item::Text(routeanswer::kFieldLead, kStraight)});
        } else {
            a.records.emplace_back(lon, lat, uint8_t{2});
        }
    }
    return a;
}

}  // namespace routegen
