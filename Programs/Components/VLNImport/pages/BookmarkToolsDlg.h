// Function 1, bookmark position edit (pages 107 and 108), and function 2, bookmark icon adding
// (page 109), over their engines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Programs/Components/VLNImport/data/AddIcon.h"
#include "Programs/Components/VLNImport/data/PositionEdit.h"
#include "Programs/Components/VLNImport/engine/EngineBase.h"
#include "Programs/Components/VLNImport/pages/ConvertPages.h"

namespace vlnimport {

// Dialog 108: the bookmarks of the chosen folder and the position taking.
class CEditDlg2 : public CWizardPage {
public:
    explicit CEditDlg2(CEdit* engine) : list_(engine) {}
    ~CEditDlg2() override;
    void OnSelectionChanged();
    void OnTakePosition();
    void OnBack();
    const CPositionEditList& list() const { return list_; }

protected:
    void Build(GtkWidget* page) override;
    void OnShow() override;

private:
    void FillRows();
    std::vector<size_t> SelectedRows() const;

    CPositionEditList list_;
    bool filling_ = false;
};

class CEditFunction : public IWizardFunction {
public:
    void OpenPages() override;
    std::vector<CWizardPage*> PageList() override;
    void ClosePages() override;
    // The function never counts as busy: IsBusy is constantly false, and cancelling and shutting
    // down are empty steps here.
    bool IsBusy() override { return false; }
    void CancelRunning() override {}
    void Shutdown() override {}

private:
    // Members are destroyed in reverse order, so the engine outlives both pages. Keep it declared
    // ahead of them, because CEditDlg2 is constructed from a CEdit pointer.
    CEdit engine_;
    std::unique_ptr<CStoreFolderPage> dlg1_;
    std::unique_ptr<CEditDlg2> dlg2_;
};

// Dialog 109: the chosen icon files and their copying.
class CAddIconDlg1 : public CWizardPage {
public:
    explicit CAddIconDlg1(CAddIcon* engine) : engine_(engine) {}
    ~CAddIconDlg1() override;
    void OnAdd();
    void OnDelete();
    void OnExecute();
    void UpdateButtons();
    const CIconPathList& paths() const { return paths_; }

protected:
    void Build(GtkWidget* page) override;

private:
    void Rebuild();

    // Taken from the constructor as a raw pointer, without a null check, so the engine has to stay
    // valid for as long as the page uses it. CAddIconFunction declares its engine ahead of the
    // page for the same reason.
    CAddIcon* engine_;
    CIconPathList paths_;
};

// The icon chooser's name buffer.
inline constexpr size_t kIconNameBufferBytes = 26000;

class CAddIconFunction : public IWizardFunction {
public:
    void OpenPages() override;
    std::vector<CWizardPage*> PageList() override;
    // Destroys the page but leaves engine_ as it is. A repeated call, or one made before the page
    // exists, has no effect, because resetting an empty unique_ptr does nothing.
    void ClosePages() override { dlg1_.reset(); }
    bool IsBusy() override { return false; }
    void CancelRunning() override {}
    void Shutdown() override {}

private:
    CAddIcon engine_;
    std::unique_ptr<CAddIconDlg1> dlg1_;
};

}  // namespace vlnimport
