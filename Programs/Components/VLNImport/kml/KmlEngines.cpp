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
    auto* file = static_cast<CFilePage*>(pages[1]);
    file->SetText(
        u"VeloraVoxtra の走行軌跡ファイル（KML形式）を Veloranet のGPSログとして取り込みます。");
    file->SetFilter(u"VeloraVoxtra走行軌跡(*.kml)", "*.kml");
}

int CKVLGPSImport::ConvertOne(const std::string& source, const std::string& destination,
                              Counters* outcome) {
    return ImportKmlTracks(source, destination, outcome);
}

void RegisterKmlEngines() {
    SetEngineFactory(kKmlTrackImport, [] { return std::make_unique<CKVLGPSImport>(); });
}

}  // namespace vlnimport
