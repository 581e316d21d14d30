/*
 * Converts between map coordinates, mesh tiles, numbered pictures and screen pixels, using integer
 * arithmetic alone. To fill a view, TileRangeOfView turns its centre and rectangle into a range of
 * pictures, StartPictures sets a cursor on that range, and repeated calls of NextPicture answer
 * each picture with its place on the screen. PictureColumn, PictureRow and PictureKeyAt translate
 * between a picture's key and its place in a grid counted from the map origin. Nothing is kept
 * between calls except in the caller's cursor. Latitudes and rows grow northwards while screen y
 * grows downwards, so the vertical formulas are mirrored.
 */
#include "Programs/Applications/VLNMap/MapGeo.h"

#include <cstdint>
#include <limits>

namespace vlnmap {
namespace {

constexpr int32_t kMeshWidth = 115200;      // base units across a secondary mesh (7.5 minutes)
constexpr int32_t kMeshHeight = 76800;      // base units up a secondary mesh (5 minutes)
constexpr int32_t kPrimaryHeight = 614400;  // base units up a primary mesh (40 minutes)

// Tiles per secondary mesh side: 2^(7 - s) below ScaleID 7, else 1.
int32_t TilesPerMesh(int32_t s) { return s < 7 ? (1 << (7 - s)) : 1; }

// Clamps to the 32-bit range instead of wrapping, so a far-off position stays on its own side of
// the map.
int32_t Saturate(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// C++ division cuts towards zero, so the quotient is lowered by one when there is a remainder and
// the signs differ: -1 / 4 gives 0, FloorDiv(-1, 4) gives -1. Grid cells west or south of the
// origin need this to be as wide as the others. b must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// For a positive b the result lies in 0 to b - 1, also for a negative a: FloorMod(-1, 4) is 3.
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// Rounded a * b / c with 64-bit operands whose product stays far inside 64 bits (view sizes and
// grid positions); halves away from zero.
int64_t RoundedMulDiv(int64_t a, int64_t b, int64_t c) {
    int64_t p = a * b;
    bool negative = (p < 0) != (c < 0);
    int64_t ap = p < 0 ? -p : p;
    int64_t ac = c < 0 ? -c : c;
    // Rounding works on absolute values and the sign is put back afterwards, so 5 / 2 gives 3 and
    // -5 / 2 gives -3.
    int64_t q = (ap + ac / 2) / ac;
    return negative ? -q : q;
}

// The view helpers below shift by scaleId and divide by magnify without checks of their own, so
// the public functions test the view here first.
bool ValidView(const ViewGeometry& view) {
    return IsTileScale(view.scaleId) && IsValidMagnify(view.magnify);
}

// Width and height of the view in base units.
int64_t ViewWidthBase(const ViewGeometry& v) {
    // A tile is (1 << scaleId) * kLonUnit base units wide and is drawn magnify * kPictureWidth
    // pixels wide. This ratio turns pixels into base units in all the view formulas.
    return int64_t{v.rect.right - v.rect.left} * (int64_t{1} << v.scaleId) * kLonUnit /
           (int64_t{v.magnify} * kPictureWidth);
}
int64_t ViewHeightBase(const ViewGeometry& v) {
    return int64_t{v.rect.bottom - v.rect.top} * (int64_t{1} << v.scaleId) * kLatUnit /
           (int64_t{v.magnify} * kPictureHeight);
}

MapCoordinate ScreenToWorldAt(const ViewGeometry& v, const MapCoordinate& c, int32_t x, int32_t y) {
    const int64_t e = int64_t{1} << v.scaleId;
    const int64_t m = v.magnify;
    int64_t lon = int64_t{x} - v.rect.left;
    lon = lon * e * kLonUnit / (m * kPictureWidth) + c.longitude - ViewWidthBase(v) / 2;
    // Measured up from the bottom edge, because latitude grows upwards and y downwards.
    int64_t lat = int64_t{v.rect.bottom} - y;
    lat = lat * e * kLatUnit / (m * kPictureHeight) + c.latitude - ViewHeightBase(v) / 2;
    return {Saturate(lon), Saturate(lat)};
}

}  // namespace

// Finds the tile holding a position, given in units of kLonUnit and kLatUnit. Positions west or
// south of the origin are refused, so the plain divisions below round down as needed.
bool PositionToMeshTile(int32_t lonUnits, int32_t latUnits, int32_t s, MeshTile* out) {
    if (!out || !IsTileScale(s)) return false;
    if (lonUnits < kOriginLonUnits || latUnits < kOriginLatUnits) return false;
    const int32_t e = 1 << s;
    const int32_t d = TilesPerMesh(s);
    // Snaps to the tile's south-west corner, counting whole tiles from the origin. A tile larger
    // than a mesh is thereby named after its south-western mesh.
    const int64_t X = int64_t{(lonUnits - kOriginLonUnits) / e} * e + kOriginLonUnits;
    const int64_t Y = int64_t{(latUnits - kOriginLatUnits) / e} * e + kOriginLatUnits;
    const int64_t lon = X * kLonUnit;
    const int64_t lat = Y * kLatUnit;
    // A primary mesh is 2/3 of a degree high, so its number is the latitude in degrees times 1.5.
    // Multiplying by kLonUnit instead of kLatUnit brings in that factor, which holds only while
    // the two are as 3 to 2.
    const int64_t pp = (Y * kLonUnit) / kBasePerDegree;
    const int64_t qq = lon / kBasePerDegree - 100;
    const int64_t r = (lat % kPrimaryHeight) / kMeshHeight;
    const int64_t c = (lon % kBasePerDegree) / kMeshWidth;
    // For a corner at 136.5 degrees east and 35 north, pp is 52, qq 36, r 4 and c 4, which gives
    // 523644.
    const int64_t code = pp * 10000 + qq * 100 + r * 10 + c;
    if (code > std::numeric_limits<int32_t>::max()) return false;
    out->meshCode = static_cast<int32_t>(code);
    out->scaleId = s;
    out->xPos = static_cast<int32_t>((lon % kMeshWidth) / (kMeshWidth / d));
    out->yPos = static_cast<int32_t>((lat % kMeshHeight) / (kMeshHeight / d));
    return true;
}

// Answers the south-west corner of a tile, taking the mesh code apart digit by digit. The outputs
// are written only after every check has passed.
bool MeshTileToPosition(const MeshTile& tile, int32_t* lonUnits, int32_t* latUnits) {
    if (!lonUnits || !latUnits || !IsTileScale(tile.scaleId)) return false;
    const int32_t M = tile.meshCode;
    const int32_t d = TilesPerMesh(tile.scaleId);
    // The last two digits count secondary meshes, eight to each side of a primary mesh, so 8 and 9
    // cannot occur.
    if (M < 0 || (M / 10) % 10 > 7 || M % 10 > 7) return false;
    if (tile.xPos < 0 || tile.xPos >= d || tile.yPos < 0 || tile.yPos >= d) return false;
    const int64_t lon = int64_t{(M / 100) % 100 + 100} * kBasePerDegree +
                        int64_t{M % 10} * kMeshWidth + int64_t{tile.xPos} * kMeshWidth / d;
    const int64_t lat = int64_t{(M / 10000) % 100} * kPrimaryHeight +
                        int64_t{(M / 10) % 10} * kMeshHeight + int64_t{tile.yPos} * kMeshHeight / d;
    *lonUnits = static_cast<int32_t>(lon / kLonUnit);
    *latUnits = static_cast<int32_t>(lat / kLatUnit);
    return true;
}

// Each tile is split into magnify by magnify pictures, numbered eastwards from the origin. With
// scaleId 1 and magnify 2, a key 6 units east of the origin with subColumn 1 is column 6 / 2 * 2 +
// 1 = 7.
int32_t PictureColumn(const MapPictureKey& key) {
    const int64_t e = int64_t{1} << key.scaleId;
    return Saturate(FloorDiv(int64_t{key.lonUnits} - kOriginLonUnits, e) * key.magnify +
                    key.subColumn);
}

int32_t PictureRow(const MapPictureKey& key) {
    const int64_t e = int64_t{1} << key.scaleId;
    return Saturate(FloorDiv(int64_t{key.latUnits} - kOriginLatUnits, e) * key.magnify +
                    key.subRow);
}

// The inverse of PictureColumn and PictureRow: column 7 with magnify 2 gives tile 3 and subColumn
// 1. Column -1 gives the tile west of the origin, again with subColumn 1, which is why the floor
// versions are used.
MapPictureKey PictureKeyAt(int32_t column, int32_t row, int32_t scaleId, int32_t magnify) {
    const int64_t e = int64_t{1} << scaleId;
    MapPictureKey key;
    key.lonUnits = Saturate(e * FloorDiv(column, magnify) + kOriginLonUnits);
    key.latUnits = Saturate(e * FloorDiv(row, magnify) + kOriginLatUnits);
    key.scaleId = scaleId;
    key.subColumn = static_cast<int32_t>(FloorMod(column, magnify));
    key.subRow = static_cast<int32_t>(FloorMod(row, magnify));
    key.magnify = magnify;
    return key;
}

bool TileRangeOfView(int32_t L, int32_t B, const PixelRect& rect, int32_t s, int32_t m,
                     PictureRange* out) {
    if (!out || !IsTileScale(s) || !IsValidMagnify(m)) return false;
    if (L / kLonUnit < kOriginLonUnits || B / kLatUnit < kOriginLatUnits) return false;
    const int64_t e = int64_t{1} << s;
    const int64_t W = int64_t{rect.right} - rect.left;
    const int64_t H = int64_t{rect.bottom} - rect.top;
    if (W < 0 || H < 0) return false;

    // The tile holding the centre: tx east of the origin, ty absolute.
    const int64_t tx = ((L / kLonUnit - kOriginLonUnits) / e) * e;
    const int64_t ty = e * ((B / kLatUnit - kOriginLatUnits) / e) + kOriginLatUnits;

    // Pixel offset of the centre inside its tile.
    const int64_t h = m * kPictureWidth * (L - (tx * kLonUnit + kOriginLongitude)) / (e * kLonUnit);
    const int64_t v = m * kPictureHeight * (B - ty * kLatUnit) / (e * kLatUnit);
    const int64_t n = m * kPictureHeight - v;

    // The centre's picture and its top-left corner relative to the rectangle.
    const int64_t a = W / 2 + (h / kPictureWidth) * kPictureWidth - h;
    const int64_t b = (n / kPictureHeight) * kPictureHeight + H / 2 - n;

    const int64_t cc = h / kPictureWidth + m * (tx / e);
    // With the centre exactly on the south edge, v is 0 and n / kPictureHeight is m, so cr names
    // the picture just below the tile. b is then H / 2, which places that picture correctly.
    const int64_t cr = (m - n / kPictureHeight - 1) + m * ((ty - kOriginLatUnits) / e);

    // Counts the further pictures needed on each side to cover the rectangle. With pictures 100
    // pixels wide, W = 500 and a = 220, dw is 3 and de is 2: six pictures from -80 to 520.
    const int64_t dw = (a + kPictureWidth - 1) / kPictureWidth;
    const int64_t de = (W - a - 1) / kPictureWidth;
    const int64_t ds = (H - b - 1) / kPictureHeight;
    const int64_t dn = (b + kPictureHeight - 1) / kPictureHeight;

    out->southWest = PictureKeyAt(Saturate(cc - dw), Saturate(cr - ds), s, m);
    out->northEast = PictureKeyAt(Saturate(cc + de), Saturate(cr + dn), s, m);
    out->x0 = Saturate(rect.left + a - dw * kPictureWidth);
    out->y0 = Saturate(rect.top + b + ds * kPictureHeight);
    return true;
}

// Starts at the south-western picture, moved out by the margin on both axes. A negative margin
// counts as none.
PictureCursor StartPictures(const PictureRange& range, int32_t margin) {
    PictureCursor cursor;
    cursor.range = range;
    cursor.margin = margin < 0 ? 0 : margin;
    cursor.column = Saturate(int64_t{PictureColumn(range.southWest)} - cursor.margin);
    cursor.row = Saturate(int64_t{PictureRow(range.southWest)} - cursor.margin);
    return cursor;
}

bool NextPicture(PictureCursor* cursor, PictureStep* step) {
    if (!cursor || !step) return false;
    const PictureRange& range = cursor->range;
    const int64_t c0 = PictureColumn(range.southWest);
    const int64_t r0 = PictureRow(range.southWest);
    const int64_t c1 = PictureColumn(range.northEast);
    const int64_t r1 = PictureRow(range.northEast);
    const int64_t k = cursor->margin;
    if (c1 < c0 || r1 < r0) return false;  // not a range TileRangeOfView answers
    // The step to the next row waits until the following call. After the last picture the row ends
    // up past the range, so further calls keep answering false.
    if (cursor->column > c1 + k) {
        cursor->column = Saturate(c0 - k);
        cursor->row = Saturate(int64_t{cursor->row} + 1);
    }
    if (cursor->row > r1 + k || cursor->column < c0 - k || cursor->row < r0 - k) return false;

    const int32_t c = cursor->column;
    const int32_t r = cursor->row;
    step->key = PictureKeyAt(c, r, range.southWest.scaleId, range.southWest.magnify);
    step->column = c;
    step->row = r;
    step->x = Saturate(range.x0 + (c - c0) * kPictureWidth);
    step->y = Saturate(range.y0 - (r - r0) * kPictureHeight);
    // Margin pictures are answered as well, but marked as not visible. A range of 6 by 4 with
    // margin 1 gives 48 steps, 24 of them visible.
    step->visible = c >= c0 && c <= c1 && r >= r0 && r <= r1;
    cursor->column = Saturate(int64_t{c} + 1);
    return true;
}

bool ScreenToWorld(const ViewGeometry& view, int32_t x, int32_t y, MapCoordinate* out) {
    if (!out || !ValidView(view)) return false;
    *out = ScreenToWorldAt(view, view.centre, x, y);
    return true;
}

// Adds back the half view that ScreenToWorldAt takes off. Rounding to the nearest pixel makes up
// for the fraction lost there, so a pixel survives the round trip while it spans at least two base
// units and nothing was clamped.
bool WorldToScreen(const ViewGeometry& view, const MapCoordinate& p, int32_t* x, int32_t* y) {
    if (!x || !y || !ValidView(view)) return false;
    const int64_t e = int64_t{1} << view.scaleId;
    const int64_t m = view.magnify;
    const int64_t dx = ViewWidthBase(view) / 2 + p.longitude - view.centre.longitude;
    const int64_t dy = ViewHeightBase(view) / 2 + p.latitude - view.centre.latitude;
    *x = Saturate(RoundedMulDiv(dx, m * kPictureWidth, e * kLonUnit) + view.rect.left);
    *y = Saturate(view.rect.bottom - RoundedMulDiv(dy, m * kPictureHeight, e * kLatUnit));
    return true;
}

// Uses the centre passed in and ignores view.centre, so the range can be asked for another
// position without changing the view.
bool GetViewRange(const ViewGeometry& view, const MapCoordinate& centre, MapRange* out) {
    if (!out || !ValidView(view)) return false;
    const MapCoordinate nw = ScreenToWorldAt(view, centre, view.rect.left, view.rect.top);
    const MapCoordinate se = ScreenToWorldAt(view, centre, view.rect.right, view.rect.bottom);
    out->west = nw.longitude;
    out->north = nw.latitude;
    out->east = se.longitude;
    out->south = se.latitude;
    return true;
}

}  // namespace vlnmap
