// Function 0, bookmarks from a CSV file: its four pages (store folder 102, file 103, column
// assignment 104, result 105) over the CSV import engine, and the function the controller
// opens.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Components/VLNImport/data/CsvImport.h"
#include "Programs/Components/VLNImport/engine/EngineBase.h"
#include "Programs/Components/VLNImport/pages/ConvertPages.h"

namespace vlnimport {

inline constexpr uint32_t kCsvEndMessage = loop::kUserMessage + 0x101;

// Dialog 103: the CSV file and the two options.
class CImportDlg2 : public CWizardPage {
public:
    explicit CImportDlg2(CImport* engine) : engine_(engine) {}
    void OnBrowse();
    void OnNext();
    const std::string& path() const { return path_; }

protected:
    void Build(GtkWidget* page) override;

private:
    CImport* engine_;
    std::string path_;
};

// Dialog 104: the first record's fields assigned to the six kinds.
class CImportDlg3 : public CStartingPage {
public:
    explicit CImportDlg3(CImport* engine) : engine_(engine) {}
    // What "インポート" starts with the sorted assignment.
    void SetStart(std::function<void(const ColumnAssignment&)> start) { start_ = std::move(start); }
    void OnAssign();
    void OnRelease();
    void OnClearAll();
    void OnBack();
    void OnImport();
    void UpdateButtons();
    // The column assigned to each kind (-1: none).
    const std::array<int32_t, kCsvFieldKinds>& columns() const { return columns_; }

protected:
    void Build(GtkWidget* page) override;
    void OnShow() override;

private:
    void FillDestinationRows();
    int SelectedRow(int list) const;

    CImport* engine_;
    std::function<void(const ColumnAssignment&)> start_;
    std::vector<std::string> fields_;  // UTF-8, as shown
    std::array<int32_t, kCsvFieldKinds> columns_{};
};

// Dialog 105: the result page of the CSV import: no counts, the error lines in list 1039.
class CImportDlg4 : public CWizardPage {
public:
    explicit CImportDlg4(CImport* engine);
    ~CImportDlg4() override;
    loop::WindowId window() const { return window_ ? window_->id() : loop::WindowId(); }
    void ShowEnd(const CsvImportEnd& end);
    void ShowCancelled();
    bool IsFinished() const { return finished_; }
    void RequestCancel();
    void OnCancelButton();

protected:
    void Build(GtkWidget* page) override;

private:
    CImport* engine_;
    std::unique_ptr<loop::MessageWindow> window_;
    bool finished_ = false;
    bool cancelRequested_ = false;
};

// The function the controller opens for type 0.
class CCsvImportFunction : public IWizardFunction {
public:
    CCsvImportFunction() = default;
    ~CCsvImportFunction() override;
    void OpenPages() override;
    std::vector<CWizardPage*> PageList() override;
    void ClosePages() override;
    bool IsBusy() override;
    void CancelRunning() override;
    void Shutdown() override;
    CImport& engine() { return engine_; }

private:
    CImport engine_;
    std::unique_ptr<CStoreFolderPage> dlg1_;
    std::unique_ptr<CImportDlg2> dlg2_;
    std::unique_ptr<CImportDlg3> dlg3_;
    std::unique_ptr<CImportDlg4> dlg4_;
};

}  // namespace vlnimport
