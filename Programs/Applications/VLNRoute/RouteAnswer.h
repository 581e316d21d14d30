// The route server's answer: a binary body of a 12-byte header and the route's point records,
// each with an optional tagged extension (guidance texts, names, tolls), all integers big-endian.
// RouteAnswer parses it against the condition that was searched and completes it: distances on
// the ellipsoid, travel times from the means of travel, the guidance list with numbers and names.
//
// Every read is bounded by the body: a record or an item that does not fit, an extension whose
// items run past it, a text without a zero byte within min(1000, rest of the extension), or more
// route points than the condition holds make the answer malformed (-1). Bytes after the last
// record are not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace vlnroute {

class CRouteCond;

// Parser results.
inline constexpr int kAnswerOk = 0;
inline constexpr int kAnswerMalformed = -1;
inline constexpr int kAnswerEmpty = -2;
inline constexpr int kAnswerRefused = -3;
inline constexpr int kAnswerNoPoints = -4;

// Kinds of the guidance list.
inline constexpr int32_t kKindStart = 200;
inline constexpr int32_t kKindGoal = 201;
inline constexpr int32_t kKindVia = 202;
inline constexpr int32_t kKindNone = -1;

// Flags of a point record: the road class and the kind of point.
inline constexpr uint8_t kRoadClassMask = 0x0F;
inline constexpr uint8_t kFlagRoutePoint = 0x80;
inline constexpr uint8_t kFlagGuidance = 0x40;
// 0x80 alone is a route point; 0x40 with or without 0x80 a numbered guidance point.
inline bool IsRoutePointFlags(uint8_t flags) { return (flags & 0xC0) == kFlagRoutePoint; }
inline bool IsGuidanceFlags(uint8_t flags) { return (flags & 0xC0) != 0; }

// Readers of big-endian integers at a byte cursor; each advances the cursor. The caller checks
// that the bytes are there.
uint32_t ParseU32BE(const uint8_t*& cursor);
uint16_t ParseU16BE(const uint8_t*& cursor);
uint8_t ParseU8(const uint8_t*& cursor);

// Longest text kept of an extension item, in bytes (a double-byte character is never split).
inline constexpr size_t kAnswerTextKept = 63;
// A text must end within this many bytes.
inline constexpr size_t kAnswerTextScan = 1000;

struct RouteAnswerPoint {
    int32_t longitude = 0;
    int32_t latitude = 0;
    int32_t guidanceIndex = -1;
    int32_t distance = 0;
    int32_t sumDistance = 0;
    uint8_t flags = 0;
    int32_t guideDistance = 0;
    int32_t toll = 0;
    int32_t kind = kKindNone;
    int32_t sumTime = 0;
    int32_t guideTime = 0;
    std::u16string lead;
    std::u16string textA;
    std::u16string textB;
    std::u16string name;
    bool operator==(const RouteAnswerPoint&) const = default;
};

// What the parser needs of the searched condition.
struct RouteCondView {
    std::u16string way = u"car";
    int32_t speedWalk = 3;
    int32_t speedBicycle = 10;
    int32_t speedCar = 30;
    int32_t speedCarfast = 80;
    bool roadLeg = false;  // the fixed speed table of a door-to-door road leg
    std::vector<std::u16string> pointNames;

    static RouteCondView Of(const CRouteCond& cond);
};

class RouteAnswer {
public:
    // Parses the stream against the condition. 0, or -1 to -4 (see above; code receives the
    // server's error code for -3). Without a condition of ours: -1.
    int Parse(IDispatch* condition, IStream* stream, int32_t* code);
    // The same over bytes: the parser's one entry, used by Parse, the tests and the fuzzer.
    int Parse(const uint8_t* bytes, size_t size, const RouteCondView& cond, int32_t* code);

    // The speed table by the condition's Way: an unknown word takes the car row, a speed
    // below 1 its default. A road leg's table is fixed (walk, bicycle, car, carfast, carslow;
    // an unknown word takes the walk row).
    void SetSpeeds(const RouteCondView& cond);
    // Seconds for the distance at the road class's speed.
    double TimeForDistance(int roadClass, double metres) const;

    int32_t Status() const { return status_; }
    int32_t SecondValue() const { return secondValue_; }
    int32_t TotalToll() const { return totalToll_; }
    int32_t PointCount() const { return static_cast<int32_t>(points_.size()); }
    int32_t GuidanceCount() const { return static_cast<int32_t>(guidance_.size()); }
    const std::vector<RouteAnswerPoint>& Points() const { return points_; }
    const std::vector<int32_t>& Guidance() const { return guidance_; }
    int32_t Speed(int roadClass) const { return speeds_[roadClass & 15]; }
    bool Empty() const { return points_.empty(); }

private:
    void Clear();

    int32_t speeds_[16] = {};
    int32_t status_ = 0;
    int32_t secondValue_ = 0;
    int32_t totalToll_ = 0;
    std::vector<RouteAnswerPoint> points_;
    std::vector<int32_t> guidance_;
};

// The bytes of a stream from its start (false when it cannot be read whole).
bool ReadStreamAll(IStream* stream, std::string* bytes);

}  // namespace vlnroute
