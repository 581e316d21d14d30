/*
 * Turns loaded map data units into reduced screen pictures and finds labels and logos near a
 * position from the same units. A picture key is first mapped to its data tile; that tile and its
 * eight neighbours are copied out of the unit list under the lock, and drawing then runs unlocked
 * on the shared canvas. The first build of a key draws the middle tile alone and stores a
 * provisional picture. A later build finds the key in the list and draws the nine tiles pass by
 * pass, which can make the picture complete. Units therefore have to be stored before a build or a
 * hit test can use them.
 */
#include "Programs/Applications/VLNMap/pictures/MapPictures.h"

#include <cmath>
#include <cstring>
#include <tuple>

#include "Programs/Applications/VLNMap/format/MapData.h"
#include "Programs/Applications/VLNMap/format/MapDataParser.h"

namespace vlnmap {
namespace {

// Tiles of the 3 x 3 neighbourhood in drawing order: north-east, north, north-west, east, the
// data tile, west, south-east, south, south-west (east and north positive).
constexpr int kNeighbours[9][2] = {{1, 1},  {0, 1},  {-1, 1},  {1, 0}, {0, 0},
                                   {-1, 0}, {1, -1}, {0, -1}, {-1, -1}};

// The twelve group bits together with the route bit, so one BeginTile call covers what the full
// build spreads over its passes.
constexpr uint32_t kQuickMask = 0x10FFF;
constexpr uint32_t kRouteBit = 0x10000;

// Snaps to the tile grid that starts at origin: with e = 4, origin + 7 gives origin + 4. Integer
// division truncates toward zero, so this rounds down only for units at or above the origin.
int32_t AlignDown(int32_t units, int32_t origin, int32_t e) {
    return (units - origin) / e * e + origin;
}

// Sizes below 640 x 480 count as two columns and two rows. The extra column and row cover a view
// that is not aligned to picture edges: 1920 x 1080 gives 6 x 5 pictures, counted as 7 x 6 = 42.
size_t PicturesOnDesktop(int32_t width, int32_t height) {
    const int32_t w = width < 640 ? 959 / 320 : (width + 319) / 320;
    const int32_t h = height < 480 ? 719 / 240 : (height + 239) / 240;
    return static_cast<size_t>((w + 1) * (h + 1));
}

}  // namespace

// The returned key carries the data scale, not the requested one: ScaleID 0 gives scale 1, aligned
// to 2 units, with *c = 2. Callers need *c to pick the part of the larger tile that belongs to
// their picture.
DataKey DataKeyOf(int32_t lonUnits, int32_t latUnits, int32_t scaleId, int32_t* c) {
    int32_t s = scaleId;
    *c = 1;
    if (scaleId == 0 || scaleId == 3) {
        s = scaleId + 1;
        *c = 2;
    }
    const int32_t e = 1 << s;
    return {AlignDown(lonUnits, kOriginLonUnits, e), AlignDown(latUnits, kOriginLatUnits, e), s};
}

ScalingRecord PictureScaling(int32_t c, int32_t d) {
    ScalingRecord r;
    // The factor 3 draws at three times the final size; ReducePicture brings it down afterwards.
    // At c = 1, d = 1 a tile is 960 x 720 on the canvas.
    r.xMultiplier = r.yMultiplier = 3 * c * d;
    r.xDivisor = r.yDivisor = 1;
    // Sizes grow more slowly than the map and ignore c: d = 2 doubles the positions, but (0.8 + 1)
    // * 3 = 5.4 is cut to 5 against 3 at d = 1.
    r.sizeMultiplier = static_cast<int32_t>(((d - 1) * 0.8 + 1) * 3);
    r.sizeDivisor = 1;
    return r;
}

// Lexicographic order over the six key fields. A field left out here would make pictures that
// differ only in it share one list entry.
bool PictureKeyLess::operator()(const MapPictureKey& a, const MapPictureKey& b) const {
    return std::tie(a.lonUnits, a.latUnits, a.scaleId, a.subColumn, a.subRow, a.magnify) <
           std::tie(b.lonUnits, b.latUnits, b.scaleId, b.subColumn, b.subRow, b.magnify);
}

// desktopPictures_ is declared before the two lists, so it is set when their marks are computed.
// For 42 pictures the picture list is cut to 60 on reaching 75, the unit list to 110 on reaching
// 125. The same formulas stand in EnsureRoomFor and must change together.
CMapPictureManager::CMapPictureManager(int32_t desktopWidth, int32_t desktopHeight,
                                       const MapStyleTables* styles)
    : styles_(styles),
      desktopPictures_(PicturesOnDesktop(desktopWidth, desktopHeight)),
      units_((desktopPictures_ + 18) * 125 / 100 + 50, desktopPictures_ + 68),
      pictures_((desktopPictures_ + 18) * 125 / 100, desktopPictures_ + 18),
      canvas_(std::make_unique<MapCanvas>()),
      routeView_(CreateRoadRouteView()) {
    // Both objects are built on the canvas, and the drawer also keeps the address of palette_, so
    // they are created after these members and, by declaration order, destroyed before them.
    dc_ = std::make_unique<gdi::PaletteDC>(canvas_->Surface(), palette_);
    drawer_ = std::make_unique<CDIBMapDrawer>(styles_, &palette_, canvas_.get());
}

CMapPictureManager::~CMapPictureManager() = default;

// palette_ is assigned in place because the drawer points at it; the canvas and the device context
// are handed the new colours explicitly.
void CMapPictureManager::SetPalette(const Palette& palette) {
    palette_ = palette;
    canvas_->SetCanvasPalette(palette_);
    dc_->SetColourTable(palette_);
}

// The table is borrowed, so it has to outlive its use here. Pictures already built keep their old
// logos until they are built again.
void CMapPictureManager::SetLogoTable(const CLogoTable* table) {
    logos_ = table;
    drawer_->SetLogoTable(table);
}

void CMapPictureManager::SetSymbolSheet(std::shared_ptr<const gdi::Bitmap8> sheet) {
    drawer_->SetSymbolSheet(std::move(sheet));
}

void CMapPictureManager::SetRouteStorage(com::Ptr<IRouteLayerStorage> storage) {
    std::lock_guard<std::mutex> lock(routeMutex_);
    routeStorage_ = std::move(storage);
}

// Descrambling and construction happen before the lock is taken, so readers of the lists don't
// wait for them. Without bytes a null unit is inserted: HasUnit then answers true and LookUpNine
// counts it as found.
void CMapPictureManager::StoreDataUnit(const DataKey& key,
                                       std::optional<std::vector<uint8_t>> scrambled) {
    Unit unit;
    if (scrambled) {
        vln::mapfmt::DescrambleMapData(scrambled->data(), scrambled->size());
        unit = std::make_shared<const CVectorIntermediate>(key.x, key.y, key.scaleId,
                                                            std::move(*scrambled));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    units_.Insert(key, std::move(unit));
}

// A build in progress is not disturbed, since its neighbourhood holds shared references to the
// units it found.
void CMapPictureManager::ClearUnits() {
    std::lock_guard<std::mutex> lock(mutex_);
    units_.Clear();
}

// With the units gone, QueryPicture answers kPictureNoData until the data tile is stored again,
// while GetPicture still hands out the old picture.
void CMapPictureManager::MarkPicturesStale() {
    std::lock_guard<std::mutex> lock(mutex_);
    units_.Clear();
    pictures_.ForEach([](const MapPictureKey&, std::unique_ptr<CMapPictureRaster>& r) {
        if (r) r->state = kPictureProvisional;
    });
}

// The marks are set afresh from this call's count, not raised from the previous ones: a smaller
// later request lowers them again, down to the desktop's at the least. Nothing is deleted here;
// trimming waits for an insertion.
void CMapPictureManager::EnsureRoomFor(size_t pictures) {
    const size_t p = std::max(pictures, desktopPictures_);
    std::lock_guard<std::mutex> lock(mutex_);
    // A larger view also needs the data units of its pictures and their neighbours.
    units_.SetMarks((p + 18) * 125 / 100 + 50, p + 68);
    pictures_.SetMarks((p + 18) * 125 / 100, p + 18);
}

// Because the keys stay in the list, the next BuildPicture of such a picture skips the quick form
// and goes straight to the full passes.
size_t CMapPictureManager::MarkPicturesForRebuild() {
    std::lock_guard<std::mutex> lock(mutex_);
    pictures_.ForEach([](const MapPictureKey&, std::unique_ptr<CMapPictureRaster>& r) {
        if (r) r->state = kPictureProvisional;
    });
    return pictures_.Size();
}

// Forgets the keys too, so the next build of a picture is a quick one again.
void CMapPictureManager::ClearPictures() {
    std::lock_guard<std::mutex> lock(mutex_);
    pictures_.Clear();
}

bool CMapPictureManager::HasUnit(const DataKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return units_.Contains(key);
}

size_t CMapPictureManager::PictureCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pictures_.Size();
}

size_t CMapPictureManager::UnitCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return units_.Size();
}

