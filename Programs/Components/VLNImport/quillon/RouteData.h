// The import tool's route files: Shift_JIS XML documents with the root Route (".vlr" in the
// route folder, and QUILLON's my-route files, which are the same family). The tool reads and
// writes only the points and the seven setting words; it writes no route answer (Result) and
// none of the route module's other settings, so a file it writes holds a route's points and
// conditions, not a searched route.
//
// Read walks the children of Route in document order: Start, up to five Pass and Goal, each
// with Name, Longitude and Latitude (decimal integers, 1/256 arc-second, Tokyo datum), and
// Setting with Calc, Cond, Way, Hw, Fr, Rest and Charge. Anything else is skipped; a missing
// element reads as an empty text and a number as 0. A file of the route module keeps its car
// size in "Carge", which is not read: its Charge reads empty (ValidateRouteSettings then gives
// the default).
//
// Write lays the document out as
//   <?xml version="1.0" encoding="Shift_JIS"?>
//   <Route>
//   \t<Start>
//   \t\t<Name>...</Name>
//   \t\t<Longitude>...</Longitude>
//   \t\t<Latitude>...</Latitude>
//   \t</Start>
//   \t<Pass>...</Pass>            the via points in route order
//   \t<Goal>...</Goal>
//   \t<Setting>
//   \t\t<Calc>...</Calc>          then Cond, Way, Hw, Fr, Rest, Charge
//   \t</Setting>
//   </Route>
// and never replaces a file: the bytes go to a temporary file beside the place, which is put in
// place only while its name is free.
//
// Texts of a record are CP932 bytes; paths are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vlnimport {

// Slots of a route record and the sizes of its texts in bytes, terminating zero included.
inline constexpr int kRoutePointSlots = 7;
inline constexpr size_t kRoutePointNameSize = 257;
inline constexpr size_t kRouteWordSize = 12;
// The order of the setting words.
enum RouteWord : int { kCalc = 0, kCond, kWay, kHw, kFr, kRest, kCharge, kRouteWordCount };
inline constexpr const char16_t* kRouteWordElements[kRouteWordCount] = {
    u"Calc", u"Cond", u"Way", u"Hw", u"Fr", u"Rest", u"Charge"};

struct RoutePoint {
    std::string name;       // CP932, at most 256 bytes
    int32_t latitude = 0;   // 1/256 arc-second
    int32_t longitude = 0;  // 1/256 arc-second

    // A point a route can hold: a name and both coordinates non-zero.
    bool IsValid() const { return !name.empty() && latitude != 0 && longitude != 0; }
    friend bool operator==(const RoutePoint&, const RoutePoint&) = default;
};

struct RouteRecord {
    std::array<RoutePoint, kRoutePointSlots> points;  // start, via points, goal, then empty
    std::array<std::string, kRouteWordCount> words;    // ASCII words, at most 11 bytes each
    friend bool operator==(const RouteRecord&, const RouteRecord&) = default;
};

// Answers of CRouteData::Read.
enum RouteReadResult : int {
    kRouteRead = 0,
    kRouteNotLoaded = 1,   // not readable as an XML document
    kRouteNoRoot = 2,      // no Route element at the root
    kRouteBadPoint = 3,    // a point without a name, or with a longitude or latitude of 0
    kRouteBadPoints = 4,   // not exactly one Start and one Goal, or more than seven points
};

class CRouteData {
public:
    // Reads the route file at path into record (cleared first): kRouteRead or the reason it
    // cannot be read. The points go into the slots start, via points in document order, goal.
    int Read(const std::string& path, RouteRecord* record) const;
    // Writes the record's route as a new file at path: 1 written, 0 not. The route is made of
    // the valid points from the first slot up to the first slot that is not valid (so a gap
    // ends it); fewer than two are not written. An existing entry at path is never replaced.
    int Write(const std::string& path, const RouteRecord& record) const;
    // The bytes Write puts into the file, or empty when fewer than two points lead the record.
    static std::string FileBytes(const RouteRecord& record);
};

// Replaces each setting word that is empty or not in its list by its list's first word:
//   Calc   normal, detailed, rough
//   Cond   normal, distance, width, straight
//   Way    car, carfast, carslow, bicycle, walk
//   Hw     default, prior, avoid
//   Fr     default, avoid
//   Rest   use, unuse
//   Charge compact-car, midsize-car, light-car
void ValidateRouteSettings(RouteRecord* record);

}  // namespace vlnimport
