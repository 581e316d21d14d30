// The PND engines (points both ways, tracks in, routes both ways) and the car navigation's point
// export, over the engine bases of the import tool.
#pragma once

#include <string>

#include "Programs/Components/VLNImport/engine/EngineBase.h"

namespace vlnimport {

// Bookmarks to PND point files in "veloradata/POI" below the chosen folder.
class CNVNSpotExport : public CBookmarkExportBase {
public:
    CNVNSpotExport();
    ~CNVNSpotExport() override;
    void Start(const std::string& destination) override;
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;
};

// Bookmarks to the in-dash car navigation's point files in the chosen folder.
class CNVNGDSpotExport : public CBookmarkExportBase {
public:
    CNVNGDSpotExport();
    ~CNVNGDSpotExport() override;
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;
};

// PND point files to bookmarks.
class CNVNSpotImport : public CBookmarkImportBase {
public:
    ~CNVNSpotImport() override;
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;
};

// PND track files to GPS logs.
class CNVNGPSImport : public CGPSImportBase {
public:
    ~CNVNGPSImport() override;
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination,
                   Counters* outcome) override;
};

// Route files to PND route files.
class CNVNRouteExport : public CRouteExportBase {
public:
    CNVNRouteExport();
    ~CNVNRouteExport() override;
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;
};

// PND route files to route files.
class CNVNRouteImport : public CRouteImportBase {
public:
    ~CNVNRouteImport() override;
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;
};

// Puts the PND and car-navigation engines into the engine table.
void RegisterPndEngines();

}  // namespace vlnimport
