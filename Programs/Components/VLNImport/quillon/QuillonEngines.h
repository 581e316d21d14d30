// The two QUILLON functions of the import tool: my-spot files to bookmarks (function 3) and
// my-route files to route files (function 9), with their pages.
#pragma once

#include <string>
#include <vector>

#include "Programs/Components/VLNImport/engine/EngineBase.h"
#include "Programs/Components/VLNImport/pages/ConvertPages.h"

namespace vlnimport {

// The file page of the my-spot import: QUILLON's files, starting in its data folder (proposed
// also while that folder is missing).
class CVLQSpotImportDlg2 : public CFilePage {
public:
    explicit CVLQSpotImportDlg2(SourceFn start);
    std::string GetInitialFolder() override;
};

// The first page of the my-route import: no file choice. "次へ" collects every my-route file
// below QUILLON's data folder and starts the import of them all.
class CVLQRouteImportDlg1 : public CStartingPage {
public:
    explicit CVLQRouteImportDlg1(SourceFn start);
    void OnNext();

protected:
    void Build(GtkWidget* page) override;

private:
    SourceFn start_;
};
using CVLQRouteImportDlg2 = CResultPage;

class CVLQSpotImport : public CBookmarkImportBase {
public:
    ~CVLQSpotImport() override { WaitForRun(); }
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;
};

class CVLQRouteImport : public CRouteImportBase {
public:
    ~CVLQRouteImport() override { WaitForRun(); }
    void CreatePages() override;
    int ConvertOne(const std::string& source, const std::string& destination) override;
};

// Puts both engines into the engine table.
void RegisterQuillonEngines();

}  // namespace vlnimport
