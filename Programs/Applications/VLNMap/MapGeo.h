// Positions, the tile grid, JIS X 0410 mesh codes, the pictures that cover a view and the
// conversions between positions and the pixels of a view. Every part of the map engine (request
// thread, disk cache, scale masks, renderer, views) and every layer relies on these rules, so
// they are exact integer rules: every division truncates toward zero.
//
// Units: a position is longitude and latitude in 1/256 arc-second on the Tokyo datum (921600
// per degree). The grid counts longitude in units of 900 and latitude in units of 600 base
// units from an origin at 106 degrees east, 11 degrees 20 minutes north. A tile at ScaleID s
// (0, finest, to 12) covers 2^s x 2^s grid units and is drawn as Magnify x Magnify pictures of
// 320 x 240 pixels (Magnify 1 or 2).
#pragma once

#include <cstdint>

#include "platform/gdi/types.h"

namespace vlnmap {

// The shared position type, 1/256 arc-second.
struct MapCoordinate {
    int32_t longitude;
    int32_t latitude;
};

inline constexpr int32_t kBasePerDegree = 921600;
inline constexpr int32_t kLonUnit = 900;            // base units per grid unit of longitude
inline constexpr int32_t kLatUnit = 600;            // base units per grid unit of latitude
inline constexpr int32_t kOriginLonUnits = 108544;  // 106 degrees east
inline constexpr int32_t kOriginLatUnits = 17408;   // 11 degrees 20 minutes north
inline constexpr int32_t kOriginLongitude = kOriginLonUnits * kLonUnit;  // 97689600
inline constexpr int32_t kOriginLatitude = kOriginLatUnits * kLatUnit;   // 10444800
inline constexpr int32_t kMinScaleId = 0;
inline constexpr int32_t kMaxScaleId = 12;  // the last scale with tiles
inline constexpr int32_t kPictureWidth = 320;
inline constexpr int32_t kPictureHeight = 240;

inline constexpr bool IsTileScale(int32_t scaleId) {
    return scaleId >= kMinScaleId && scaleId <= kMaxScaleId;
}
inline constexpr bool IsValidMagnify(int32_t magnify) { return magnify == 1 || magnify == 2; }

// A tile address: the 6-digit secondary mesh code (pp qq r c), the ScaleID and the tile's place
// inside the mesh, counted from its west and south edges (0 to 2^(7 - s) - 1 below ScaleID 7;
// always 0 from ScaleID 7 on, where the mesh code is that of the tile's south-west mesh).
struct MeshTile {
    int32_t meshCode;
    int32_t scaleId;
    int32_t xPos;
    int32_t yPos;
};

// One picture: the grid units of its tile's south-west corner, the ScaleID, its place inside the
// tile (0 to Magnify - 1 from the west and from the south) and the Magnify.
struct MapPictureKey {
    int32_t lonUnits;
    int32_t latUnits;
    int32_t scaleId;
    int32_t subColumn;
    int32_t subRow;
    int32_t magnify;
};
static_assert(sizeof(MeshTile) == 16 && sizeof(MapPictureKey) == 24);

inline bool operator==(const MeshTile& a, const MeshTile& b) {
    return a.meshCode == b.meshCode && a.scaleId == b.scaleId && a.xPos == b.xPos &&
           a.yPos == b.yPos;
}
inline bool operator==(const MapPictureKey& a, const MapPictureKey& b) {
    return a.lonUnits == b.lonUnits && a.latUnits == b.latUnits && a.scaleId == b.scaleId &&
           a.subColumn == b.subColumn && a.subRow == b.subRow && a.magnify == b.magnify;
}

// A rectangle in device pixels; right and bottom are exclusive.
using PixelRect = gdi::Rect;

// The tile holding a grid position at ScaleID s. False when the position lies west or south of
// the origin or s is outside 0 to 12.
bool PositionToMeshTile(int32_t lonUnits, int32_t latUnits, int32_t scaleId, MeshTile* out);

// The grid units of a tile's south-west corner. False only for an address no tile has: ScaleID
// outside 0 to 12, a negative mesh code, a row or column digit above 7, or Xpos or Ypos outside
// the mesh.
bool MeshTileToPosition(const MeshTile& tile, int32_t* lonUnits, int32_t* latUnits);

// Global picture indices of a key (columns grow eastward, rows northward) and the key of a pair
// of global indices at a ScaleID and Magnify. Indices west or south of the origin map onto keys
// west or south of it (floor division), which have no tile.
int32_t PictureColumn(const MapPictureKey& key);
int32_t PictureRow(const MapPictureKey& key);
MapPictureKey PictureKeyAt(int32_t column, int32_t row, int32_t scaleId, int32_t magnify);

// The pictures that cover a view rectangle, and where the south-west one is drawn.
struct PictureRange {
    MapPictureKey southWest;
    MapPictureKey northEast;
    // Pixel position of the south-west picture's top-left corner.
    int32_t x0;
    int32_t y0;
};

// The range of pictures covering rect for a view centred at (longitude, latitude). False when
// the centre lies outside the grid, the ScaleID has no tiles or the Magnify is not 1 or 2.
bool TileRangeOfView(int32_t longitude, int32_t latitude, const PixelRect& rect, int32_t scaleId,
                     int32_t magnify, PictureRange* out);

// Steps through the pictures of a range widened by margin pictures on every side: rows from the
// southern edge northward, and within each row columns from west to east.
struct PictureCursor {
    PictureRange range;
    int32_t margin;
    int32_t column;  // the next picture to answer
    int32_t row;
};
PictureCursor StartPictures(const PictureRange& range, int32_t margin);

struct PictureStep {
    MapPictureKey key;
    int32_t column;
    int32_t row;
    // Where the picture is drawn (its top-left corner).
    int32_t x;
    int32_t y;
    // Inside the range without the margin.
    bool visible;
};
// The next picture of the walk; false when the range is exhausted.
bool NextPicture(PictureCursor* cursor, PictureStep* step);

// What a map view's conversions depend on: its centre, its rectangle, ScaleID and Magnify.
struct ViewGeometry {
    MapCoordinate centre;
    PixelRect rect;
    int32_t scaleId;
    int32_t magnify;
};

// The view's west, south, east and north limits.
struct MapRange {
    int32_t west;
    int32_t south;
    int32_t east;
    int32_t north;
};

// Conversions of a view. False when the ScaleID is outside 0 to 12 or the Magnify is not 1 or 2;
// results that do not fit in 32 bits are held at the nearest 32-bit value.
bool ScreenToWorld(const ViewGeometry& view, int32_t x, int32_t y, MapCoordinate* out);
bool WorldToScreen(const ViewGeometry& view, const MapCoordinate& position, int32_t* x, int32_t* y);
// The range the view shows when centred at centre.
bool GetViewRange(const ViewGeometry& view, const MapCoordinate& centre, MapRange* out);

}  // namespace vlnmap
