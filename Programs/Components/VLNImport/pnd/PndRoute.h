// PND route lines and the route files (".vlr") as the PND route functions read and write them.
//
// A PND route file is one CP932 line: seven point groups "%s,%d,%d,%d,%d,%d,%d," (escaped name
// of at most 40 bytes, first longitude and latitude: the road access point when its longitude
// is not 0, else the point; longitude, latitude, road type, POI flag), in the order start, goal,
// via points, unused groups empty with six zeros; then the route group
// "%s,%s,%d,%d,%d,%s,%s,\r\n" (route name, search condition code, total time, distance, fee,
// car-size code, vehicle code).
//
// The route files hold Start, up to five Pass and Goal, each with Name, Longitude, Latitude,
// PointLon, PointLat, RoadType and PoiFlag, and Setting with the seven words Calc, Cond, Way,
// Hw, Fr, Rest and Charge and the numbers TotalTime, Distance and Fee.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlnimport::pnd {

inline constexpr int kRoutePoints = 7;
inline constexpr size_t kRouteNameBytes = 40;
inline constexpr size_t kSettingWordBytes = 11;  // "compact-car", "midsize-car"
inline constexpr size_t kLineCodeBytes = 10;

// One route as both route functions pass it; texts are CP932.
struct CNVNRouteRecord {
    struct Point {
        std::string name;
        int32_t latitude = 0;
        int32_t longitude = 0;
        int32_t pointLat = 0;
        int32_t pointLon = 0;
        int32_t roadType = 0;
        int32_t poiFlag = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    std::array<Point, kRoutePoints> points;
    std::string routeName;
    // Calc, Cond, Way, Hw, Fr, Rest, Charge.
    std::array<std::string, 7> settings;
    int32_t totalTime = 0;
    int32_t distance = 0;
    int32_t fee = 0;
    friend bool operator==(const CNVNRouteRecord&, const CNVNRouteRecord&) = default;
};
enum SettingWord { kCalc, kCond, kWay, kHw, kFr, kRest, kCharge };

// Reads a route file into the record's slots in the order start, goal, via points in document
// order. 1 success; 0 when it does not load, has no Route root, has not exactly one Start and one
// Goal, more than seven points, or a point without a name or with a position of 0.
int CNVNRouteRead(const std::string& path, CNVNRouteRecord* record);
// Writes the valid points from the first slot on (a name and non-zero positions), first as
// Start, last as Goal, as a new route file. 1 success; 0 with fewer than two valid points or when
// the file cannot be written.
int CNVNRouteWrite(const std::string& path, const CNVNRouteRecord& record);
// The bytes CNVNRouteWrite writes (empty with fewer than two valid points).
std::string RouteFileBytes(const CNVNRouteRecord& record);

// The line's codes of the route settings: search condition, car size and vehicle. False when the
// vehicle is one the PND cannot take (bicycle, walking).
struct NvnCodes {
    int condition = 0;
    int carSize = 2;
    int vehicle = 0;
};
bool MapRouteSettingsToNvn(const CNVNRouteRecord& record, NvnCodes* codes);
// The route settings of the line's codes (Calc "normal", Rest "use").
void MapNvnSettingsToRoute(int condition, int carSize, int vehicle, CNVNRouteRecord* record);

// The line of a record read by CNVNRouteRead; routeName is the source's name without extension
// (CP932). False when the settings cannot be mapped.
bool FormatRouteLine(const CNVNRouteRecord& record, std::string_view routeName, std::string* line);
// A route line's points in route order (start, via points, goal) and settings; false when a group
// lacks fields or the start or goal is missing.
bool ParseRouteLine(std::string_view bytes, CNVNRouteRecord* record);

// Per-file conversions: 0 success, 1 failure (nothing written).
int ExportPndRoute(const std::string& routePath, const std::string& destination);
int ImportPndRoute(const std::string& linePath, const std::string& destination);

}  // namespace vlnimport::pnd
