/*
 * Connects the wizard's engine framework to the per-file conversions in namespace pnd.
 * RegisterPndEngines ties each engine kind to a factory, and the engine it makes adjusts the pages
 * its base class built and hands single files to a pnd function through ConvertOne. The engines
 * add no data members of their own. What differs between them is the page texts, the file filter,
 * the output extension and the conversion called.
 */
#include "Programs/Components/VLNImport/pnd/PndEngines.h"

#include <memory>

#include "Programs/Components/VLNImport/engine/Wizard.h"
#include "Programs/Components/VLNImport/pages/ConvertPages.h"
#include "Programs/Components/VLNImport/pnd/PndFiles.h"
#include "Programs/Components/VLNImport/pnd/PndRoute.h"
#include "Programs/Components/VLNImport/pnd/PndTrack.h"
#include "core/Utility.h"

namespace vlnimport {

namespace {

constexpr char16_t kPointExportText[] =
    u"Veloranet で登録されているブックマークを対応するカーナビの地点データファイルとして書き出します。";

// Returns null both when the index is past the end and when the page there is of another type, so
// callers test the pointer and leave the page as the base made it. The list is read from the
// engine, so the base CreatePages must have run first.
template <class Page>
Page* PageAt(IWizardFunction* engine, size_t index) {
    const auto pages = engine->PageList();
    return index < pages.size() ? dynamic_cast<Page*>(pages[index]) : nullptr;
}

}  // namespace

// The extension is a member inherited from the base, so it is assigned in the body rather than in
// an initializer list.
CNVNSpotExport::CNVNSpotExport() { extension_ = ".txt"; }
// The wait belongs in this destructor and not just in a base one: once it has finished, a virtual
// call to ConvertOne no longer reaches this class. The other engines here do the same.
CNVNSpotExport::~CNVNSpotExport() { WaitForRun(); }

void CNVNSpotExport::Start(const std::string& destination) {
    // A chosen "/media/nav" becomes "/media/nav/veloradata/POI". The tree is created before the
    // base starts, because the base gets this folder as its destination.
    const std::string folder = destination + "/veloradata/POI";
    core::CreateDirectoryTree(folder);
    CBookmarkExportBase::Start(folder);
}

void CNVNSpotExport::CreatePages() {
    CBookmarkExportBase::CreatePages();
    if (auto* page = PageAt<CDestinationPage>(this, 1)) {
        page->SetText(kPointExportText);
        // The device shows up as a drive of the computer: the browser starts at the top.
        page->SetBrowseStart("/");
    }
}

int CNVNSpotExport::ConvertOne(const std::string& source, const std::string& destination) {
    return pnd::ExportPndPoint(source, destination);
}

CNVNGDSpotExport::CNVNGDSpotExport() { extension_ = ".txt"; }
CNVNGDSpotExport::~CNVNGDSpotExport() { WaitForRun(); }

void CNVNGDSpotExport::CreatePages() {
    CBookmarkExportBase::CreatePages();
    if (auto* page = PageAt<CDestinationPage>(this, 1)) page->SetText(kPointExportText);
}

int CNVNGDSpotExport::ConvertOne(const std::string& source, const std::string& destination) {
    return pnd::ExportNaviPoint(source, destination);
}

CNVNSpotImport::~CNVNSpotImport() { WaitForRun(); }

void CNVNSpotImport::CreatePages() {
    CBookmarkImportBase::CreatePages();
    if (auto* page = PageAt<CFilePage>(this, 1)) {
        page->SetText(u"対応するカーナビの地点データを Veloranet のブックマークとして取り込みます。");
        page->SetFilter(u"PND地点データ(*.txt)", "*.txt");
    }
}

int CNVNSpotImport::ConvertOne(const std::string& source, const std::string& destination) {
    return pnd::ImportPndPoint(source, destination);
}

CNVNGPSImport::~CNVNGPSImport() { WaitForRun(); }

void CNVNGPSImport::CreatePages() {
    CGPSImportBase::CreatePages();
    if (auto* page = PageAt<CFilePage>(this, 1)) {
        page->SetText(u"対応するカーナビの走行軌跡ファイルを Veloranet のGPSログとして取り込みます。");
        page->SetFilter(u"PND走行軌跡(*.trk)", "*.trk");
    }
}

// Reports through outcome as well as the return value: exactly one of the three counters is set to
// 1, and a result that is neither ok nor conditional counts as failed.
int CNVNGPSImport::ConvertOne(const std::string& source, const std::string& destination,
                              Counters* outcome) {
    const pnd::TrackOutcome result = pnd::ImportPndTrack(source, destination);
    (result == pnd::kTrackOk ? outcome->converted
     : result == pnd::kTrackConditional ? outcome->conditional : outcome->failed) = 1;
    return result;
}

CNVNRouteExport::CNVNRouteExport() { extension_ = ".txt"; }
CNVNRouteExport::~CNVNRouteExport() { WaitForRun(); }

void CNVNRouteExport::CreatePages() {
    CRouteExportBase::CreatePages();
    if (auto* page = PageAt<CDestinationPage>(this, 1)) {
        page->SetText(
            u"Veloranet で登録されているルートを対応するカーナビへルートデータファイルとして書き出します。");
    }
}

int CNVNRouteExport::ConvertOne(const std::string& source, const std::string& destination) {
    return pnd::ExportPndRoute(source, destination);
}

CNVNRouteImport::~CNVNRouteImport() { WaitForRun(); }

void CNVNRouteImport::CreatePages() {
    CRouteImportBase::CreatePages();
    // The file page is at index 0 here, while the point and track imports find theirs at index 1.
    if (auto* page = PageAt<CFilePage>(this, 0)) {
        page->SetText(
            u"対応するカーナビのルートデータファイルを Veloranet のルートとして取り込みます。");
        page->SetFilter(u"PNDルート(*.txt)", "*.txt");
    }
}

int CNVNRouteImport::ConvertOne(const std::string& source, const std::string& destination) {
    return pnd::ImportPndRoute(source, destination);
}

void RegisterPndEngines() {
    // The lambdas capture nothing and construct an engine when called, so registering creates no
    // engine. A new engine class needs a line here to be reachable by its kind.
    SetEngineFactory(kNaviSpotExport, [] { return std::make_unique<CNVNSpotExport>(); });
    SetEngineFactory(kNaviDashSpotExport, [] { return std::make_unique<CNVNGDSpotExport>(); });
    SetEngineFactory(kNaviSpotImport, [] { return std::make_unique<CNVNSpotImport>(); });
    SetEngineFactory(kNaviTrackImport, [] { return std::make_unique<CNVNGPSImport>(); });
    SetEngineFactory(kNaviRouteExport, [] { return std::make_unique<CNVNRouteExport>(); });
    SetEngineFactory(kNaviRouteImport, [] { return std::make_unique<CNVNRouteImport>(); });
}

}  // namespace vlnimport