// The data tile is checked first, so a stored picture whose own unit is gone is reported as
// kPictureNoData. Missing neighbours don't matter here; they show as a provisional state. Use also
// renews the picture's stamp, which keeps pictures being asked for from being trimmed.
int CMapPictureManager::QueryPicture(const MapPictureKey& key) {
    int32_t c = 1;
    const DataKey data = DataKeyOf(key.lonUnits, key.latUnits, key.scaleId, &c);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!units_.Contains(data)) return kPictureNoData;
    std::unique_ptr<CMapPictureRaster>* raster = pictures_.Use(key);
    if (raster == nullptr || !*raster) return kPictureNotBuilt;
    return (*raster)->state == kPictureComplete ? kPictureComplete : kPictureProvisional;
}

// The caller gets a shared reference, so the picture stays valid after a rebuild or a trim removes
// it from the list. A null out just tests for presence.
int CMapPictureManager::GetPicture(const MapPictureKey& key,
                                   std::shared_ptr<const MapPicture>* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<CMapPictureRaster>* raster = pictures_.Use(key);
    if (raster == nullptr || !*raster || !(*raster)->picture) return kPictureNoData;
    if (out) *out = (*raster)->picture;
    return 0;
}

// Takes the nine units under a single lock, so they form one consistent snapshot, and renews their
// stamps. Slot 4 is the data tile itself. A null unit (no data) counts in found; a tile not loaded
// leaves its slot empty.
CMapPictureManager::Neighbourhood CMapPictureManager::LookUpNine(const DataKey& key) {
    Neighbourhood n;
    const int32_t e = 1 << key.scaleId;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < 9; ++i) {
        const DataKey k{key.x + kNeighbours[i][0] * e, key.y + kNeighbours[i][1] * e, key.scaleId};
        if (Unit* u = units_.Use(k)) {
            n.units[static_cast<size_t>(i)] = *u;
            ++n.found;
        }
    }
    return n;
}

