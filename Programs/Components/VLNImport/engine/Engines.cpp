/*
 * Registers the tool's engines, with build switches deciding which groups take part. Each
 * VLNIMPORT_ switch guards both a group's include and its registration, so the two must change
 * together. A switch left undefined counts as 0 in #if and drops the group.
 */
#include "Programs/Components/VLNImport/engine/Engines.h"

#include <memory>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/engine/Wizard.h"
#if VLNIMPORT_CSV_PAGES
#include "Programs/Components/VLNImport/pages/BookmarkToolsDlg.h"
#include "Programs/Components/VLNImport/pages/CsvImportDlg.h"
#endif
#if VLNIMPORT_QUILLON
#include "Programs/Components/VLNImport/quillon/QuillonEngines.h"
#endif
#if VLNIMPORT_PND_ENGINES
#include "Programs/Components/VLNImport/pnd/PndEngines.h"
#endif
#if VLNIMPORT_GPS_ENGINES
#include "Programs/Components/VLNImport/gps/GpsEngines.h"
#endif
#if VLNIMPORT_KML
#include "Programs/Components/VLNImport/kml/KmlEngines.h"
#endif

namespace vlnimport {

void RegisterEngines() {
#if VLNIMPORT_CSV_PAGES
    // The lambdas capture nothing and build a new function object on every call, handing ownership
    // to the caller through the unique_ptr.
    SetEngineFactory(kCsvImport, [] { return std::make_unique<CCsvImportFunction>(); });
    SetEngineFactory(kPositionEdit, [] { return std::make_unique<CEditFunction>(); });
    SetEngineFactory(kAddIcon, [] { return std::make_unique<CAddIconFunction>(); });
#endif
#if VLNIMPORT_QUILLON
    RegisterQuillonEngines();
#endif
#if VLNIMPORT_PND_ENGINES
    RegisterPndEngines();
#endif
#if VLNIMPORT_GPS_ENGINES
    RegisterGpsEngines();
#endif
#if VLNIMPORT_KML
    RegisterKmlEngines();
#endif
}

}  // namespace vlnimport
