// The pages the conversion functions share: store folder page (116), file page (117), result
// page (118), selection page (119), destination page (120) and route selection page (123).
// A page reaches its engine through the functions it is made with.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Components/VLNImport/engine/EngineBase.h"
#include "Programs/Components/VLNImport/pages/WizardPage.h"

namespace vlnimport {

using LevelFn = std::function<int(const std::string& root, const std::string& folder)>;
using SourceFn = std::function<void(const std::string& folder, const std::vector<std::string>& files)>;
using FolderFn = std::function<void(const std::string& folder)>;

// A page that starts the conversion when the user goes on.
class CStartingPage : public CWizardPage {
public:
    bool IsStarted() const { return started_; }

protected:
    void MarkStarted() { started_ = true; }

private:
    bool started_ = false;
};

class CResultPage : public CWizardPage {
public:
    struct Texts {
        std::u16string running1, running2, running3;
        std::u16string done, successSuffix, failureSuffix, conditionalSuffix, cancelled;
    };
    static Texts ImportTexts();
    static Texts ExportTexts();

    CResultPage(Texts texts, std::function<void()> cancel);
    ~CResultPage() override;

    // The message window the worker posts its end to.
    loop::WindowId window() const;
    void ShowResult(const Counters& counters);
    void ShowCancelled();
    bool IsFinished() const { return finished_; }
    // Asks the engine to cancel, once; the "キャンセル" button is disabled.
    void RequestCancel();
    void OnCancelButton();

protected:
    void Build(GtkWidget* page) override;

private:
    Texts texts_;
    std::function<void()> cancel_;
    std::unique_ptr<loop::MessageWindow> window_;
    bool finished_ = false;
    bool cancelRequested_ = false;
};

class CFilePage : public CStartingPage {
public:
    explicit CFilePage(SourceFn start);
    // Subclass settings: text 1064, the filter and the first folder of the chooser.
    void SetText(std::u16string text) { text_ = std::move(text); }
    void SetFilter(std::u16string name, std::string pattern) {
        filterName_ = std::move(name);
        filterPattern_ = std::move(pattern);
    }
    virtual std::string GetInitialFolder();
    void OnBrowse();
    void OnNext();
    void UpdateNextButton();
    const std::string& folder() const { return folder_; }
    const std::vector<std::string>& names() const { return names_; }

protected:
    void Build(GtkWidget* page) override;

private:
    SourceFn start_;
    std::u16string text_;
    std::u16string filterName_ = u"全てのファイル(*.*)";
    std::string filterPattern_ = "*.*";
    std::string folder_;
    std::vector<std::string> names_;
};

// The chooser's multi-file answer as the name buffer held it: folder, each name, each ended
// by a zero, and a final zero, counted on the CP932 form. True when it fits 20,000 bytes.
inline constexpr size_t kNameBufferBytes = 20000;
bool FitsNameBuffer(const std::string& folder, const std::vector<std::string>& names,
                    size_t limit = kNameBufferBytes);

class CFolderTree;

// What pages of other functions built on the store folder page change.
struct StoreFolderLook {
    std::u16string text = u"インポートして保存するフォルダを指定してください。";
    int treeId = kIdFolderTree;
    int editId = kIdFolderEdit;
    const char* next = "次へ";
    std::u16string caption = u"インポート";
};

class CStoreFolderPage : public CWizardPage {
public:
    using Look = StoreFolderLook;
    CStoreFolderPage(std::string root, std::u16string rootLabel, std::u16string levelWarning,
                     LevelFn level, FolderFn accept, Look look = Look());
    ~CStoreFolderPage() override;
    void OnTreeSelChanged();
    void OnNext();
    const std::string& root() const { return root_; }

protected:
    void Build(GtkWidget* page) override;

private:
    std::string root_;
    std::u16string rootLabel_;
    std::u16string levelWarning_;
    LevelFn level_;
    FolderFn accept_;
    Look look_;
    std::unique_ptr<CFolderTree> tree_;
    std::string selected_;
};

// Also a starting page: a function without a destination page starts its run from it.
class CSelectionPage : public CStartingPage {
public:
    static constexpr char16_t kBookmarkLevelWarning[] =
        u"アプリケーションで使用できないブックマークフォルダの階層です。";
    static constexpr char16_t kGpsLevelWarning[] =
        u"アプリケーションで使用できないGPSログフォルダの階層です。";

    CSelectionPage(std::string root, std::u16string rootLabel, std::u16string levelWarning,
                   LevelFn level, SourceFn setSource, std::string extension = ".dat");
    ~CSelectionPage() override;
    void OnTreeSelChanged();
    void FillFileList();
    void UpdateNextButton();
    void OnNext();
    void OnBack();

protected:
    void Build(GtkWidget* page) override;

private:
    std::string root_;
    std::u16string rootLabel_;
    std::u16string levelWarning_;
    LevelFn level_;
    SourceFn setSource_;
    std::string extension_;
    std::unique_ptr<CFolderTree> tree_;
    std::string selected_;
    std::vector<std::string> names_;
};

class CDestinationPage : public CStartingPage {
public:
    explicit CDestinationPage(FolderFn start);
    void SetText(std::u16string text) { text_ = std::move(text); }
    void SetLabel(std::u16string label) { label_ = std::move(label); }
    // Where the folder browser starts (the documents folder unless set).
    void SetBrowseStart(std::string folder) { browseStart_ = std::move(folder); }
    void OnBrowse();
    void OnNext();

protected:
    void Build(GtkWidget* page) override;

private:
    FolderFn start_;
    std::u16string text_;
    std::u16string label_ = u"エクスポート先を指定(&E)";
    std::string browseStart_;
    std::string destination_;
};

class CRouteSelectionPage : public CWizardPage {
public:
    CRouteSelectionPage(std::string folder, SourceFn setSource);
    void FillFileList();
    void UpdateNextButton();
    void OnNext();
    void OnBack();

protected:
    void Build(GtkWidget* page) override;

private:
    std::string folder_;
    SourceFn setSource_;
    std::vector<std::string> names_;
};

// The page classes by the names of the engines that use them.
using CBookmarkImportDlg1Base = CStoreFolderPage;
using CGPSImportDlg1Base = CStoreFolderPage;
using CBookmarkImportDlg2Base = CFilePage;
using CGPSImportDlg2Base = CFilePage;
using CRouteImportDlg1Base = CFilePage;
using CBookmarkExportDlg1Base = CSelectionPage;
using CGPSExportDlg1Base = CSelectionPage;
using CBookmarkExportDlg2Base = CDestinationPage;
using CGPSExportDlg2Base = CDestinationPage;
using CRouteExportDlg2Base = CDestinationPage;
using CRouteExportDlg1Base = CRouteSelectionPage;
using CBookmarkImportDlg3Base = CResultPage;
using CBookmarkExportDlg3Base = CResultPage;
using CGPSImportDlg3Base = CResultPage;
using CGPSExportDlg3Base = CResultPage;
using CRouteExportDlg3Base = CResultPage;
using CRouteImportDlg2Base = CResultPage;

}  // namespace vlnimport
