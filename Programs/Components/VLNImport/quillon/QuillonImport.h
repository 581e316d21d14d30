// QUILLON's my-spot (".qmp") and my-route (".qmr") files and what the import makes of them.
// Both live below QUILLON's data folder, "Norvik Velora QUILLON/Data" in the user's
// application-data folder. A my-spot file is a MapShortcut document of the older kind
// (Longitude and Latitude required; RealScale, Icon, Comment, Yomi, Address and PhoneNo
// optional); a my-route file is a Route document (RouteData.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Components/VLNImport/data/BookmarkData.h"

namespace vlnimport {

// "<application data>/Norvik Velora QUILLON/Data", whether it exists or not; false when the
// application-data folder is unknown.
bool QuillonDataFolder(std::string* out);
inline constexpr char kQuillonDataFolder[] = "Norvik Velora QUILLON/Data";

// The ScaleId of a my-spot's scale denominator: the first of the bounds 780, 1171, 2343, 4687,
// 9375, 18750, 37500, 75000, 150000, 300000, 600000, 1200000, 2400000, 4800000, 6400000 that
// the denominator does not exceed gives 3, 0, 1, ... 13 in that order; a larger one gives 3.
int32_t RealScaleToScaleId(int32_t realScale);

// The bookmark icon for a my-spot's icon file name (CP932): the old-bookmark icon table of
// the main program (core::ConvertOldBookmarkIcon), an empty name giving the default icon and a
// name in no row kept as it is.
std::string ConvertIconName(std::string_view icon);

// The bookmark of a my-spot file: the record is cleared, named after the file (without folder
// and extension), and takes the position, the ScaleId of RealScale (6250 when missing), the
// icon (ConvertIconName of Icon, "Bookmark_Icon001.ico" when missing), the comment with CR LF
// line breaks (at most 2000 bytes), Yomi (140), Address (104) and PhoneNo (14), cuts never
// splitting a double-byte character; ParkFlag and ExpFlag are "0". False when the file does
// not load as XML, has no MapShortcut root or lacks Longitude or Latitude.
bool ReadQuillonSpot(const std::string& path, BookmarkRecord* record);

// Converts one my-spot file into a new bookmark file at destination (or the next free name
// beside it): 0 done, 1 failed.
int ImportQuillonSpot(const std::string& source, const std::string& destination);
// Converts one my-route file into a new route file at destination, its setting words
// validated: 0 done, 1 failed.
int ImportQuillonRoute(const std::string& source, const std::string& destination);

// Every regular file below folder, at any depth, whose extension is ".qmr" in any case, as
// paths relative to folder in the walk's order (parents first, names in order). Symbolic links
// are never followed, so a loop cannot hold the search and a link cannot pull in files from
// elsewhere. A missing folder gives no files; a subfolder that cannot be read ends the search
// with what was found so far.
std::vector<std::string> FindQuillonRoutes(const std::string& folder);

}  // namespace vlnimport
