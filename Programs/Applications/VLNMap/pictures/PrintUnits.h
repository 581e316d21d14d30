// Print data units: the print manager keeps the units the print view requested and draws one
// print tile straight into a device context (any target: the drawer's device-context drawer,
// not the canvas drawer), with the print route view for the route layers. Used on the GUI
// thread by the print view; units are stored by the request thread, under the manager's lock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Programs/Applications/VLNMap/pictures/MapPictures.h"

namespace vlnmap {

// One print data unit with the drawer it is drawn by.
class CMapPicturePrinter {
public:
    virtual ~CMapPicturePrinter() = default;
    std::shared_ptr<const CVectorIntermediate> unit;  // null: the tile has no data
};

// The scaling record of a print tile of tileWidth x tileHeight device pixels at print
// Magnify m, drawn from a data tile of factor c.
ScalingRecord PrintScaling(int32_t tileWidth, int32_t tileHeight, int32_t magnify, int32_t c);

class CMapPrintManager {
public:
    explicit CMapPrintManager(const MapStyleTables* styles);

    // The print palette: the drawer reads it at every tile.
    void SetPalette(const Palette& palette) { palette_ = palette; }
    const Palette& GetPalette() const { return palette_; }
    void SetLogoTable(const CLogoTable* table) { drawer_.SetLogoTable(table); }
    void SetSymbolSheet(std::shared_ptr<const gdi::Bitmap8> sheet) {
        drawer_.SetSymbolSheet(std::move(sheet));
    }
    void SetRouteStorage(com::Ptr<IRouteLayerStorage> storage);
    CRoadRouteView* RouteView() const { return routeView_.Get(); }

    // Stores a unit as it came (scrambled); no bytes: the tile has no data. High mark 300,
    // low mark 90.
    void StorePrintUnit(std::optional<std::vector<uint8_t>> scrambled, const DataKey& key);
    bool HasPrintUnit(const DataKey& key);
    void ClearUnits();
    size_t UnitCount();

    // Draws the print unit of a data key at (originX, originY) with the pass mask: the pass
    // number is bit 12 of the mask; bit 16 draws the route layers. False when the unit is not
    // stored (nothing drawn); a tile stored without data is filled with the missing-tile colour
    // when bit 0 is set.
    bool DrawPrintTile(gdi::DeviceContext* dc, int32_t originX, int32_t originY,
                       int32_t tileWidth, int32_t tileHeight, int32_t magnify, int32_t c,
                       uint32_t passMask, const DataKey& key);

private:
    Palette palette_{};
    CMapDrawer drawer_;
    std::mutex mutex_;
    KeyedList<DataKey, std::unique_ptr<CMapPicturePrinter>> units_;
    com::Ptr<CRoadRouteView> routeView_;
    std::mutex routeMutex_;
    com::Ptr<IRouteLayerStorage> routeStorage_;
};

}  // namespace vlnmap
