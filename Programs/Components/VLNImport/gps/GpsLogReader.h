// The fixes of a GPS log file for the import tool's track exports, the check that a file is a
// GPS log at all, and the NMEA line the track imports write for one track position.
//
// A GPS log is the receiver's text as recorded (Programs/Applications/VLNGps/nmea/GpsLog.h).
// Its fixes are read in blocks of kGpsLogReadBlock bytes, each cut after its last line feed,
// through the GPS module's log scanner and parser, so the sentence numbers are the ones the GPS
// module gives (every "$GPRMC" counts, valid or not) and memory stays at the block and the fix
// list whatever the size of the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlnimport {

// Bytes read at a time by ReadGpsLogPoints, and by LogHasRmc.
inline constexpr size_t kGpsLogReadBlock = 15360;
inline constexpr size_t kRmcCheckBlock = 1024;
// The most records a GpsLogPointList may ever hold room for.
inline constexpr size_t kMaxGpsLogPoints = 89478485;

// One fix of a GPS log.
struct GpsLogPoint {
    // "YYYYMMDDhhmmss": the receiver's UTC date with the local (UTC + 9) hour, minute and
    // second; empty when the sentence has no date or no time.
    std::string time;
    int32_t longitude = 0;  // Tokyo datum, 1/256 arc-second
    int32_t latitude = 0;
    int64_t sentence = 0;   // 1-based number of its $GPRMC among all of the log
};

// The fixes read from a log, in file order. Room starts at one record and doubles; a point
// that would need more room than maxCapacity records, or room that cannot be had, is dropped
// (Add answers false) and the list stays as it was.
class GpsLogPointList {
public:
    explicit GpsLogPointList(size_t maxCapacity = kMaxGpsLogPoints) : max_(maxCapacity) {}

    bool Add(GpsLogPoint point);
    // Frees every point and the room.
    void Clear();

    size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }
    size_t capacity() const { return points_.capacity(); }
    const GpsLogPoint& operator[](size_t i) const { return points_[i]; }
    const GpsLogPoint& front() const { return points_.front(); }
    const GpsLogPoint& back() const { return points_.back(); }
    std::vector<GpsLogPoint>::const_iterator begin() const { return points_.begin(); }
    std::vector<GpsLogPoint>::const_iterator end() const { return points_.end(); }

private:
    std::vector<GpsLogPoint> points_;
    size_t max_;
};

// 1 when the file holds the text "$GPRMC" anywhere, also across the edge of two read blocks;
// 0 for an empty path, a file that cannot be opened or read, or one without it.
int LogHasRmc(const std::string& path);

// Appends the fixes of the log at path to list: every $GPRMC sentence that parses with status
// 'A' and both coordinates set. 1 when the file was opened and read (also when it holds no fix:
// the caller decides what is enough), 0 for an empty path, a file that cannot be opened or a
// read buffer that cannot be had. A read error part-way ends the reading with what was read.
int ReadGpsLogPoints(const std::string& path, GpsLogPointList* list);

// The $GPRMC line for a track position (Tokyo datum, 1/256 arc-second), shifted to WGS 84 in
// single precision: "$GPRMC,,A,<lat>,N,<lon>,E,,,,,,A*hh\r\n" with ddmm.mmmmmm and
// dddmm.mmmmmm written with a full stop whatever the locale. Time and date stay empty.
std::string TrackPointToRmcLine(int32_t longitude, int32_t latitude);

}  // namespace vlnimport
