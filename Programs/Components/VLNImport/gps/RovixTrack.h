// Track files of the family's navigation product ("Rovix" tracks), binary and little-endian:
//
//   offset  size  field
//   0       8     "VLX100" and two zero bytes
//   8       4     point count, signed
//   12      4     reserved, 0
//   16      8     time of the first point, signed seconds since 1970-01-01 00:00:00 UTC; 0: none
//   24      8     time of the last point, the same way
//   32      16n   points: longitude, latitude (signed, 1/256 arc-second, Tokyo datum), 8 bytes 0
//
// A file is written byte by byte from these fields, never from the layout of a structure in
// memory. Written files are created new beside their place and put in place only when whole
// and only while the name is free: an existing file is never replaced or truncated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Programs/Components/VLNImport/gps/GpsLogReader.h"

namespace vlnimport {

inline constexpr size_t kRovixHeaderSize = 32;
inline constexpr size_t kRovixRecordSize = 16;

// The moment of a time text "YYYYMMDDhhmmss" (the first 14 characters; each field read as the
// decimal digits it starts with, none giving 0) taken as the machine's local time, daylight
// saving by the time-zone rules, as seconds since 1970-01-01 00:00:00 UTC. -1 for an empty text
// and for a moment before 1970 or one the system cannot represent.
int64_t RovixTimeFromText(std::string_view text);

// Writes the points as a track file at path, which must not exist. 0 on success; 1 when there
// are fewer than two points, the file cannot be created or a write fails (nothing is left).
int WriteRovixTrack(const GpsLogPointList& points, const std::string& path);

// The outcomes of reading a track file into a GPS log.
enum RovixImportResult : int {
    kRovixImportOk = 0,
    kRovixImportError = 1,        // unreadable, not a track, or the log could not be written
    kRovixImportConditional = 2,  // the file ends before its count of points: the log keeps
                                  // the points read
};

// Writes a GPS log at destination (which must not exist) with one $GPRMC line of
// TrackPointToRmcLine per point of the track file at source. Only the first three bytes of the
// magic ("VLX") are compared; a count of 0 or below gives an empty log. With an error nothing
// is left at destination.
RovixImportResult RovixTrackToLog(const std::string& source, const std::string& destination);

}  // namespace vlnimport
