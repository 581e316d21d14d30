// The request thread's picture building over the picture manager (screen pictures) and the
// print manager (print data units).
#pragma once

#include "Programs/Applications/VLNMap/pictures/MapPictures.h"
#include "Programs/Applications/VLNMap/pictures/PrintUnits.h"
#include "Programs/Applications/VLNMap/reqthread/PictureBuilder.h"

namespace vlnmap {

class CPictureBuilderAdapter : public IPictureBuilder {
public:
    // styles: the tables the pictures are drawn with; a logo table's master symbol flags
    // switch their symbols.
    CPictureBuilderAdapter(CMapPictureManager* pictures, CMapPrintManager* print,
                           MapStyleTables* styles)
        : pictures_(pictures), print_(print), styles_(styles) {}

    int32_t QueryPicture(const MapPictureKey& key) override;
    void StoreDataUnit(const TileDataKey& key, const std::vector<uint8_t>* data) override;
    int32_t BuildPicture(const MapPictureKey& key, const RouteLayerSnapshot& routes) override;
    bool HasPrintUnit(int32_t x, int32_t y, int32_t scaleId) override;
    void StorePrintUnit(int32_t x, int32_t y, int32_t scaleId, const TileDataKey& key,
                        const std::vector<uint8_t>& data) override;
    void MarkPicturesStale() override;
    void ClearPrintUnits() override;
    void SetLogoTable(const CLogoTable& table, const SymbolFlags& masterFlags) override;
    bool RebuildPictures() override;
    std::string FindNearestLabel(const std::array<int32_t, 5>& words) override;
    bool FindLogoNear(const std::array<int32_t, 4>& words) override;

private:
    CMapPictureManager* pictures_;
    CMapPrintManager* print_;
    MapStyleTables* styles_;
};

}  // namespace vlnmap
