/*
 * Builds the wizard pages of six conversions and converts their files one at a time. Two templates
 * make most page sets: an import picks a store folder, then files, and starts from the file page;
 * an export picks store files, then a destination folder, and starts from that page. The track
 * export has no middle page and starts from its selection page. The page callbacks pass the user's
 * choices to the engine, and ConvertOne handles one file: logs and memos are copied unchanged,
 * tracks are converted.
 */
#include "Programs/Components/VLNImport/gps/GpsEngines.h"

#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/data/BookmarkData.h"
#include "Programs/Components/VLNImport/engine/Wizard.h"
#include "Programs/Components/VLNImport/gps/GpsLogReader.h"
#include "Programs/Components/VLNImport/gps/RovixTrack.h"
#include "Programs/Components/VLNImport/pages/ConvertPages.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"

namespace vlnimport {

namespace {

constexpr char16_t kGpsLabel[] = u"GPS";
constexpr char16_t kBookmarkLabel[] = u"ブックマーク";

// The three pages of a function, ready for SetPages.
struct PageSet {
    std::unique_ptr<CWizardPage> first, second, result;
    // These two point into the pages owned above, because SetPages needs the derived types and the
    // unique_ptrs give only the base type. They stay valid when the unique_ptrs are moved, since
    // the page objects themselves stay in place.
    CStartingPage* starting = nullptr;
    CResultPage* resultPage = nullptr;
};

// What a format's import pages show: the store's root label and level warning, the file
// page's text and filter (none: every file), and the GPS import's third count.
struct ImportLook {
    const char16_t* rootLabel;
    const char16_t* levelWarning;
    const char16_t* text;
    const char16_t* filterName;
    const char* filterPattern;
    bool gps;
};

// Without a filter any file can be picked; ConvertOne turns down those that do not hold $GPRMC.
constexpr ImportLook kNmeaImportLook{
    kGpsLabel,
    CSelectionPage::kGpsLevelWarning,
    u"NMEA形式のGPSログファイルを Veloranet のGPSログとして取り込みます。",
    nullptr,
    nullptr,
    true};
// Track files and point memos share the .dat pattern, so either can be picked for the other's
// import; only the conversion looks at the content.
constexpr ImportLook kTrackImportLook{
    kGpsLabel,
    CSelectionPage::kGpsLevelWarning,
    u"Velora Rovix の走行軌跡ファイルを Veloranet のGPSログとして取り込みます。",
    u"Velora Rovix走行軌跡(*.dat)",
    "*.dat",
    true};
constexpr ImportLook kMemoImportLook{
    kBookmarkLabel,
    CSelectionPage::kBookmarkLevelWarning,
    u"Velora Rovix の地点メモファイルを Veloranet のブックマークとして取り込みます。",
    u"Velora Rovix地点メモ(*.dat)",
    "*.dat",
    false};

// Store folder page, file page with the format's text and filter, result page, over an import
// engine (bookmark or GPS log import base).
template <class Engine>
PageSet ImportPages(Engine* engine, const ImportLook& look) {
    CResultPage::Texts texts = CResultPage::ImportTexts();
    // The suffix reads "items imported conditionally" and belongs to the conditional counter,
    // which CRovixGPSImport sets. The NMEA import shows it too but does not set that counter.
    if (look.gps) texts.conditionalSuffix = u"件条件付インポート";
    // The callbacks keep engine as a plain pointer, so the pages must not be used after the engine
    // is gone.
    auto result = std::make_unique<CResultPage>(std::move(texts), [engine] { engine->Cancel(); });
    auto file = std::make_unique<CFilePage>(
        [engine](const std::string& folder, const std::vector<std::string>& files) {
            // Only the source is passed here; the destination has come from the store folder page
            // through SetDestination.
            engine->Start(folder, files);
        });
    file->SetText(look.text);
    if (look.filterName) file->SetFilter(look.filterName, look.filterPattern);
    auto first = std::make_unique<CStoreFolderPage>(
        engine->StoreRoot(), look.rootLabel, look.levelWarning,
        [engine](const std::string& r, const std::string& f) {
            return engine->GetFolderLevel(r, f);
        },
        [engine](const std::string& folder) { engine->SetDestination(folder); });
    PageSet set;
    set.starting = file.get();
    set.resultPage = result.get();
    set.first = std::move(first);
    set.second = std::move(file);
    set.result = std::move(result);
    return set;
}

// Selection page over the store, destination page with the format's text, result page, over
// an export engine (bookmark or GPS log export base).
template <class Engine>
PageSet ExportPages(Engine* engine, const char16_t* rootLabel, const char16_t* levelWarning,
                    const char16_t* text) {
    auto result =
        std::make_unique<CResultPage>(CResultPage::ExportTexts(), [engine] { engine->Cancel(); });
    auto destination = std::make_unique<CDestinationPage>(
        [engine](const std::string& folder) { engine->Start(folder); });
    destination->SetText(text);
    auto first = std::make_unique<CSelectionPage>(
        engine->StoreRoot(), rootLabel, levelWarning,
        [engine](const std::string& r, const std::string& f) {
            return engine->GetFolderLevel(r, f);
        },
        [engine](const std::string& folder, const std::vector<std::string>& files) {
            engine->SetSource(folder, files);
        });
    PageSet set;
    set.starting = destination.get();
    set.resultPage = result.get();
    set.first = std::move(first);
    set.second = std::move(destination);
    set.result = std::move(result);
    return set;
}

// The track export's selection page: going on also starts the run (once).
class CRovixGPSExportDlg1 : public CSelectionPage {
public:
    // The callback captures this before the base is constructed, so the CSelectionPage constructor
    // may store it but must not call it.
    CRovixGPSExportDlg1(std::string root, LevelFn level, SourceFn start)
        : CSelectionPage(std::move(root), kGpsLabel, CSelectionPage::kGpsLevelWarning,
                         std::move(level),
                         [this, start = std::move(start)](const std::string& folder,
                                                          const std::vector<std::string>& files) {
                             if (IsStarted()) return;
                             // Marked before start runs, so a call that comes in while start is
                             // still working returns at the check above.
                             MarkStarted();
                             start(folder, files);
                         }) {}
};

bool IsGpsLog(const std::string& path) { return LogHasRmc(path) == 1; }
bool IsBookmark(const std::string& path) { return CBookmarkData::IsValidBookmarkFile(path); }

}  // namespace

int CopyAcceptedFile(const std::string& source, const std::string& destination,
                     bool (*keep)(const std::string& path)) {
    // The check comes before the copy, so a rejected file does not touch the destination. A
    // rejection and a failed copy, such as onto an existing name, both give 1, and callers cannot
    // tell them apart.
    if (!keep(source)) return 1;
    std::error_code ec;
    return vfs::CopyFile(source, destination, ec, /*overwrite=*/false) ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// GPS logs to and from NMEA files
// ---------------------------------------------------------------------------------------------

void CGPSLogExport::CreatePages() {
    ReleasePages();
    PageSet p =
        ExportPages(this, kGpsLabel, CSelectionPage::kGpsLevelWarning,
                    u"Veloranet で登録されているGPSログをNMEA形式のファイルで書き出します。");
    SetPages(std::move(p.first), std::move(p.second), std::move(p.result), p.starting,
             p.resultPage);
}

int CGPSLogExport::ConvertOne(const std::string& source, const std::string& destination) {
    return CopyAcceptedFile(source, destination, IsGpsLog);
}

void CGPSLogImport::CreatePages() {
    ReleasePages();
    PageSet p = ImportPages(this, kNmeaImportLook);
    SetPages(std::move(p.first), std::move(p.second), std::move(p.result), p.starting,
             p.resultPage);
}

int CGPSLogImport::ConvertOne(const std::string& source, const std::string& destination,
                              Counters* outcome) {
    // One file sets one counter to 1: a log without $GPRMC, or one whose name is taken at the
    // destination, sets failed and returns 1; a copied one sets converted and returns 0.
    const int failed = CopyAcceptedFile(source, destination, IsGpsLog);
    (failed ? outcome->failed : outcome->converted) = 1;
    return failed;
}

// ---------------------------------------------------------------------------------------------
// GPS logs to and from track files
// ---------------------------------------------------------------------------------------------

void CRovixGPSExport::CreatePages() {
    ReleasePages();
    auto result = std::make_unique<CResultPage>(CResultPage::ExportTexts(), [this] { Cancel(); });
    // This page is passed to SetPages both as the first and as the starting page, with nullptr for
    // the middle one. That makes two pages, which fits the two slots, 45 and 46, of function 17.
    auto first = std::make_unique<CRovixGPSExportDlg1>(
        StoreRoot(),
        [this](const std::string& r, const std::string& f) { return GetFolderLevel(r, f); },
        [this](const std::string& folder, const std::vector<std::string>& files) {
            SetSource(folder, files);
            // A folder that cannot be made fails each file when it is written.
            std::string tracks;
            // The second call asks for the path without making the folder, so the run can still go
            // ahead and fail file by file.
            if (!core::GetRegistTrackFolder(&tracks, true))
                core::GetRegistTrackFolder(&tracks, false);
            // A run of an earlier opening may still read the flag (Start waits for it too).
            WaitForRun();
            // Start is called even when tracks is empty: ConvertOne then returns 1 for each file,
            // so the failure goes through the normal run.
            noTrackFolder_ = tracks.empty();
            Start(tracks);
        });
    CStartingPage* starting = first.get();
    CResultPage* page = result.get();
    SetPages(std::move(first), nullptr, std::move(result), starting, page);
}

int CRovixGPSExport::ConvertOne(const std::string& source, const std::string& destination) {
    if (noTrackFolder_) return 1;
    GpsLogPointList points;
    // A readable log without any fix still gives 1 and an empty list, so WriteRovixTrack must cope
    // with no points. 0 means, for example, that the file could not be opened.
    if (ReadGpsLogPoints(source, &points) != 1) return 1;
    return WriteRovixTrack(points, destination);
}

void CRovixGPSImport::CreatePages() {
    ReleasePages();
    PageSet p = ImportPages(this, kTrackImportLook);
    SetPages(std::move(p.first), std::move(p.second), std::move(p.result), p.starting,
             p.resultPage);
}

int CRovixGPSImport::ConvertOne(const std::string& source, const std::string& destination,
                                Counters* outcome) {
    // One of the three counters becomes 1, and any code other than the two named ones counts as
    // failed. The code itself is returned, so a conditional import stays distinct from a plain
    // one.
    const RovixImportResult result = RovixTrackToLog(source, destination);
    switch (result) {
        case kRovixImportOk:
            outcome->converted = 1;
            break;
        case kRovixImportConditional:
            outcome->conditional = 1;
            break;
        default:
            outcome->failed = 1;
            break;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Bookmarks to and from point memos
// ---------------------------------------------------------------------------------------------

void CRovixSpotExport::CreatePages() {
    ReleasePages();
    PageSet p = ExportPages(this, kBookmarkLabel, CSelectionPage::kBookmarkLevelWarning,
                            u"Veloranet で登録されているブックマークを Velora Rovix "
                            u"の地点メモファイルとして書き出します。");
    SetPages(std::move(p.first), std::move(p.second), std::move(p.result), p.starting,
             p.resultPage);
}

// A memo has the bookmark file's own format, so exporting is a checked copy; CRovixSpotImport
// makes the same check in the other direction.
int CRovixSpotExport::ConvertOne(const std::string& source, const std::string& destination) {
    return CopyAcceptedFile(source, destination, IsBookmark);
}

void CRovixSpotImport::CreatePages() {
    ReleasePages();
    PageSet p = ImportPages(this, kMemoImportLook);
    SetPages(std::move(p.first), std::move(p.second), std::move(p.result), p.starting,
             p.resultPage);
}

// Unlike the GPS imports this one gets no Counters; its outcome is only the return value, 0 or 1.
int CRovixSpotImport::ConvertOne(const std::string& source, const std::string& destination) {
    return CopyAcceptedFile(source, destination, IsBookmark);
}

// Call this before a CWizard is made, since an engine registered later does not appear in an
// existing wizard. Each factory call makes a new engine, so two wizards do not share one, and
// registering a type again replaces its factory.
void RegisterGpsEngines() {
    SetEngineFactory(kNmeaExport, [] { return std::make_unique<CGPSLogExport>(); });
    SetEngineFactory(kNmeaImport, [] { return std::make_unique<CGPSLogImport>(); });
    SetEngineFactory(kRovixTrackExport, [] { return std::make_unique<CRovixGPSExport>(); });
    SetEngineFactory(kRovixTrackImport, [] { return std::make_unique<CRovixGPSImport>(); });
    SetEngineFactory(kRovixSpotExport, [] { return std::make_unique<CRovixSpotExport>(); });
    SetEngineFactory(kRovixSpotImport, [] { return std::make_unique<CRovixSpotImport>(); });
}

}  // namespace vlnimport
