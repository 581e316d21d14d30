/*
 * Ties the KML conversions to the wizard: each engine lets its base class build the pages, puts
 * its own texts on the second one, and hands each file to ImportKmlTracks or ExportKmlTrack.
 * RegisterKmlEngines stores factories, so an engine is built only when its factory is called.
 */
#include "Programs/Components/VLNImport/kml/KmlEngines.h"

#include <memory>

#include "Programs/Components/VLNImport/engine/Wizard.h"
#include "Programs/Components/VLNImport/kml/KmlTrack.h"
#include "Programs/Components/VLNImport/pages/ConvertPages.h"

namespace vlnimport {

void CKVLGPSImport::CreatePages() {
    CGPSImportBase::CreatePages();
    std::vector<CWizardPage*> pages = PageList();
    if (pages.size() < 2) return;
    // The cast is unchecked: it relies on the base class placing its file page at index 1. With
    // fewer than two pages the base's texts stay.
    auto* file = static_cast<CFilePage*>(pages[1]);
    file->SetText(
        u"VeloraVoxtra の走行軌跡ファイル（KML形式）を Veloranet のGPSログとして取り込みます。");
    file->SetFilter(u"VeloraVoxtra走行軌跡(*.kml)", "*.kml");
}

int CKVLGPSImport::ConvertOne(const std::string& source, const std::string& destination,
                              Counters* outcome) {
    return ImportKmlTracks(source, destination, outcome);
}

CKVLGPSExport::CKVLGPSExport() { extension_ = ".kml"; }

void CKVLGPSExport::CreatePages() {
    CGPSExportBase::CreatePages();
    std::vector<CWizardPage*> pages = PageList();
    if (pages.size() < 2) return;
    static_cast<CDestinationPage*>(pages[1])
        ->SetText(u"Veloranet で登録されているGPSログをKML形式のファイルで書き出します。");
}

int CKVLGPSExport::ConvertOne(const std::string& source, const std::string& destination) {
    return ExportKmlTrack(source, destination);
}

void RegisterKmlEngines() {
    SetEngineFactory(kKmlTrackExport, [] { return std::make_unique<CKVLGPSExport>(); });
    SetEngineFactory(kKmlTrackImport, [] { return std::make_unique<CKVLGPSImport>(); });
}

}  // namespace vlnimport
