// The import tool's engines of GPS logs as NMEA files and of the family navigation product's
// files: GPS logs to and from NMEA files (functions 16, 12), GPS logs to and from its track
// files (17, 13), bookmarks to and from its point memos (6, 4).
//
// The NMEA files are GPS logs as they are (the receiver's text): both directions copy a file
// that holds "$GPRMC". A point memo is a bookmark file as it is: both directions copy a valid
// one. The track export writes into the product's own track folder (core::GetRegistTrackFolder)
// and starts from its selection page. No copy or export ever replaces a file.
#pragma once

#include <string>

#include "Programs/Components/VLNImport/engine/EngineBase.h"

namespace vlnimport {

class CGPSLogExport : public CGPSExportBase {
public:
    ~CGPSLogExport() override { WaitForRun(); }
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;
};

class CGPSLogImport : public CGPSImportBase {
public:
    ~CGPSLogImport() override { WaitForRun(); }
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination,
                   Counters* outcome) override;
};

class CRovixGPSExport : public CGPSExportBase {
public:
    ~CRovixGPSExport() override { WaitForRun(); }
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;

private:
    // Set before a run whose track folder is unknown (its path too long): every file fails.
    bool noTrackFolder_ = false;
};

class CRovixGPSImport : public CGPSImportBase {
public:
    ~CRovixGPSImport() override { WaitForRun(); }
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination,
                   Counters* outcome) override;
};

class CRovixSpotExport : public CBookmarkExportBase {
public:
    ~CRovixSpotExport() override { WaitForRun(); }
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;
};

class CRovixSpotImport : public CBookmarkImportBase {
public:
    ~CRovixSpotImport() override { WaitForRun(); }
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;
};

// Copies source to destination when keep(source) holds; never replaces destination. 0 on
// success, 1 otherwise (nothing written).
int CopyAcceptedFile(const std::string& source, const std::string& destination,
                     bool (*keep)(const std::string& path));

// Puts the six engines into the engine table by function type.
void RegisterGpsEngines();

}  // namespace vlnimport