// Returns a counted reference taken under its own lock, so a build keeps its storage alive even if
// SetRouteStorage replaces it meanwhile.
com::Ptr<IRouteLayerStorage> CMapPictureManager::RouteStorage() {
    std::lock_guard<std::mutex> lock(routeMutex_);
    return routeStorage_;
}

// Draws on the canvas without holding the list lock and takes it only to look up and to store. The
// canvas and drawer settings are shared state, so two builds must not overlap.
int CMapPictureManager::BuildPicture(const MapPictureKey& key) {
    if (!IsTileScale(key.scaleId) || !IsValidMagnify(key.magnify)) return kBuildNoUnits;
    int32_t c = 1;
    const DataKey data = DataKeyOf(key.lonUnits, key.latUnits, key.scaleId, &c);
    const int32_t d = key.magnify;
    const ScalingRecord scaling = PictureScaling(c, d);
    // The step of the requested scale, not of the data tile: at ScaleID 0 the data tile spans two
    // such steps, and the quotients below are 0 or 1.
    const int32_t e = 1 << key.scaleId;
    // Moves the tile so that the wanted part lands at the canvas origin: the second column starts
    // at -960.
    const int32_t x0 = -960 * (d * ((key.lonUnits - data.x) / e) + key.subColumn);
    // Rows count from the south while canvas y grows downward. With c = 1, d = 2, subRow 0 gives
    // 720 * (-2 + 0 + 1) = -720, the southern half, and subRow 1 gives 0, the northern half.
    const int32_t y0 = 720 * (((key.latUnits - data.y) / e - c) * d + key.subRow + 1);
    const int32_t w = 320 * 3 * c * d, h = 240 * 3 * c * d;

    drawer_->SetCasingForScale(key.scaleId);
    const Neighbourhood n = LookUpNine(data);
    if (n.found == 0) return kBuildNoUnits;
    bool quick;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Has to be read before the picture is inserted below, as the presence of the key is what
        // separates a first build from a full one.
        quick = !pictures_.Contains(key);
    }
    const com::Ptr<IRouteLayerStorage> storage = RouteStorage();
    const bool routes = HasRouteLayers(storage.Get());
    const std::optional<Unit>& own = n.units[4];
    if (quick) {
        drawer_->SetTwoPass(true);
        if (own && *own)
            drawer_->BeginTile(scaling, dc_.get(), **own, x0, y0, kQuickMask);
        else
            drawer_->FillMissingTile(scaling, dc_.get(), x0, y0);
        if (routes) DrawRouteLayers(dc_.get(), x0, y0, data, scaling, routeView_.Get(), storage.Get());
    } else {
        drawer_->SetTwoPass(false);
        // The pass loop is the outer one, so a group is finished on the nine tiles before the next
        // group goes on top. With the loops swapped, a later tile's lower groups could cover an
        // earlier tile's upper ones where they overlap at the edges.
        for (uint32_t mask : kPicturePasses) {
            drawer_->SetPass(static_cast<int>(mask >> 12));
            for (int i = 0; i < 9; ++i) {
                const int32_t ox = x0 + kNeighbours[i][0] * w;
                const int32_t oy = y0 - kNeighbours[i][1] * h;
                const std::optional<Unit>& u = n.units[static_cast<size_t>(i)];
                if (u && *u)
                    drawer_->BeginTile(scaling, dc_.get(), **u, ox, oy, mask);
                else if (mask & 1)
                    drawer_->FillMissingTile(scaling, dc_.get(), ox, oy);
            }
            if ((mask & kRouteBit) && routes)
                DrawRouteLayers(dc_.get(), x0, y0, data, scaling, routeView_.Get(), storage.Get());
        }
    }
    auto picture = std::make_shared<MapPicture>();
    if (!picture) return kBuildNoBitmap;
    canvas_->ReducePicture(picture.get());
    // Tiles known to have no data count among the nine, so they don't keep a picture provisional.
    const bool complete = !quick && n.found == 9;
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up again because the list may have changed while the lock was released. Moving the
    // raster out leaves a null entry, which Insert refills under the same lock, so no other thread
    // sees it; rebuilds carries over.
    std::unique_ptr<CMapPictureRaster>* existing = pictures_.Use(key);
    std::unique_ptr<CMapPictureRaster> raster;
    if (existing && *existing) {
        raster = std::move(*existing);
        ++raster->rebuilds;
    } else {
        raster = std::make_unique<CMapPictureRaster>();
    }
    raster->picture = std::move(picture);
    raster->units = n.found;
    raster->state = complete ? kPictureComplete : kPictureProvisional;
    pictures_.Insert(key, std::move(raster));
    return complete ? kPictureComplete : kPictureProvisional;
}

