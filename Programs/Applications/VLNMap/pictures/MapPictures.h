// Map pictures: the picture manager keeps the loaded data units of the screen and the 320 x 240
// pictures built from them, builds pictures on the canvas (with the route layers drawn into
// them) and answers the label and logo hit tests from the same units.
//
// Who calls what:
//  - the request thread stores units it loaded (StoreDataUnit), builds pictures
//    (BuildPicture), marks them stale on a reload and runs the hit tests (FindNearestLabel,
//    FindLogoNear);
//  - the map view on the GUI thread asks for pictures (QueryPicture, GetPicture).
// Every list access happens under the manager's lock; composing on the canvas happens outside
// it, on copies of the units it found, so units stored or cleared meanwhile do no harm. The
// canvas and the drawer belong to the building thread: only one thread builds at a time.
//
// The style tables are shared with the map object (it changes them while building is held);
// SetPalette and SetLogoTable are called on the building thread or while it is held.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/LayerStorage.h"
#include "Programs/Applications/VLNMap/MapGeo.h"
#include "Programs/Applications/VLNMap/canvas/Canvas.h"
#include "Programs/Applications/VLNMap/format/VectorIntermediate.h"
#include "Programs/Applications/VLNMap/pictures/RouteView.h"
#include "Programs/Applications/VLNMap/render/MapDrawer.h"

namespace vlnmap {

// QueryPicture answers.
inline constexpr int kPictureComplete = 1;
inline constexpr int kPictureNotBuilt = 2;
inline constexpr int kPictureProvisional = 3;
inline constexpr int kPictureNoData = 4;
// BuildPicture answers (besides kPictureComplete and kPictureProvisional).
inline constexpr int kBuildNoUnits = -2;
inline constexpr int kBuildNoBitmap = -1;
// FindNearestLabel answer when none of the nine units is loaded.
inline constexpr int kHitNoUnits = -2;

// The data tile a picture is drawn from. ScaleID 0 and 3 have no data of their own: they use
// ScaleID + 1 (the tile then drawn twice as large, *c = 2).
DataKey DataKeyOf(int32_t lonUnits, int32_t latUnits, int32_t scaleId, int32_t* c);

// The scaling record of a screen picture at Magnify d drawn from a data tile of factor c.
ScalingRecord PictureScaling(int32_t c, int32_t d);

// The passes of a complete picture, in drawing order: the group mask of each, with the
// drawer's pass number (0 casing, 1 core) in bits 12 and up; 0x10000 is the route layers' turn.
inline constexpr uint32_t kPicturePasses[15] = {0x1,  0x2,    0x1002, 0x4,     0x8,
                                                0x1008, 0x10, 0x20,   0x40,    0x1040,
                                                0x80, 0x1080, 0x10000, 0x100, 0xE00};

struct PictureKeyLess {
    bool operator()(const MapPictureKey& a, const MapPictureKey& b) const;
};

// One picture.
class CMapPictureRaster {
public:
    virtual ~CMapPictureRaster() = default;
    int state = kPictureProvisional;  // kPictureProvisional or kPictureComplete
    std::shared_ptr<const MapPicture> picture;
    int rebuilds = 0;
    int units = 0;  // data units the last build found
};

// A list keyed by K with use stamps and high/low marks: after an insertion that brings the
// count to the high mark, the entries used least recently are deleted down to the low mark.
template <class K, class V, class Less = std::less<K>>
class KeyedList {
public:
    KeyedList(size_t high, size_t low) : high_(high), low_(low) {}
    V* Use(const K& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        it->second.stamp = ++counter_;
        return &it->second.value;
    }
    bool Contains(const K& key) const { return map_.count(key) != 0; }
    V& Insert(const K& key, V value) {
        Entry& e = map_[key];
        e.value = std::move(value);
        e.stamp = ++counter_;
        if (map_.size() >= high_) Trim();
        return map_[key].value;
    }
    void Clear() { map_.clear(); }
    size_t Size() const { return map_.size(); }
    template <class F>
    void ForEach(F&& f) {
        for (auto& [k, e] : map_) {
            e.stamp = ++counter_;
            f(k, e.value);
        }
    }
    size_t High() const { return high_; }
    size_t Low() const { return low_; }
    // New marks; the list shrinks to them at the next insertion that reaches the high mark.
    void SetMarks(size_t high, size_t low) {
        high_ = high;
        low_ = low;
    }

private:
    struct Entry {
        uint64_t stamp = 0;
        V value{};
    };
    void Trim() {
        std::vector<std::pair<uint64_t, typename std::map<K, Entry, Less>::iterator>> order;
        for (auto it = map_.begin(); it != map_.end(); ++it) order.push_back({it->second.stamp, it});
        std::sort(order.begin(), order.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        const size_t drop = map_.size() > low_ ? map_.size() - low_ : 0;
        for (size_t i = 0; i < drop; ++i) map_.erase(order[i].second);
    }
    std::map<K, Entry, Less> map_;
    uint64_t counter_ = 10000;
    size_t high_;
    size_t low_;
};

class CMapPictureManager {
public:
    // desktopWidth and desktopHeight size the lists (the pictures that cover the desktop).
    CMapPictureManager(int32_t desktopWidth, int32_t desktopHeight, const MapStyleTables* styles);
    ~CMapPictureManager();
    CMapPictureManager(const CMapPictureManager&) = delete;
    CMapPictureManager& operator=(const CMapPictureManager&) = delete;

