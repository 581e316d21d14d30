// The PND point files and the car navigation's point file, both ways, and the file handling the
// PND conversions share.
//
// A PND point file is one CP932 line, "%s,%d,%d,%d,%d,%d,%s,%s,%s,\r\n": name (at most 40
// bytes), category 0 to 7, latitude, longitude, the road access point's latitude and longitude,
// road type, POI flag and the escaped comment (at most 700 bytes); every field ends with a
// comma. The car navigation's line has the katakana reading (at most 80 bytes) after the name.
// Positions are the system's 1/256 arc-second on the Tokyo datum, unconverted.
//
// Files are written as new files only: the bytes go to a temporary file beside the place, which
// is renamed to the destination's name when everything was written and that name is still free,
// so a failed conversion leaves nothing and no file is ever replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Programs/Components/VLNImport/files/NewFile.h"
#include "platform/fs/file.h"

namespace vlnimport::pnd {

// The largest PND point or route file read: far above the longest line the formats have.
inline constexpr uint64_t kMaxLineFileBytes = 64 * 1024;

// The four values a bookmark file may carry for the car navigation.
struct PointExtras {
    int32_t pointLat = 0;
    int32_t pointLon = 0;
    std::string roadType;  // CP932, at most one character
    std::string poiFlag;   // CP932, at most one character
};
// PointLat and PointLon (0 when missing), RoadType and PoiFlag (kept only when at most one
// character) of a bookmark file; false when it does not load as XML with a MapShortcut root.
bool ReadPointExtras(const std::string& bookmarkPath, PointExtras* extras);
// Appends PointLat, PointLon, RoadType and PoiFlag to the MapShortcut root of the bookmark file
// (the file replaced atomically); 0 on success, -1 when it does not load, -2 when it cannot be
// saved.
int AddPointExtras(const PointExtras& extras, const std::string& bookmarkPath);

// The fields of one point line (CP932 texts as they stand in the file, unescaped).
struct PointLine {
    std::string name;
    std::string reading;  // the car navigation's line only
    int category = 0;
    int32_t latitude = 0;
    int32_t longitude = 0;
    int32_t pointLat = 0;
    int32_t pointLon = 0;
    std::string roadType;
    std::string poiFlag;
    std::string comment;
};
// The line of a bookmark file as PND point line (withReading false) or as the car navigation's
// line; false when the file is no bookmark, its name is empty or a position is 0.
bool BookmarkToPointLine(const std::string& bookmarkPath, bool withReading, std::string* line);

// Per-file conversions: 0 success, 1 failure (nothing written).
int ExportPndPoint(const std::string& bookmarkPath, const std::string& destination);
int ExportNaviPoint(const std::string& bookmarkPath, const std::string& destination);
int ImportPndPoint(const std::string& pointPath, const std::string& destination);

// Splits a PND point file's bytes into the line's fields; false when one of the nine fields
// does not end with a comma, the name is empty or a position is 0.
bool ParsePointLine(std::string_view bytes, PointLine* line);

}  // namespace vlnimport::pnd