// ---- hit tests ----

namespace {

// Boxes of the labels of one unit, nearest kept.
struct LabelPicker {
    const MapStyleTables* styles;
    const ScaleTables* tables;
    ScalingRecord scaling;
    int32_t offX = 0, offY = 0;
    int32_t px = 0, py = 0;  // the position in pixels of the data tile
    uint32_t masks = 0xFFFFFFFFu;
    int32_t* limit;
    std::string* best;
    bool found = false;

    // Measures to the four corners and the centre, not to the edges, and being inside gives no
    // zero distance. For a box from (0, 0) to (100, 12), the position (25, 6) is 25 away. Empty
    // boxes are skipped.
    void Box(const TextLabel& l, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        if (right <= left || bottom <= top) return;
        const int64_t cx[5] = {left, right, left, right, (left + right) / 2};
        const int64_t cy[5] = {top, top, bottom, bottom, (top + bottom) / 2};
        int32_t dist = INT32_MAX;
        for (int i = 0; i < 5; ++i) {
            const double dx = static_cast<double>(cx[i] - px), dy = static_cast<double>(cy[i] - py);
            dist = std::min(dist, static_cast<int32_t>(std::sqrt(dx * dx + dy * dy)));
        }
        if (dist < *limit) {
            *limit = dist;
            best->assign(reinterpret_cast<const char*>(l.text), static_cast<size_t>(l.length));
            found = true;
        }
    }