    // ---- set-up (building thread, or while building is held) ----
    void SetPalette(const Palette& palette);
    const Palette& GetPalette() const { return palette_; }
    void SetLogoTable(const CLogoTable* table);
    void SetSymbolSheet(std::shared_ptr<const gdi::Bitmap8> sheet);
    // The route layers drawn into the pictures; null for none. The last assignment wins.
    void SetRouteStorage(com::Ptr<IRouteLayerStorage> storage);

    // Room for at least this many pictures at once (the desktop's and every view's): the
    // lists grow to it and never shrink below the desktop's.
    void EnsureRoomFor(size_t pictures);

    // ---- data units ----
    // Stores a unit as it came from the cache or the server (scrambled); it is descrambled
    // once, here. No bytes: the tile has no data; it counts as loaded and is drawn with the
    // missing-tile colour.
    void StoreDataUnit(const DataKey& key, std::optional<std::vector<uint8_t>> scrambled);
    // Deletes every data unit.
    void ClearUnits();
    // Deletes every unit and makes every picture provisional, so views keep showing them and
    // ask again.
    void MarkPicturesStale();
    // Makes every picture provisional, keeping the data units: each is built again when asked
    // for (a new logo table). The number of pictures.
    size_t MarkPicturesForRebuild();
    // Deletes every picture.
    void ClearPictures();
    bool HasUnit(const DataKey& key);

    // ---- pictures ----
    int QueryPicture(const MapPictureKey& key);
    // 0 and the picture, or kPictureNoData when there is none.
    int GetPicture(const MapPictureKey& key, std::shared_ptr<const MapPicture>* out);
    // Builds (or rebuilds) a picture: kPictureComplete, kPictureProvisional, kBuildNoUnits or
    // kBuildNoBitmap.
    int BuildPicture(const MapPictureKey& key);

    // ---- hit tests ----
    // The nearest label within distance pixels of a position (masks: bits 31-16 font groups
    // 1-16 by bit g - 1, bits 15-0 classes; -1 for all). 0 (text set only when one is found)
    // or kHitNoUnits.
    int FindNearestLabel(int32_t longitude, int32_t latitude, int32_t scaleId, int32_t distance,
                         uint32_t masks, std::string* text);
    // Whether a logo of a loaded unit lies within 2^ScaleID x distance position units of the
    // position on both axes (false while the logo switch is off).
    bool FindLogoNear(int32_t longitude, int32_t latitude, int32_t scaleId, int32_t distance);

    // ---- sizes, for tests ----
    size_t PictureCount();
    size_t UnitCount();
    size_t PictureHighMark() const { return pictures_.High(); }
    size_t PictureLowMark() const { return pictures_.Low(); }
    CRoadRouteView* RouteView() const { return routeView_.Get(); }

private:
    using Unit = std::shared_ptr<const CVectorIntermediate>;
    struct Neighbourhood {
        std::array<std::optional<Unit>, 9> units;  // nullopt: not loaded; null Unit: no data
        int found = 0;
    };
    Neighbourhood LookUpNine(const DataKey& key);
    com::Ptr<IRouteLayerStorage> RouteStorage();

    const MapStyleTables* styles_;
    size_t desktopPictures_;
    std::mutex mutex_;
    KeyedList<DataKey, Unit> units_;
    KeyedList<MapPictureKey, std::unique_ptr<CMapPictureRaster>, PictureKeyLess> pictures_;
    // Building state (one building thread).
    Palette palette_{};
    std::unique_ptr<MapCanvas> canvas_;
    std::unique_ptr<gdi::PaletteDC> dc_;
    std::unique_ptr<CDIBMapDrawer> drawer_;
    const CLogoTable* logos_ = nullptr;
    com::Ptr<CRoadRouteView> routeView_;
    std::mutex routeMutex_;
    com::Ptr<IRouteLayerStorage> routeStorage_;
};

}  // namespace vlnmap
