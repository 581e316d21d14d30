/*
 * Builds the page sequences of two import engines and connects them to the file converters. A
 * starting page hands its folder and file list to Start, and ConvertOne turns one source into one
 * destination file, answering 0 for success. The spot import asks for a destination folder first
 * and starts from its second page; the route import starts from its first page and has no second.
 * RegisterQuillonEngines has to run before the engine table can supply either of them.
 */
#include "Programs/Components/VLNImport/quillon/QuillonEngines.h"

#include <memory>
#include <utility>

#include "Programs/Components/VLNImport/engine/Wizard.h"
#include "Programs/Components/VLNImport/quillon/QuillonImport.h"

namespace vlnimport {

void CVLQSpotImport::CreatePages() {
    ReleasePages();
    auto result =
        std::make_unique<CResultPage>(CResultPage::ImportTexts(), [this] { Cancel(); });
    // The page callbacks capture this, so they may be called only while the engine exists.
    auto second = std::make_unique<CVLQSpotImportDlg2>(
        [this](const std::string& folder, const std::vector<std::string>& files) {
            Start(folder, files);
        });
    auto first = std::make_unique<CStoreFolderPage>(
        StoreRoot(), u"ブックマーク", CSelectionPage::kBookmarkLevelWarning,
        [this](const std::string& r, const std::string& f) { return GetFolderLevel(r, f); },
        [this](const std::string& folder) { SetDestination(folder); });
    // Taken before the moves below, which leave second and result empty. The pointers stay valid
    // because only ownership moves, not the page objects.
    CStartingPage* starting = second.get();
    CResultPage* page = result.get();
    SetPages(std::move(first), std::move(second), std::move(result), starting, page);
}

int CVLQSpotImport::ConvertOne(const std::string& source, const std::string& destination) {
    return ImportQuillonSpot(source, destination);
}

void CVLQRouteImport::CreatePages() {
    ReleasePages();
    auto result = std::make_unique<CVLQRouteImportDlg2>(CResultPage::ImportTexts(),
                                                        [this] { Cancel(); });
    auto first = std::make_unique<CVLQRouteImportDlg1>(
        [this](const std::string& folder, const std::vector<std::string>& files) {
            Start(folder, files);
        });
    CStartingPage* starting = first.get();
    CResultPage* page = result.get();
    SetPages(std::move(first), nullptr, std::move(result), starting, page);
}

int CVLQRouteImport::ConvertOne(const std::string& source, const std::string& destination) {
    return ImportQuillonRoute(source, destination);
}

void RegisterQuillonEngines() {
    SetEngineFactory(kQuillonSpotImport, [] { return std::make_unique<CVLQSpotImport>(); });
    SetEngineFactory(kQuillonRouteImport, [] { return std::make_unique<CVLQRouteImport>(); });
}

}  // namespace vlnimport