    void PickText(const TextLabel& l) {
        // Font group 0 has no text style and no bit in the group mask.
        if (l.group < 1 || l.group > 3) return;
        if (!((masks >> (16 + l.group - 1)) & 1) || !((masks >> l.cls) & 1)) return;
        const LineTextStyle& style = styles->lineText[static_cast<size_t>(l.group * 16 + l.cls)];
        if (!style.enabled) return;
        const int32_t m = tables->LabelLineHeight(style.b % 3);
        const int32_t ax = tables->X(l.x) + offX, ay = tables->Y(l.y) + offY;
        const int32_t L = l.length;
        // Widths below count two bytes as one character of width m, and the line break takes one
        // byte: with L = 9 and a break at 4, both lines have two characters.
        const void* br = std::memchr(l.text, 0x0A, static_cast<size_t>(L));
        const int32_t e = br ? static_cast<int32_t>(static_cast<const uint8_t*>(br) - l.text) : -1;
        switch (l.form) {
            case 0:
            case 1: {
                if (l.form == 0 && e >= 0) {
                    const int32_t w1 = (e / 2) * m, w2 = ((L - e - 1) / 2) * m;
                    Box(l, ax - w1 / 2, ay - m, ax - w1 / 2 + w1, ay);
                    Box(l, ax - w2 / 2, ay, ax - w2 / 2 + w2, ay + m);
                } else {
                    const int32_t w = (L / 2) * m;
                    Box(l, ax - w / 2, ay - m / 2, ax - w / 2 + w, ay - m / 2 + m);
                }
                break;
            }
            case 2:
            case 3: {
                if (!styles->symbolSwitch[static_cast<size_t>(l.symbol & 255)]) return;
                // Makes dx and dy tenths of the line height: at size factor 3 / 1 and m = 36, dx =
                // 5 gives 15 * 36 / 30 = 18 pixels.
                const int32_t unit = 10 * scaling.sizeMultiplier / scaling.sizeDivisor;
                if (unit == 0) return;
                const int32_t lx = ax + (l.dx * scaling.sizeMultiplier / scaling.sizeDivisor) * m / unit;
                const int32_t ly = ay + (l.dy * scaling.sizeMultiplier / scaling.sizeDivisor) * m / unit;
                // With side 0 the text runs right from half a character left of the point;
                // otherwise it ends half a character right of it.
                auto place = [&](int32_t w, int32_t top, int32_t bottom) {
                    if (!l.side)
                        Box(l, lx - m / 2, top, lx - m / 2 + w, bottom);
                    else
                        Box(l, lx + m / 2 - w, top, lx + m / 2, bottom);
                };
                if (l.form == 2 && e >= 0) {
                    const int32_t w = (e / 2) * m;
                    place(w, ly - m, ly);
                    place(w, ly, ly + m);
                } else {
                    place((L / 2) * m, ly - m / 2, ly - m / 2 + m);
                }
                break;
            }
            case 4:
            case 6:
                if (!l.path()) {
                    const int32_t k = L / 2 - 1;
                    // One box per character, centred on the anchor along the direction (c, s).
                    // With L = 6, c = 1024 and m = 32, a step is 1024 * 11 * 32 / 8 >> 10 = 44
                    // pixels and the boxes sit at -44, 0 and 44.
                    int32_t accX = ((k * l.c) / -2) * 11 * m, accY = ((k * l.s) / -2) * 11 * m;
                    for (int i = 0; i < (L + 1) / 2; ++i, accX += l.c * 11 * m, accY += l.s * 11 * m) {
                        const int32_t cx = ax + ((accX / 8) >> 10), cy = ay + ((accY / 8) >> 10);
                        Box(l, cx - m / 2, cy - m / 2, cx - m / 2 + m, cy - m / 2 + m);
                    }
                    break;
                }
                // A label with a path has its character positions stored as points, so it is
                // handled below.
                [[fallthrough]];
            default:
                for (int i = 0; i < l.pointCount; ++i) {
                    const int32_t cx = tables->X(l.points[i].x) + offX;
                    const int32_t cy = tables->Y(l.points[i].y) + offY;
                    Box(l, cx - m / 2, cy - m / 2, cx - m / 2 + m, cy - m / 2 + m);
                }
                break;
        }
    }
};

struct LogoTester {
    int64_t west = 0, south = 0;
    int64_t lon = 0, lat = 0, within = 0;
    bool hit = false;
    // Tests a square, not a circle, and a logo exactly at the limit doesn't count. The 64-bit
    // fields give the differences ample room.
    void TestLogo(int x16, int y16, int, int) {
        const int64_t dl = west + x16 - lon, db = south + y16 - lat;
        if ((dl < 0 ? -dl : dl) < within && (db < 0 ? -db : db) < within) hit = true;
    }
};

}  // namespace

