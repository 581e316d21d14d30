#include "Programs/Components/VLNImport/engine/Engines.h"

#include <memory>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/engine/Wizard.h"
#if VLNIMPORT_CSV_PAGES
#include "Programs/Components/VLNImport/pages/BookmarkToolsDlg.h"
#include "Programs/Components/VLNImport/pages/CsvImportDlg.h"
#endif
#if VLNIMPORT_KML
#include "Programs/Components/VLNImport/kml/KmlEngines.h"
#endif

namespace vlnimport {

void RegisterEngines() {
#if VLNIMPORT_CSV_PAGES
    SetEngineFactory(kCsvImport, [] { return std::make_unique<CCsvImportFunction>(); });
    SetEngineFactory(kPositionEdit, [] { return std::make_unique<CEditFunction>(); });
    SetEngineFactory(kAddIcon, [] { return std::make_unique<CAddIconFunction>(); });
#endif
    // The format engines register their factories here with SetEngineFactory(type, ...).
#if VLNIMPORT_KML
    RegisterKmlEngines();
#endif
}

}  // namespace vlnimport
