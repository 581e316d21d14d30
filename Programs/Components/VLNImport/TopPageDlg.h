// The top page (dialog 101): a tab control with the bookmark, route and GPS log tab pages
// (dialogs 113, 114, 115), each a list of functions chosen by radio button.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "Programs/Components/VLNImport/pages/WizardPage.h"

namespace vlnimport {

// The description of a function type (empty for a type without one).
std::u16string FunctionDescription(int type);
inline constexpr char16_t kQuillonMissingNote[] =
    u"※ Velora QUILLON がインストールされていないためこの機能はご利用できません。";
// The function type of a radio button id; -1 for another id.
int TypeOfRadio(int id);

class CTabPageDlg;

class CTopPageDlg : public CWizardPage {
public:
    CTopPageDlg();
    ~CTopPageDlg() override;

    // The tab shown (0 bookmarks, 1 routes, 2 GPS logs) and its page's chosen type.
    int selectedTab() const;
    int currentType() const;
    void FocusTabs();
    void OnNext();
    void OnHelp();
    void OnTabChanged(int tab);

protected:
    void Build(GtkWidget* page) override;

private:
    std::array<std::unique_ptr<CTabPageDlg>, 3> tabs_;
    GtkWidget* notebook_ = nullptr;
    GtkWidget* next_ = nullptr;
};

}  // namespace vlnimport