// Works in the canvas pixels of a picture at Magnify 1, with the data tile's north-west corner as
// origin. The neighbours are searched as well, since a label near the position may belong to one
// of them.
int CMapPictureManager::FindNearestLabel(int32_t longitude, int32_t latitude, int32_t scaleId,
                                         int32_t distance, uint32_t masks, std::string* text) {
    if (!IsTileScale(scaleId) || text == nullptr) return kHitNoUnits;
    int32_t c = 1;
    const DataKey data = DataKeyOf(longitude / kLonUnit, latitude / kLatUnit, scaleId, &c);
    const Neighbourhood n = LookUpNine(data);
    if (n.found == 0) return kHitNoUnits;
    const ScalingRecord scaling = PictureScaling(c, 1);
    ScaleTables tables;
    tables.Build(scaling);
    const int64_t e = int64_t{1} << data.scaleId;
    const int64_t t = int64_t{scaling.xMultiplier} * 320 / scaling.xDivisor;
    const int64_t u = int64_t{scaling.yMultiplier} * 240 / scaling.yDivisor;
    // Scales the offset within the tile to pixels, in 64 bits so the products don't overflow. At
    // ScaleID 1, an offset of 450 east gives 450 * 960 / 1800 = 240.
    const int32_t px = static_cast<int32_t>((int64_t{longitude} - int64_t{data.x} * 900) * t / (e * 900));
    // Latitude grows northward and pixels downward, hence the subtraction from the tile height:
    // 150 north at ScaleID 1 gives 720 - 90 = 630.
    const int32_t py = static_cast<int32_t>(u - (int64_t{latitude} - int64_t{data.y} * 600) * u / (e * 600));
    // The caller's distance is in screen pixels; the boxes are three times larger.
    int32_t limit = distance * scaling.sizeMultiplier / scaling.sizeDivisor;
    std::string best;
    bool found = false;
    const int32_t w = 320 * 3 * c, h = 240 * 3 * c;
    for (int i = 0; i < 9; ++i) {
        const std::optional<Unit>& unit = n.units[static_cast<size_t>(i)];
        if (!unit || !*unit) continue;
        LabelPicker picker{styles_, &tables, scaling, kNeighbours[i][0] * w, -kNeighbours[i][1] * h,
                           px, py, masks, &limit, &best};
        CMapDataParser<LabelPicker>::PickLabel(picker, (*unit)->Bytes(), (*unit)->Length());
        found = found || picker.found;
    }
    if (found) *text = best;
    return 0;
}

// Tiles that are not loaded are passed over, so false can also mean that the data isn't there yet.
// The search ends at the first unit with a hit.
bool CMapPictureManager::FindLogoNear(int32_t longitude, int32_t latitude, int32_t scaleId,
                                      int32_t distance) {
    if (!IsTileScale(scaleId) || !styles_->display.logos) return false;
    int32_t c = 1;
    const DataKey data = DataKeyOf(longitude / kLonUnit, latitude / kLatUnit, scaleId, &c);
    const Neighbourhood n = LookUpNine(data);
    for (const std::optional<Unit>& unit : n.units) {
        if (!unit || !*unit) continue;
        LogoTester tester;
        tester.west = int64_t{(*unit)->baseX} * 900;
        tester.south = int64_t{(*unit)->baseY} * 600;
        tester.lon = longitude;
        tester.lat = latitude;
        // Uses the requested scale, not the data tile's: ScaleID 3 with distance 10 reaches 80
        // position units, although the units come from scale 4.
        tester.within = (int64_t{1} << scaleId) * distance;
        CMapDataParser<LogoTester>::TestLogos(tester, (*unit)->Bytes(), (*unit)->Length());
        if (tester.hit) return true;
    }
    return false;
}

}  // namespace vlnmap
