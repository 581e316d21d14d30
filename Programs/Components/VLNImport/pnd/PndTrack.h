// PND track files (".trk") to GPS logs.
//
// A track file is little-endian binary: 8 bytes of magic beginning with "NVN", the signed 32-bit
// point count, 16 bytes not examined, then 9-byte records (longitude and latitude, signed 32-bit,
// 1/256 arc-second on the Tokyo datum, and a byte not examined). Each record becomes one $GPRMC
// line of the GPS log (TrackPointToRmcLine).
#pragma once

#include <string>

namespace vlnimport::pnd {

enum TrackOutcome { kTrackOk = 0, kTrackError = 1, kTrackConditional = 2 };

// kTrackOk: every announced record was converted (none for a count of 0 or less);
// kTrackConditional: the file ends before its count says, the lines of the records it holds are
// kept; kTrackError: no track file, or a read or write failed, and nothing is left.
TrackOutcome ImportPndTrack(const std::string& trackPath, const std::string& destination);

}  // namespace vlnimport::pnd
