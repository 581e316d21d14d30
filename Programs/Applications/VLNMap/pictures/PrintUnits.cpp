/*
 * Keeps the data units requested for printing and draws them one tile at a time into a device
 * context. A unit is descrambled as it is stored and found again by the same key when its tile is
 * drawn. PrintScaling turns the tile's size into the ratios that the drawer and the route layers
 * share. One mutex guards the units and another the route storage, and neither is held while
 * something is drawn.
 */
#include "Programs/Applications/VLNMap/pictures/PrintUnits.h"

#include "Programs/Applications/VLNMap/format/MapData.h"

namespace vlnmap {

ScalingRecord PrintScaling(int32_t tileWidth, int32_t tileHeight, int32_t magnify, int32_t c) {
    ScalingRecord r;
    const int32_t m = magnify > 0 ? magnify : 1;
    r.xMultiplier = tileWidth;
    r.xDivisor = 320;
    r.yMultiplier = tileHeight;
    r.yDivisor = 240;
    // Sizes grow by only 0.8 for each Magnify step after the first: a 640-pixel tile at Magnify 2
    // and c = 1 gives 1.8 * 320 = 576 over 320. tileWidth / m truncates before the product does.
    r.sizeMultiplier = static_cast<int32_t>(((m - 1) * 0.8 + 1) * (tileWidth / m));
    r.sizeDivisor = (c > 0 ? c : 1) * 320;
    return r;
}

CMapPrintManager::CMapPrintManager(const MapStyleTables* styles)
    : drawer_(styles, &palette_), units_(300, 90),
      routeView_(CreateRoadRouteView()) {}

void CMapPrintManager::SetRouteStorage(com::Ptr<IRouteLayerStorage> storage) {
    std::lock_guard<std::mutex> lock(routeMutex_);
    routeStorage_ = std::move(storage);
}

void CMapPrintManager::StorePrintUnit(std::optional<std::vector<uint8_t>> scrambled,
                                      const DataKey& key) {
    // A tile without data still gets an entry, with a null unit, so HasPrintUnit answers true for
    // it.
    auto printer = std::make_unique<CMapPicturePrinter>();
    if (scrambled) {
        vln::mapfmt::DescrambleMapData(scrambled->data(), scrambled->size());
        printer->unit = std::make_shared<const CVectorIntermediate>(key.x, key.y, key.scaleId,
                                                                     std::move(*scrambled));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    units_.Insert(key, std::move(printer));
}

bool CMapPrintManager::HasPrintUnit(const DataKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return units_.Contains(key);
}

void CMapPrintManager::ClearUnits() {
    std::lock_guard<std::mutex> lock(mutex_);
    units_.Clear();
}

size_t CMapPrintManager::UnitCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return units_.Size();
}

bool CMapPrintManager::DrawPrintTile(gdi::DeviceContext* dc, int32_t originX, int32_t originY,
                                     int32_t tileWidth, int32_t tileHeight, int32_t magnify,
                                     int32_t c, uint32_t passMask, const DataKey& key) {
    if (dc == nullptr) return false;
    std::shared_ptr<const CVectorIntermediate> unit;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::unique_ptr<CMapPicturePrinter>* printer = units_.Use(key);
        if (printer == nullptr || !*printer) return false;
        // The shared pointer keeps the unit alive after the lock is released, even if ClearUnits
        // drops its entry during drawing.
        unit = (*printer)->unit;
    }
    const ScalingRecord scaling = PrintScaling(tileWidth, tileHeight, magnify, c);
    drawer_.SetCasingForScale(key.scaleId);
    drawer_.SetTwoPass(false);
    drawer_.SetPass((passMask >> 12) & 1);
    if (unit)
        drawer_.BeginTile(scaling, dc, *unit, originX, originY, passMask);
    else if (passMask & 1)
        drawer_.FillMissingTile(scaling, dc, originX, originY);
    if (passMask & 0x10000) {
        com::Ptr<IRouteLayerStorage> storage;
        {
            // Copied out so that the layers run without routeMutex_ held.
            std::lock_guard<std::mutex> lock(routeMutex_);
            storage = routeStorage_;
        }
        if (HasRouteLayers(storage.Get()))
            DrawRouteLayers(dc, originX, originY, key, scaling, routeView_.Get(), storage.Get());
    }
    return true;
}

}  // namespace vlnmap
