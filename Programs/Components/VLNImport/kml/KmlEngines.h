// Functions 15 and 18 of the tool: KML track files into the GPS log store, and logs of the
// store out to KML files.
#pragma once

#include <string>

#include "Programs/Components/VLNImport/engine/EngineBase.h"

namespace vlnimport {

// Function 15: each chosen KML file's tracks become GPS logs of the chosen store folder.
class CKVLGPSImport : public CGPSImportBase {
public:
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination,
                   Counters* outcome) override;
};

// Function 18: each chosen GPS log of the store becomes a KML file of the chosen folder.
class CKVLGPSExport : public CGPSExportBase {
public:
    CKVLGPSExport();
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;
};

// Puts the KML engines into the engine table.
void RegisterKmlEngines();

}  // namespace vlnimport
