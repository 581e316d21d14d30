// What the request thread asks of the picture manager: the state of a picture, storing the
// data units it fetched, building pictures from them (with the route layers drawn in), the
// print data units, and the label and logo hit tests that work on the stored units.
//
// Every operation is called on the request thread, except where said otherwise. The manager's
// lists are shared with the views' drawing on the GUI thread: an implementation guards them
// itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/LayerStorage.h"
#include "Programs/Applications/VLNMap/MapGeo.h"
#include "Programs/Applications/VLNMap/logos/LogoTable.h"
#include "Programs/Applications/VLNMap/reqthread/RequestQueue.h"

namespace vlnmap {

// Answers of QueryPicture.
inline constexpr int32_t kQueryPictureComplete = 1;   // built and current
inline constexpr int32_t kQueryPictureNoData = 4;  // its data unit is not loaded
// Any other answer: the data is there, the picture is to be built.

// Answers of BuildPicture.
inline constexpr int32_t kBuildDone = 1;
inline constexpr int32_t kBuildProvisional = 3;  // built, to be built again later
inline constexpr int32_t kBuildFailed = -1;
inline constexpr int32_t kBuildNoMemory = -2;

// The route layers to draw into a picture: a snapshot of the route storage taken for this
// build, so the GUI thread may change the storage meanwhile.
using RouteLayerSnapshot = std::vector<LayerToDraw<IRouteLayer>>;

class IPictureBuilder {
public:
    virtual ~IPictureBuilder() = default;

    virtual int32_t QueryPicture(const MapPictureKey& key) = 0;
    // Stores the data unit of a data tile; data null when the server has no such tile.
    virtual void StoreDataUnit(const TileDataKey& key, const std::vector<uint8_t>* data) = 0;
    virtual int32_t BuildPicture(const MapPictureKey& key, const RouteLayerSnapshot& routes) = 0;

    // Print data units, stored under the print request's x, y and ScaleID.
    virtual bool HasPrintUnit(int32_t x, int32_t y, int32_t scaleId) = 0;
    virtual void StorePrintUnit(int32_t x, int32_t y, int32_t scaleId, const TileDataKey& key,
                                const std::vector<uint8_t>& data) = 0;

    // Reload: every picture is to be built again; the print units go.
    virtual void MarkPicturesStale() = 0;
    virtual void ClearPrintUnits() = 0;

    // A newly loaded logo table with its master symbol flags, for both renderers.
    virtual void SetLogoTable(const CLogoTable& table, const SymbolFlags& masterFlags) = 0;
    // After a new logo table: every picture drawn so far is to be built again with its colours
    // and switches. True when there were pictures (the views then ask for them again).
    virtual bool RebuildPictures() { return false; }

    // The label nearest the five words of the request (longitude, latitude, ScaleID, distance,
    // masks), as CP932 text of at most 255 bytes; empty when none.
    virtual std::string FindNearestLabel(const std::array<int32_t, 5>& words) = 0;
    // Whether a logo lies near the four words (longitude, latitude, ScaleID, distance).
    virtual bool FindLogoNear(const std::array<int32_t, 4>& words) = 0;
};

}  // namespace vlnmap
